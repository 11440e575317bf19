"""The levels as the level tool gives them, and the planning of a loop the
worm can run round for ever from its start."""

import json
import os
import subprocess

from common import Failure

# The PC timer's input clock; the game's clock unit is 256 of its periods.
PIT_HZ = 1193182.0
# Time of one clock unit: the BIOS tick (18.2 Hz) without music; with music
# the tick count runs at 25 Hz, so a unit passes about 1.37 times as fast.
UNIT_S_SILENT = 65536.0 / PIT_HZ / 256.0
UNIT_S_MUSIC = (1.0 / 25.0) / 256.0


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
        return self.speed * (UNIT_S_MUSIC if music else UNIT_S_SILENT)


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
