"""Shared helpers of the figure scripts: the game on a pseudo-terminal of
our own, a small terminal model that keeps the screen the game has drawn,
the bundled levels read back from their files, and a driver that steers the
worm round a safe loop so that a measured game keeps moving.

Only the Python standard library is used. Nothing here changes the game; it
is watched from outside, through the terminal and /proc.
"""

import argparse
import codecs
import concurrent.futures
import json
import os
import queue
import random
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))

# Glyphs of the worm: upper half, lower half, full block.
UPPER, LOWER, FULL = "\u2580", "\u2584", "\u2588"

# The PC timer's input clock; the game's clock unit is 256 of its periods.
PIT_HZ = 1193182.0
# Time of one clock unit: the BIOS tick (18.2 Hz) without music; with music
# the tick count runs at 25 Hz, so a unit passes about 1.37 times as fast.
UNIT_S_SILENT = 65536.0 / PIT_HZ / 256.0
UNIT_S_MUSIC = (1.0 / 25.0) / 256.0


class Failure(Exception):
    """A measurement that could not be made; the message says why."""


# Games running now, so that an interrupted script can end them all.
_live = set()
_live_lock = threading.Lock()


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def percentile(values, p):
    """The p-th percentile (0..100) by linear interpolation."""
    if not values:
        return float("nan")
    v = sorted(values)
    k = (len(v) - 1) * p / 100.0
    lo = int(k)
    hi = min(lo + 1, len(v) - 1)
    return v[lo] + (v[hi] - v[lo]) * (k - lo)


def median(values):
    return statistics.median(values) if values else float("nan")


# ---------------------------------------------------------------------------
# Build directory, levels


def default_build_dir():
    for name in ("build-figures", "build"):
        d = os.path.join(SOURCE_DIR, name)
        if os.path.isfile(os.path.join(d, "serpent")):
            return d
    return os.path.join(SOURCE_DIR, "build")


def add_common_args(parser):
    parser.add_argument(
        "--build",
        default=default_build_dir(),
        help="build directory with serpent, serpent-tools and gamedata/ (default: %(default)s)",
    )
    parser.add_argument(
        "--term",
        default="xterm-256color",
        help="TERM of the pseudo-terminal the game draws on (default: %(default)s)",
    )
    parser.add_argument(
        "--size",
        default="80x25",
        help="columns x rows of the pseudo-terminal (default: %(default)s)",
    )
    parser.add_argument("--json", metavar="FILE", help="also write the figures to FILE as JSON")
    parser.add_argument("--seed", type=int, default=1, help="random seed of the key timing (default: 1)")


def check_build(build):
    for f in ("serpent", "serpent-tools"):
        if not os.access(os.path.join(build, f), os.X_OK):
            raise Failure(
                "no %s in %s: build the game first (cmake --build %s) or name the build "
                "directory with --build" % (f, build, build)
            )
    if not levels_in(build):
        raise Failure("no LEVEL*.LVL in %s/gamedata: build the game's data first" % build)


def levels_in(build):
    d = os.path.join(build, "gamedata")
    if not os.path.isdir(d):
        return []
    return sorted(
        os.path.join(d, f) for f in os.listdir(d) if re.fullmatch(r"LEVEL\d{3}\.LVL", f)
    )


def select_levels(build, wanted):
    paths = levels_in(build)
    if wanted == "all":
        return paths
    out = []
    for part in wanted.split(","):
        try:
            out.append(paths[int(part)])
        except (ValueError, IndexError):
            raise Failure("no bundled level %r (there are %d, from 0)" % (part, len(paths)))
    return out


def song_in(build):
    d = os.path.join(build, "gamedata")
    for f in sorted(os.listdir(d)) if os.path.isdir(d) else []:
        if f.upper().endswith(".MOD"):
            return os.path.join(d, f)
    return None


def parse_size(text):
    m = re.fullmatch(r"(\d+)x(\d+)", text)
    if not m:
        raise Failure("--size wants COLUMNSxROWS, for example 80x25, not %r" % text)
    cols, rows = int(m.group(1)), int(m.group(2))
    if cols < 80 or rows < 25:
        raise Failure("--size must be at least 80x25: the game needs the whole text screen")
    return cols, rows


