"""The game on a pseudo-terminal of our own: started in a fresh directory,
its output timed as it arrives and grouped into frames, keys written as the
terminal type sends them, its CPU read from /proc."""

import os
import queue
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time

from .common import Failure, song_in
from .termmodel import Screen

READY_TEXT = "Wenn Sie bereit sind"
# Texts of the boxes that stop the worm: ready, pause, game over, life lost,
# level done, back to the menu.
BOX_TEXTS = (READY_TEXT, "PAUSE!!!", "am Ende angekommen", "drufgegange", "Leben verloren",
             "geschafft", "(J/N)")
MENU_TEXT = "[N]ew Game"

# Games running now, so that an interrupted script can end them all.
_live = set()
_live_lock = threading.Lock()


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

    def __init__(self, build, levels, music=False, term="xterm-256color", size=(80, 25), gap_s=0.004,
                 options=(), env=None, command=None):
        # options: more of the game's own options ("--display", "sdl"...);
        # env: more environment; command: another terminal program to run
        # in the game's place (argv), measured the same way
        self.options = list(options)
        self.extra_env = dict(env or {})
        self.command = command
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
        args = self.command or self._game_files()
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", self.rows, self.cols, 0, 0))
        env = dict(os.environ)
        env["TERM"] = self.term
        env.setdefault("SDL_AUDIODRIVER", "dummy")
        for k in ("ESCDELAY", "COLUMNS", "LINES", "TMUX"):
            env.pop(k, None)
        if self.command:
            env["HOME"] = self.dir  # whatever it keeps, it keeps there
        env.update(self.extra_env)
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

    def _game_files(self):
        """The levels, an empty table and the song in the game's directory;
        returns the game's command line."""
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
        args = [os.path.join(self.build, "serpent")] + (self.options or ["--display", "tty"])
        if self.music:
            song = song_in(self.build)
            if not song:
                raise Failure("no *.MOD in %s/gamedata: build the song first" % self.build)
            shutil.copyfile(song, os.path.join(self.dir, "SERPENT.MOD"))
            args.append("SERPENT.MOD")
        return args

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
