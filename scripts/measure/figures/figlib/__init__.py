"""Shared helpers of the figure scripts, a package whose names the scripts
take as F.NAME (`import figlib as F`; the names are those of __all__): the
game on a pseudo-terminal (figlib.ptygame, with the terminal model of
figlib.termmodel), the levels and the loop planned on each (figlib.route),
what the scripts share besides (figlib.common), and here the driver that
steers the worm round its loop so that a measured game keeps moving.

Only the Python standard library is used. Nothing here changes the game; it
is watched from outside, through the terminal and /proc.
"""

import concurrent.futures
import os
import random
import signal
import sys
import time

from .common import (
    HERE,
    SOURCE_DIR,
    Failure,
    check_build,
    default_build_dir,
    figure_parser,
    levels_in,
    log,
    median,
    new_parser,
    parse_figure_args,
    parse_size,
    percentile,
    retry,
    select_levels,
    write_json,
)
from .ptygame import BOX_TEXTS, MENU_TEXT, READY_TEXT, Game, stop_all_games
from .route import DIRS, Level, loop_for, prepare_loops

# What the figure scripts take from here, as F.NAME: this module's driver
# and runner, and the helpers of the modules beside it.
__all__ = [
    "Driver", "run_parallel", "main_wrapper",
    "HERE", "SOURCE_DIR", "Failure", "check_build", "default_build_dir", "figure_parser",
    "levels_in", "log", "median", "new_parser", "parse_figure_args", "parse_size",
    "percentile", "retry", "select_levels", "write_json",
    "BOX_TEXTS", "MENU_TEXT", "READY_TEXT", "Game",
    "Level", "prepare_loops",
]

# Glyphs of the worm: upper half, lower half, full block.
UPPER, LOWER, FULL = "\u2580", "\u2584", "\u2588"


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
        time.sleep(0.2)  # the menu's wave line may move: it never comes to rest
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