class Level:
    """What the driver needs of a level file: the starting worm, the
    direction, the frame times and which cells are free."""

    def __init__(self, build, path):
        self.path = path
        self.file = os.path.basename(path)
        out = subprocess.run(
            [os.path.join(build, "serpent-tools"), "level", "decompile", path, "-"],
            capture_output=True,
            text=True,
        )
        if out.returncode != 0:
            raise Failure("cannot read %s: %s" % (path, out.stderr.strip()))
        self._parse(out.stdout)

    def _parse(self, text):
        legend_free = set()
        fields = {}
        rows = []
        in_map = False
        for line in text.splitlines():
            if in_map:
                if len(rows) < 23:
                    rows.append(line)
                continue
            if line.startswith("legend:"):
                m = re.match(r"legend:\s*(\S)\s*=\s*(\S+)", line)
                if m and m.group(2) == "free":
                    legend_free.add(m.group(1))
                continue
            if line.startswith("map:"):
                in_map = True
                continue
            body = line.split("#", 1)[0] if not line.startswith("name:") else line
            if ":" in body:
                k, v = body.split(":", 1)
                fields[k.strip()] = v.strip()
        if len(rows) != 23:
            raise Failure("%s: the level map has %d rows, not 23" % (self.path, len(rows)))
        self.name = fields.get("name", "").strip('"')
        self.speed = int(fields["speed"])
        self.turbo_speed = int(fields["turbo-speed"])
        self.direction = fields["direction"]
        self.worm = []
        for seg in fields["worm"].split():
            x, y, p = seg.split(",")
            self.worm.append((int(x), 2 * int(y) + (0 if p == "u" else 1)))
        # free[(x, y)] for screen columns 2..77 and rows 1..23
        self.free = set()
        for r, row in enumerate(rows):
            for c, ch in enumerate(row[:76]):
                if ch in legend_free:
                    self.free.add((c + 2, r + 1))

    def period_s(self, music):
        return self.speed * (UNIT_S_MUSIC if music else UNIT_S_SILENT)


# ---------------------------------------------------------------------------
# Terminal model


