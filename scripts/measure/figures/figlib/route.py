"""The levels as the level tool gives them, and the planning of a loop the
worm can run round for ever from its start."""

import json
import os
import subprocess

from .common import Failure

# The PC timer's input clock; the game's clock unit is 256 of its periods.
PIT_HZ = 1193182.0
# Time of one clock unit without music: a 256th of the BIOS tick (18.2 Hz).
UNIT_S_SILENT = 65536.0 / PIT_HZ / 256.0
# With music the timer counts in mode 3 with this divisor (50 Hz), and the
# day's tick comes on every second interrupt.
MUSIC_DIVISOR = 23863


def _music_steps():
    """The game's clock over one tick with music (two periods of the timer):
    (input clock, reading) at each change, the reading as ticks x 256 +
    fraction from the tick's start. An odd count n is high for (n + 1) / 2
    clocks (n, n - 2, ..., 1) and low for (n - 1) / 2 (n, n - 3, ..., 2);
    the fraction is (256 - h) mod 256 for the count's high byte h."""
    n = MUSIC_DIVISOR
    high = (n + 1) // 2
    steps = []
    for period in range(2):
        for k in range(n):
            if k < high:
                count = n - 2 * k
            elif k == high:
                count = n
            else:
                count = n - 1 - 2 * (k - high)
            reading = 256 * period + (256 - (count >> 8)) % 256
            # the day's tick comes with the first interrupt of the two
            reading += 0 if period == 0 else -256
            if not steps or steps[-1][1] != reading:
                steps.append((period * n + k, reading))
    return steps


_STEPS = None


def move_s(speed, music):
    """The mean time of a move of `speed` clock units, as the game's
    arithmetic makes it: each frame reads the clock at its start and waits
    until the clock reads at least that plus `speed`. Without music that is
    exactly speed x 256 input clocks. With music the fraction counts only
    inside each half of the timer's period, and the moves come on a
    staircase (770: 120.8 ms, 280: 50.0 ms): the frames' starts run through
    a cycle of places in the timer's period, and the mean is that cycle's."""
    if not music:
        return speed * UNIT_S_SILENT
    global _STEPS
    if _STEPS is None:
        _STEPS = _music_steps()
    steps, cycle = _STEPS, 2 * MUSIC_DIVISOR

    def reading(i):  # the i-th change from the start: when, and the reading
        q, r = divmod(i, len(steps))
        at, value = steps[r]
        return q * cycle + at, value + 256 * q

    seen = {}  # place in the period -> (move, when)
    i, moves = 0, 0
    t, clock = reading(0)
    while i % len(steps) not in seen:
        seen[i % len(steps)] = (moves, t)
        until = clock + speed
        while True:
            i += 1
            t, clock = reading(i)
            if clock >= until:
                break
        moves += 1
    m0, t0 = seen[i % len(steps)]
    return (t - t0) / (moves - m0) / PIT_HZ


class Level:
    """What the driver needs of a level file, from 'serpent-tools level dump
    --json': the starting worm (column, half-row), the direction, the frame
    times and which cells are free."""

    def __init__(self, build, path):
        self.path = path
        self.file = os.path.basename(path)
        out = subprocess.run(
            [os.path.join(build, "serpent-tools"), "level", "dump", "--json", path],
            capture_output=True,
            text=True,
        )
        if out.returncode != 0:
            raise Failure("cannot read %s: %s" % (path, out.stderr.strip()))
        d = json.loads(out.stdout)
        self.name = d["name"]
        self.speed = d["speed"]
        self.turbo_speed = d["turbo-speed"]
        self.direction = d["direction"]
        self.worm = [(x, 2 * y + (0 if half == "u" else 1)) for x, y, half in d["worm"]]
        # free cells (x, y): screen columns 2..77, rows 1..23
        self.free = {(c + 2, r + 1) for r, row in enumerate(d["map"]) for c, ch in enumerate(row) if ch == "."}

    def period_s(self, music):
        return move_s(self.speed, music)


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
