"""What every figure script shares that is not the game itself: the build
directory and its data, common options, figures, failures and JSON."""

import argparse
import json
import os
import re
import statistics
import sys

# The figure scripts' folder (this package's parent), and the source tree.
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))


class Failure(Exception):
    """A measurement that could not be made; the message says why."""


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


FIGURES_STATUS = "exit status: 0 with the figures, 1 when a measurement failed"


def figure_parser(description, example, status=FIGURES_STATUS, music=False):
    """The options of a figure script: its help with an example and the exit
    status, the options every script has, and --music where it asks."""
    parser = new_parser(description, epilog="example: %s\n%s" % (example, status))
    add_common_args(parser)
    if music:
        parser.add_argument("--music", choices=("both", "off", "on"), default="both", help="(default: both)")
    return parser


def parse_figure_args(parser):
    """The options given, once the build they name has what the scripts need;
    args.musics is the list of music settings that --music asks for."""
    args = parser.parse_args()
    check_build(args.build)
    if hasattr(args, "music"):
        args.musics = {"both": (False, True), "off": (False,), "on": (True,)}[args.music]
    return args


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


def new_parser(description, epilog=None):
    return argparse.ArgumentParser(
        description=description,
        epilog=epilog,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