class Screen:
    """Enough of a terminal to know which character each cell shows: cursor
    addressing, erasing, inserting and deleting, repeat, wrapping. Colours
    and modes are skipped."""

    def __init__(self, cols, rows):
        self.cols, self.rows = cols, rows
        self.cells = [[" "] * cols for _ in range(rows)]
        self.x = self.y = 0
        self.wrap_next = False
        self.insert = False
        self.last = " "
        self.saved = (0, 0)
        self.top, self.bottom = 0, rows - 1
        self._state = 0  # 0 text, 1 after ESC, 2 in CSI, 3 ESC + one more byte
        self._csi = ""
        self._dec = codecs.getincrementaldecoder("utf-8")(errors="replace")

    def text(self, row):
        return "".join(self.cells[row])

    def snapshot(self):
        return [list(r) for r in self.cells]

    def feed(self, data):
        for ch in self._dec.decode(data):
            self._char(ch)

    def _char(self, ch):
        st = self._state
        if st == 2:
            if "\x20" <= ch <= "\x3f":
                self._csi += ch
            elif "\x40" <= ch <= "\x7e":
                self._state = 0
                self._do_csi(self._csi, ch)
            else:
                self._state = 0
            return
        if st == 1:
            if ch == "[":
                self._state, self._csi = 2, ""
            elif ch in "()*+#%":
                self._state = 3
            else:
                self._state = 0
                self._do_esc(ch)
            return
        if st == 3:
            self._state = 0
            return
        o = ord(ch)
        if ch == "\x1b":
            self._state = 1
        elif o < 32 or o == 127:
            self._control(ch)
        else:
            self._print(ch)

    def _control(self, ch):
        if ch == "\r":
            self.x, self.wrap_next = 0, False
        elif ch == "\n":
            self._linefeed()
        elif ch == "\b":
            if self.wrap_next:
                self.wrap_next = False
            elif self.x > 0:
                self.x -= 1
        elif ch == "\t":
            self.x = min(self.cols - 1, (self.x // 8 + 1) * 8)

    def _linefeed(self):
        self.wrap_next = False
        if self.y == self.bottom:
            del self.cells[self.top]
            self.cells.insert(self.bottom, [" "] * self.cols)
        elif self.y < self.rows - 1:
            self.y += 1

    def _print(self, ch):
        if self.wrap_next:
            self.x, self.wrap_next = 0, False
            self._linefeed()
        row = self.cells[self.y]
        if self.insert:
            row.insert(self.x, ch)
            del row[self.cols :]
        else:
            row[self.x] = ch
        self.last = ch
        if self.x == self.cols - 1:
            self.wrap_next = True
        else:
            self.x += 1

    def _do_esc(self, ch):
        if ch == "7":
            self.saved = (self.x, self.y)
        elif ch == "8":
            self.x, self.y = self.saved
            self.wrap_next = False
        elif ch == "M":
            if self.y == self.top:
                del self.cells[self.bottom]
                self.cells.insert(self.top, [" "] * self.cols)
            elif self.y > 0:
                self.y -= 1
        elif ch == "D":
            self._linefeed()
        elif ch == "E":
            self.x = 0
            self._linefeed()
        elif ch == "c":
            self.__init__(self.cols, self.rows)

    def _do_csi(self, body, final):
        private = body[:1] in ("?", ">", "=")
        if private:
            body = body[1:]
        params = []
        for p in body.split(";"):
            try:
                params.append(int(p))
            except ValueError:
                params.append(0)

        def arg(i, default=1):
            v = params[i] if i < len(params) else 0
            return v if v else default

        if private:
            return
        self.wrap_next = False if final not in "m" else self.wrap_next
        cols, rows = self.cols, self.rows
        if final in "Hf":
            self.y = min(rows - 1, arg(0) - 1)
            self.x = min(cols - 1, arg(1) - 1)
        elif final == "A":
            self.y = max(0, self.y - arg(0))
        elif final in "Be":
            self.y = min(rows - 1, self.y + arg(0))
        elif final in "Ca":
            self.x = min(cols - 1, self.x + arg(0))
        elif final == "D":
            self.x = max(0, self.x - arg(0))
        elif final == "E":
            self.y, self.x = min(rows - 1, self.y + arg(0)), 0
        elif final == "F":
            self.y, self.x = max(0, self.y - arg(0)), 0
        elif final in "G`":
            self.x = min(cols - 1, arg(0) - 1)
        elif final == "d":
            self.y = min(rows - 1, arg(0) - 1)
        elif final == "J":
            n = arg(0, 0)
            if n == 0:
                self.cells[self.y][self.x :] = [" "] * (cols - self.x)
                for r in range(self.y + 1, rows):
                    self.cells[r] = [" "] * cols
            elif n == 1:
                self.cells[self.y][: self.x + 1] = [" "] * (self.x + 1)
                for r in range(0, self.y):
                    self.cells[r] = [" "] * cols
            else:
                self.cells = [[" "] * cols for _ in range(rows)]
        elif final == "K":
            n = arg(0, 0)
            row = self.cells[self.y]
            if n == 0:
                row[self.x :] = [" "] * (cols - self.x)
            elif n == 1:
                row[: self.x + 1] = [" "] * (self.x + 1)
            else:
                self.cells[self.y] = [" "] * cols
        elif final == "X":
            n = min(arg(0), cols - self.x)
            self.cells[self.y][self.x : self.x + n] = [" "] * n
        elif final == "@":
            row = self.cells[self.y]
            for _ in range(min(arg(0), cols - self.x)):
                row.insert(self.x, " ")
            del row[cols:]
        elif final == "P":
            row = self.cells[self.y]
            n = min(arg(0), cols - self.x)
            del row[self.x : self.x + n]
            row.extend([" "] * n)
        elif final == "L":
            for _ in range(min(arg(0), self.bottom - self.y + 1)):
                del self.cells[self.bottom]
                self.cells.insert(self.y, [" "] * cols)
        elif final == "M":
            for _ in range(min(arg(0), self.bottom - self.y + 1)):
                del self.cells[self.y]
                self.cells.insert(self.bottom, [" "] * cols)
        elif final == "b":
            for _ in range(arg(0)):
                self._print(self.last)
        elif final == "r":
            self.top = arg(0) - 1
            self.bottom = min(rows - 1, arg(1, rows) - 1)
            self.x = self.y = 0
        elif final == "h" and 4 in params:
            self.insert = True
        elif final == "l" and 4 in params:
            self.insert = False


# ---------------------------------------------------------------------------
# The game on a pseudo-terminal


class Burst:
    """The output of one presented frame: bytes that came close together."""

    __slots__ = ("t0", "t1", "nbytes", "cells", "index", "raw")

    def __init__(self, t0):
        self.t0 = t0
        self.t1 = t0
        self.nbytes = 0
        self.cells = None
        self.index = 0
        self.raw = []


def _child_setup():
    import fcntl
    import termios

    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Game:
    """One run of the game in a fresh directory, on a pseudo-terminal whose
    other end we read. Output is timed as it arrives and grouped into bursts:
    bytes less than `gap_s` apart belong to one frame."""

    def __init__(self, build, levels, music=False, term="xterm-256color", size=(80, 25), gap_s=0.004):
        self.build = build
        self.levels = levels
        self.music = music
        self.term = term
        self.cols, self.rows = size
        self.gap_s = gap_s
        self.dir = None
        self.proc = None
        self.master = None
        self.screen = Screen(self.cols, self.rows)
        self.lock = threading.Lock()
        self.cond = threading.Condition(self.lock)
        self.bursts = []  # closed bursts, in order
        self.queue = queue.Queue()
        self.total_bytes = 0
        self.eof = False
        self._open = None
        self._reader = None
        self.key_seqs = key_sequences(term)
        self.keep_raw = False
        self._stop_lock = threading.Lock()

    # -- start and stop

    def start(self):
        import fcntl
        import termios

        self.dir = tempfile.mkdtemp(prefix="serpent-figures-")
        for i, lv in enumerate(self.levels):
            shutil.copyfile(lv, os.path.join(self.dir, "LEVEL%03d.LVL" % i))
        tools = os.path.join(self.build, "serpent-tools")
        r = subprocess.run(
            [tools, "highscore", "init", os.path.join(self.dir, "HIGHSCOR.DAT")],
            capture_output=True,
            text=True,
        )
        if r.returncode != 0:
            raise Failure("serpent-tools highscore init failed: %s" % r.stderr.strip())
        args = [os.path.join(self.build, "serpent"), "--display", "tty"]
        if self.music:
            song = song_in(self.build)
            if not song:
                raise Failure("no *.MOD in %s/gamedata: build the song first" % self.build)
            shutil.copyfile(song, os.path.join(self.dir, "SERPENT.MOD"))
            args.append("SERPENT.MOD")
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", self.rows, self.cols, 0, 0))
        env = dict(os.environ)
        env["TERM"] = self.term
        env.setdefault("SDL_AUDIODRIVER", "dummy")
        for k in ("ESCDELAY", "COLUMNS", "LINES", "TMUX"):
            env.pop(k, None)
        self.stderr_path = os.path.join(self.dir, "stderr.txt")
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(
                args,
                stdin=slave,
                stdout=slave,
                stderr=err,
                cwd=self.dir,
                env=env,
                preexec_fn=_child_setup,
                close_fds=True,
            )
        os.close(slave)
        with _live_lock:
            _live.add(self)
        self.master = master
        self._reader = threading.Thread(target=self._read_loop, daemon=True)
        self._reader.start()
        return self

    def stop(self):
        """Ends the game (SIGTERM, then SIGKILL) and removes its directory."""
        with self._stop_lock:
            return self._stop()

    def _stop(self):
        with _live_lock:
            _live.discard(self)
        status = None
        if self.proc and self.proc.poll() is None:
            try:
                self.proc.send_signal(signal.SIGTERM)
                status = self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                status = self.proc.wait()
        elif self.proc:
            status = self.proc.returncode
        if self._reader:
            self._reader.join(timeout=2)
        if self.master is not None:
            try:
                os.close(self.master)
            except OSError:
                pass
            self.master = None
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None
        return status

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    def stderr_text(self):
        try:
            with open(self.stderr_path, "rb") as f:
                return f.read().decode("utf-8", "replace").strip()
        except OSError:
            return ""

    # -- output

    def _read_loop(self):
        fd = self.master
        while True:
            timeout = self.gap_s if self._open is not None else 0.5
            try:
                r, _, _ = select.select([fd], [], [], timeout)
            except (OSError, ValueError):
                break
            now = time.perf_counter()
            if not r:
                if self._open is not None:
                    self._close_burst()
                if self.proc.poll() is not None:
                    break
                continue
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if not data:
                break
            with self.cond:
                if self._open is None:
                    self._open = Burst(now)
                b = self._open
                b.t1 = now
                b.nbytes += len(data)
                if self.keep_raw:
                    b.raw.append(data)
                self.total_bytes += len(data)
                self.screen.feed(data)
        with self.cond:
            if self._open is not None:
                self._close_burst_locked()
            self.eof = True
            self.cond.notify_all()
        self.queue.put(None)

    def _close_burst(self):
        with self.cond:
            self._close_burst_locked()

    def _close_burst_locked(self):
        b = self._open
        self._open = None
        b.cells = self.screen.snapshot()
        b.index = len(self.bursts)
        self.bursts.append(b)
        self.cond.notify_all()
        self.queue.put(b)

    def drain(self):
        """Forgets the bursts queued so far."""
        while True:
            try:
                self.queue.get_nowait()
            except queue.Empty:
                return

    def next_burst(self, timeout):
        try:
            b = self.queue.get(timeout=timeout)
        except queue.Empty:
            raise Failure("the game wrote nothing for %.1f s%s" % (timeout, self._why()))
        if b is None:
            raise Failure("the game ended%s" % self._why())
        return b

    def _why(self):
        parts = []
        if self.proc.poll() is not None:
            parts.append("exit status %s" % self.proc.returncode)
        err = self.stderr_text()
        if err:
            parts.append("stderr: " + err.splitlines()[-1])
        return " (" + "; ".join(parts) + ")" if parts else ""

    def wait_text(self, text, timeout=10.0):
        """Waits until `text` is on the screen; returns the burst that put it
        there (None when it was there already)."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                if self._shows(text):
                    return self.bursts[-1] if self.bursts else None
                left = deadline - time.monotonic()
                if left <= 0 or self.eof:
                    break
                self.cond.wait(left)
        raise Failure("no %r on the screen after %.0f s%s\n%s" % (text, timeout, self._why(), self.dump()))

    def _shows(self, text):
        return any(text in self.screen.text(r) for r in range(self.rows))

    def shows(self, text):
        with self.lock:
            return self._shows(text)

    def dump(self):
        with self.lock:
            return "\n".join(self.screen.text(r).rstrip() for r in range(self.rows))

    def settle(self, quiet_s=0.3, timeout=10.0):
        """Waits until no output has come for `quiet_s`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                last = self.bursts[-1].t1 if self.bursts else 0.0
                busy = self._open is not None
            if not busy and time.perf_counter() - last >= quiet_s:
                return
            time.sleep(quiet_s / 3)
        raise Failure("the screen never came to rest%s" % self._why())

    # -- input

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        t = time.perf_counter()
        os.write(self.master, data)
        return t

    def key(self, name):
        return self.send(self.key_seqs[name])

    def origin(self):
        """Screen position of the game's page (it is centred in a bigger terminal)."""
        return (self.cols - 80) // 2, (self.rows - 25) // 2

    # -- /proc

    def cpu_seconds(self):
        """utime + stime of the game, all its threads, in seconds."""
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = int(fields[11]) + int(fields[12])  # fields 14 and 15 of stat
        return ticks / os.sysconf("SC_CLK_TCK")

    def threads(self):
        names = []
        for t in sorted(os.listdir("/proc/%d/task" % self.proc.pid)):
            try:
                with open("/proc/%d/task/%s/comm" % (self.proc.pid, t)) as f:
                    names.append(f.read().strip())
            except OSError:
                pass
        return names


_key_cache = {}


def key_sequences(term):
    """The bytes a terminal of type `term` sends for the keys we press, in
    the keypad mode that the game switches on, as its terminfo entry says
    (asked of tput, which keeps the curses library out of this process and
    its signal handlers with it)."""
    if term in _key_cache:
        return _key_cache[term]
    seqs = {"up": b"\x1bOA", "down": b"\x1bOB", "right": b"\x1bOC", "left": b"\x1bOD"}
    for name, cap in (("up", "kcuu1"), ("down", "kcud1"), ("right", "kcuf1"), ("left", "kcub1")):
        try:
            r = subprocess.run(["tput", "-T", term, cap], capture_output=True, timeout=5)
        except (OSError, subprocess.TimeoutExpired):
            break
        if r.returncode == 0 and r.stdout:
            seqs[name] = r.stdout
    seqs["esc"] = b"\x1b"
    _key_cache[term] = seqs
    return seqs


# ---------------------------------------------------------------------------
# Into a game, and round a loop

READY_TEXT = "Wenn Sie bereit sind"
# Texts of the boxes that stop the worm: ready, pause, game over, life lost,
# level done, back to the menu.
BOX_TEXTS = (READY_TEXT, "PAUSE!!!", "am Ende angekommen", "drufgegange", "Leben verloren",
             "geschafft", "(J/N)")
MENU_TEXT = "[N]ew Game"

DIRS = {"left": (-1, 0), "right": (1, 0), "up": (0, -1), "down": (0, 1)}
CCW = {"right": "up", "up": "left", "left": "down", "down": "right"}
CW = {v: k for k, v in CCW.items()}


def in_field(level, x, hy):
    return 2 <= x <= 77 and 2 <= hy <= 47 and (x, hy // 2) in level.free


def _fits(level, x, hy, margin):
    for ex in range(-margin, margin + 1):
        for ey in range(-margin, margin + 1):
            if not in_field(level, x + ex, hy + ey):
                return False
    return True


def _trace(level, first, h, v, turn, margin):
    """The head's path: `first` moves on in the worm's direction to the
    first corner, then two laps of the rectangle h moves wide and v half-rows
    high. Returns the corners (x, hy, direction of the leg that ends there),
    or None when the path leaves the free cells (with `margin` steps round
    them) or the worm would run into itself."""
    body = list(level.worm)
    d = level.direction
    corners = []
    if d in ("left", "right"):
        legs = [first] + [v if i % 2 == 0 else h for i in range(8)]
    else:
        legs = [first] + [h if i % 2 == 0 else v for i in range(8)]
    seen = set()
    for n in legs:
        dx, dy = DIRS[d]
        for _ in range(n):
            head = (body[0][0] + dx, body[0][1] + dy)
            body = [head] + body[:-1]
            if head in body[1:]:
                return None
            if head not in seen:
                if not _fits(level, head[0], head[1], margin):
                    return None
                seen.add(head)
        corners.append((body[0][0], body[0][1], d))
        d = turn[d]
    return corners[:5]


_plans = {}


def plan_loop(level, margin=1, spare=24):
    """A rectangle the head can run round for ever from where the worm
    starts, without a turn back: on free cells with `margin` free steps all
    round (so that a turn taken one move late stays in the free), and with
    room for the worm to grow by `spare` segments before it could meet its
    tail. Returns the corners to turn at (the first is reached once, then
    the other four in turn) and the table of turns."""
    key = (level.path, margin, spare)
    if key in _plans:
        return _plans[key]
    length = len(level.worm)
    horizontal = level.direction in ("left", "right")
    # Short loops only: the search is cheap where one exists and gives up
    # soon where none does.
    least = max(10, length + spare)
    for per in range(least, least + 24, 2):
        for h in range(3, per // 2 - 1):
            v = per // 2 - h
            for turn in (CCW, CW):
                for first in range(1, min(h if horizontal else v, 30) + 1):
                    corners = _trace(level, first, h, v, turn, margin)
                    if corners:
                        _plans[key] = (corners, turn)
                        return _plans[key]
    raise Failure("%s: found no free loop round the worm's start" % level.file)


def loop_for(level, spare=24):
    """The loop to steer on `level`, with room for turns taken a move or two
    late where the level has it: (corners, turns, margin)."""
    for margin in (2, 1, 0):
        try:
            corners, turn = plan_loop(level, margin, spare)
            return corners, turn, margin
        except Failure:
            if margin == 0:
                raise


def prepare_loops(build, paths, spare=24):
    """Plans the loops before any game starts (planning holds the
    interpreter, which would hold up the steering of games running)."""
    for p in paths:
        loop_for(Level(build, p), spare)


def _occupied(cells, ox, oy, x, hy):
    ch = cells[oy + hy // 2][ox + x]
    return ch == FULL or ch == (UPPER if hy % 2 == 0 else LOWER)


class Driver:
    """Steers the worm round the planned loop, one burst (frame) at a time.
    It follows the head from the screen: each frame the head must have taken
    one step, straight on or into the turn asked for."""

    def __init__(self, game, level, rng=None, key_phase=None, spare=24, hold=False):
        self.game = game
        self.level = level
        # hold: after every frame without a turn, the key of the way the worm
        # already goes, as a terminal sends it again and again while a player
        # holds the key down (the game ignores it)
        self.hold = hold
        self.held_keys = 0
        self.corners, self.turn, self.margin = loop_for(level, spare)
        self.x, self.hy = level.worm[0]
        self.dir = level.direction
        self.leg = 0
        self.pending = None  # (direction, time the key was written)
        self.rng = rng or random.Random(1)
        # None: turn keys go out at once after a frame; else a callable that
        # gives the delay after a frame before the key is written
        self.key_phase = key_phase
        self.moves = []  # bursts that were moves
        self.latencies = []  # (seconds from key to the frame showing the turn)
        self.late_turns = 0
        self.merged = set()  # bursts that held two moves
        self.prev = None

    def enter_game(self, timeout=10.0):
        """From the menu into a moving game: n, wait for the ready box, Space,
        then the first move."""
        g = self.game
        g.wait_text(MENU_TEXT, timeout)
        g.settle(0.2)
        g.send("n")
        g.wait_text(READY_TEXT, timeout)
        g.settle(0.2)
        with g.lock:
            self.prev = g.screen.snapshot()
        g.drain()
        g.send(" ")
        # the box goes, then the first move; they may come as one burst
        deadline = time.monotonic() + timeout
        while True:
            b = g.next_burst(max(0.1, deadline - time.monotonic()))
            if self.took_move(b):
                return b
            self.prev = b.cells
            if time.monotonic() > deadline:
                raise Failure("%s: the worm did not start moving\n%s" % (self.level.file, g.dump()))

    def took_move(self, b):
        """Takes burst b as the next move if it shows the head one step on;
        raises when it shows something else."""
        ox, oy = self.game.origin()
        cands = [(self.dir, False)]
        if self.pending:
            cands.insert(0, (self.pending[0], True))
        for d, turned in cands:
            dx, dy = DIRS[d]
            nx, nhy = self.x + dx, self.hy + dy
            if not (0 <= nx < 80 and 0 <= nhy < 50):
                continue
            if _occupied(b.cells, ox, oy, nx, nhy) and not _occupied(self.prev, ox, oy, nx, nhy):
                self.x, self.hy = nx, nhy
                if turned:
                    self.latencies.append(b.t0 - self.pending[1])
                    self.dir = d
                    self.pending = None
                elif self.pending:
                    self.late_turns += 1
                self.prev = b.cells
                self.moves.append(b)
                return True
        # Two moves in one burst: the display thread was held up and drew
        # two frames back to back. Followed, but left out of the periods.
        paths = [(self.dir, self.dir)]
        if self.pending:
            paths += [(self.pending[0], self.pending[0]), (self.dir, self.pending[0])]
        for d1, d2 in paths:
            x1, h1 = self.x + DIRS[d1][0], self.hy + DIRS[d1][1]
            x2, h2 = x1 + DIRS[d2][0], h1 + DIRS[d2][1]
            if not (0 <= min(x1, x2) and max(x1, x2) < 80 and 0 <= min(h1, h2) and max(h1, h2) < 50):
                continue
            if all(
                _occupied(b.cells, ox, oy, x, h) and not _occupied(self.prev, ox, oy, x, h)
                for x, h in ((x1, h1), (x2, h2))
            ):
                self.x, self.hy = x2, h2
                if d2 != self.dir:
                    self.dir = d2
                    self.pending = None
                self.prev = b.cells
                self.merged.add(id(b))
                self.moves.append(b)
                return True
        return False

    def run(self, moves=None, seconds=None, timeout=5.0):
        """Plays on for `moves` frames or `seconds`, whichever is given."""
        g = self.game
        start = time.perf_counter()
        n = 0
        idle = 0
        while True:
            if moves is not None and n >= moves:
                break
            if seconds is not None and time.perf_counter() - start >= seconds:
                break
            # Decide on the newest frame only: when frames have queued up
            # (a busy machine), the older ones are stale.
            if g.queue.empty():
                self._maybe_turn()
            b = g.next_burst(timeout)
            if not self.took_move(b):
                if self._box_shown(b):
                    raise Failure(
                        "%s: the worm stopped after %d moves (a box is up: it died?)\n%s"
                        % (self.level.file, len(self.moves), g.dump())
                    )
                # an extra frame without a move (the host redrawing): skip it
                self.prev = b.cells
                idle += 1
                if idle > 5:
                    raise Failure(
                        "%s: lost the worm's head after %d moves (expected it at column %d, "
                        "half-row %d)\n%s" % (self.level.file, len(self.moves), self.x, self.hy, g.dump())
                    )
                continue
            idle = 0
            n += 1
        return self

    def _box_shown(self, b):
        text = "\n".join("".join(r) for r in b.cells)
        return any(t in text for t in BOX_TEXTS)

    def _maybe_turn(self):
        if self.pending:
            return
        cx, chy, d = self.corners[self.leg]
        # reached (or passed, after a late turn) the corner along this leg?
        dx, dy = DIRS[d]
        along = (self.x - cx) * dx + (self.hy - chy) * dy
        if d != self.dir or along < 0:
            if self.hold:
                self.game.key(self.dir)
                self.held_keys += 1
            return
        if along > self.margin:
            raise Failure(
                "%s: the turn at column %d, half-row %d came %d moves late: this script fell "
                "behind the game (is the machine very busy?)" % (self.level.file, cx, chy, along)
            )
        new = self.turn[d]
        if self.key_phase is not None:
            time.sleep(self.key_phase())
        t = self.game.key(new)
        self.pending = (new, t)
        self.leg = self.leg + 1 if self.leg < 4 else 1

    def period_estimate(self):
        """The frame period of late, or the level's nominal one before there is any."""
        recent = self.periods()[-8:]
        return median(recent) if recent else self.level.period_s(self.game.music)

    def periods(self):
        m = self.moves
        return [b.t0 - a.t0 for a, b in zip(m, m[1:]) if id(b) not in self.merged]


def run_parallel(fn, items, jobs):
    """fn(item) for every item, `jobs` at a time, results in order. When one
    fails or the script is interrupted, every game still running is stopped
    at once, so that the others end quickly too."""
    ex = concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs))
    try:
        futures = [ex.submit(fn, it) for it in items]
        return [f.result() for f in futures]
    except BaseException:
        stop_all_games()
        raise
    finally:
        ex.shutdown(wait=False, cancel_futures=True)


def retry(what, fn, tries=3):
    """Runs fn(), again when a measurement fails (a busy machine can hold
    this script up until the steering misses a turn); the last failure
    stands."""
    for i in range(tries):
        try:
            return fn()
        except Failure as e:
            if i + 1 == tries:
                raise
            log("%s: %s; trying again" % (what, str(e).splitlines()[0]))


def write_json(path, data):
    if path:
        with open(path, "w") as f:
            json.dump(data, f, indent=2)
            f.write("\n")


def stop_all_games():
    with _live_lock:
        games = list(_live)
    for g in games:  # all asked at once: each takes a moment to end
        if g.proc and g.proc.poll() is None:
            try:
                g.proc.send_signal(signal.SIGTERM)
            except OSError:
                pass
    for g in games:
        g.stop()


def _interrupt(signum, frame):
    raise KeyboardInterrupt


def main_wrapper(fn):
    """Runs a script's main. A Failure ends it with the message and status 1,
    Ctrl+C, SIGTERM or SIGHUP with status 130; either way every game still
    running is stopped and its directory removed first, without waiting for
    the other measurements to end."""
    sys.stdout.reconfigure(line_buffering=True)
    signal.signal(signal.SIGTERM, _interrupt)
    signal.signal(signal.SIGHUP, _interrupt)
    code = 0
    try:
        code = fn() or 0
    except Failure as e:
        log("FAILED: %s" % e)
        code = 1
    except KeyboardInterrupt:
        log("interrupted")
        code = 130
    if code in (1, 130):
        stop_all_games()
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(code)
    sys.exit(code)


def new_parser(description, epilog=None):
    return argparse.ArgumentParser(
        description=description,
        epilog=epilog,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
