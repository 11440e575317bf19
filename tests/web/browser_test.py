#!/usr/bin/env python3
"""The game's page in a real browser: Debian's chromium, headless, driven
through the DevTools protocol, against the site served on 127.0.0.1.

usage: browser_test.py SITE BUILD [--figures]

SITE is build-web/site, BUILD the native build directory: its serpent-tools
makes and verifies what the page writes, its serpent-probe (render-frame)
draws the frames the canvas is compared with, its gamedata and
tests/record_game give a game recorded natively. The cases run in order,
each reported by name with PASS or FAIL, every one of them whatever the
ones before found; the exit status is 1 when any failed. Exits 77, with a
line saying so, when chromium is missing or does not start. --figures
measures the transfer size, the time to the menu, CPU and the audio latency
instead.
"""
import os
import re
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from page_game import PageGame, check, failures  # noqa: E402


ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FRAME_BYTES = 4000 + 2 + 2 + 400 * 3 + 8

# The cases, in the order they run (the order of their definitions below).
CASES = []


def case(name):
    def register(fn):
        CASES.append((name, fn))
        return fn
    return register


class Site:
    """The site on a free port of 127.0.0.1, for the test's lifetime."""

    def __init__(self, folder):
        self.tmp = tempfile.mkdtemp(prefix="serpent-site-")
        port_file = os.path.join(self.tmp, "port")
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "scripts", "build", "serve-web"), "--quiet",
             "--port-file", port_file, folder], stdout=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(port_file):
                break
            time.sleep(0.025)
        with open(port_file) as f:
            self.url = f"http://127.0.0.1:{int(f.read())}/"

    def close(self):
        self.proc.terminate()
        self.proc.wait()


class Game(PageGame):
    """One tab with the game in it."""

    def open(self, base, query=""):
        self.p.call("Page.bringToFront")  # a hidden tab holds its game
        self.p.navigate(base + query)
        self.p.wait_for("window.serpentState && serpentState.running", 20, "the game to start")

    def wait_restart(self):
        """The page started afresh (it was marked with window.beforeRestart)."""
        self.p.wait_for("!window.beforeRestart && window.serpentState && serpentState.running",
                        20, "the game to start afresh")


def steers(game, action, way, what):
    """After `action` the worm's head goes `way` (up or down: along a column;
    left or right: along a row)."""
    action()
    game.p.pump(0.35)
    a = game.frame()
    deadline = time.monotonic() + 2
    while True:
        game.p.pump(0.1)
        cells = new_cells(a, game.frame())
        if len(cells) >= 2 or time.monotonic() > deadline:
            break
    lines = {c for _, c in cells} if way in ("up", "down") else {r for r, _ in cells}
    check(len(cells) >= 2 and len(lines) == 1,
          f"{what} steers the worm {way} (new cells {sorted(cells)})")


def new_cells(before, after):
    """The cells of the level's area that were empty and are not any more:
    where the worm's head went."""
    def ch(frame, r, c):
        return frame[(r * 80 + c) * 2]
    return {(r, c) for r in range(1, 24) for c in range(2, 78)
            if ch(before, r, c) in (0x00, 0x20) and ch(after, r, c) not in (0x00, 0x20)}


def install_pad(page):
    """A gamepad of the standard layout, window.testPad, that the page polls."""
    page.eval("""(function () {
        window.testPad = { index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0],
            buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
        navigator.getGamepads = () => [window.testPad];
        window.dispatchEvent(new Event('gamepadconnected'));
        return 1; })()""")
    page.pump(0.1)


def render_native(tools, frame):
    with tempfile.TemporaryDirectory() as d:
        src, out = os.path.join(d, "frame"), os.path.join(d, "frame.rgba")
        with open(src, "wb") as f:
            f.write(frame)
        env = {k: v for k, v in os.environ.items() if k != "SERPENT_FONT"}
        subprocess.run([tools, "render-frame", src, out], check=True, env=env)
        with open(out, "rb") as f:
            return f.read()


def canvas_and_frame(game):
    """The dots the page shows and the frame drawn, taken in one turn: the
    picture's canvas over the canvas of colour 0, one dot a scan line, that
    shows through the picture's clear dots."""
    both = game.p.bytes_of(
        "(function(){const c=document.getElementById('screen');"
        "const px=c.getContext('2d').getImageData(0,0,720,400).data;"
        "const b=document.getElementById('band').getContext('2d').getImageData(0,0,1,400).data;"
        "for(let i=0;i<px.length;i+=4)if(px[i+3]===0){const y=(i>>2)/720|0;"
        "px[i]=b[4*y];px[i+1]=b[4*y+1];px[i+2]=b[4*y+2];px[i+3]=255;}"
        "const s=Module._malloc(4);const p=Module._serpent_frame_dump(s);"
        "const n=Module.HEAP32[s>>2];Module._free(s);"
        "const a=new Uint8Array(px.length+n);a.set(px);a.set(Module.HEAPU8.subarray(p,p+n),"
        "px.length);return a;})()")
    return both[:720 * 400 * 4], both[720 * 400 * 4:]


def no_errors(page, what):
    errors = [t for (kind, t) in page.console if kind == "error"] + page.exceptions
    check(not errors, f"no console errors ({what})" + ("" if not errors else f": {errors[:3]}"))
    page.console.clear()
    page.exceptions.clear()


# ---- The cases -------------------------------------------------------------

class Run:
    """What the cases share: the browser, the site, the native build, and
    the tab with its game that a case leaves to the next one."""

    def __init__(self, browser, site, build):
        self.browser, self.site, self.build = browser, site, build
        self.tools = os.path.join(build, "serpent-tools")
        self.probe = os.path.join(build, "serpent-probe")
        self.page = self.game = None
        self.pages = []

    def new_page(self):
        page = self.browser.new_page()
        self.pages.append(page)
        return page

    def close_page(self, page):
        if page in self.pages:
            self.pages.remove(page)
        self.browser.close_page(page)

    def recover(self):
        """After a failed case: the tabs still open closed, and a fresh one
        on the silent menu for the next case."""
        for page in list(self.pages):
            try:
                self.close_page(page)
            except Exception:
                pass
        self.pages = []
        page = self.new_page()
        game = Game(page)
        game.open(self.site.url, "?music=off")
        game.wait_text("[N]ew Game")
        self.page, self.game = page, game


def run_cases(run):
    """Runs every case and reports each by name; returns the failed ones."""
    failed = []
    for name, fn in CASES:
        print(f"---- {name}", flush=True)
        failures.clear()
        try:
            fn(run)
        except Exception as e:
            failures.append(f"{type(e).__name__}: {e}")
            if not isinstance(e, AssertionError):
                print(traceback.format_exc().rstrip(), flush=True)
            print(f"FAIL {failures[-1]}", flush=True)
        print(("FAIL" if failures else "PASS") + f" [{name}]", flush=True)
        if failures:
            failed.append(name)
            try:
                run.recover()
            except Exception as e:
                print(f"     (no fresh tab for the next case: {e})", flush=True)
    return failed


# ---- The game in one tab, then two, a phone and another language ----

@case("the first visit: the menu, an empty table, the sound after a gesture")
def first_visit(run):
    site, tools = run.site, run.tools
    page = run.new_page()
    game = Game(page)

    # First visit, with music.
    game.open(site.url)
    t = game.wait_text("[N]ew Game")
    check("===- Tangled Serpent -===" in t, "the menu appears")
    table = page.bytes_of("FS.readFile('/game/HIGHSCOR.DAT')")
    with tempfile.TemporaryDirectory() as d:
        empty = os.path.join(d, "HIGHSCOR.DAT")
        subprocess.run([tools, "highscore", "init", empty], check=True, stdout=subprocess.DEVNULL)
        with open(empty, "rb") as f:
            check(table == f.read() and len(table) == 256,
                  "the first visit makes an empty HIGHSCOR.DAT of 256 bytes")
    page.pump(0.5)
    check(game.state("audio.blocks") > 0, "the card's blocks arrive")
    ctx_before = game.state("audio.context")
    page.click("#screen")  # a gesture: the sound starts
    page.wait_for("serpentState.audio.context === 'running' && serpentState.audio.played > 0",
                  10, "the audio context to run")
    check(ctx_before in ("none", "suspended"), "no sound before a gesture")
    played = game.state("audio.played")
    page.pump(1.5)
    check(game.state("audio.played") > played + 11000, "the card is heard after a gesture")
    latency = game.state("audio.latencyMs")
    check(0 < latency < 100, f"audio latency under 100 ms ({latency:.1f} ms)")
    run.page, run.game = page, game


@case("a still screen on the canvas, dot for dot the native picture")
def still_screen(run):
    page, game = run.page, run.game
    # A still screen: the high-score table, dot for dot the window's picture.
    game.char("h")
    game.wait_text("HIGHsCore")
    page.pump(0.3)
    dots, frame = canvas_and_frame(game)
    check(len(frame) == FRAME_BYTES, "the frame on the canvas is known")
    want = render_native(run.probe, frame)
    same = dots == want
    if not same:
        diff = sum(1 for i in range(0, len(want), 4) if dots[i:i + 3] != want[i:i + 3])
        print(f"     {diff} dots differ")
    check(same, "the canvas is the native renderer's picture, dot for dot")
    game.char(" ")
    game.wait_text("[N]ew Game")


@case("a game: steering, an entry, Download, its replay verified natively")
def a_game(run):
    tools = run.tools
    page, game = run.page, run.game
    # A game: start, steer, Esc, J, an entry in the table.
    game.char("n")
    game.wait_text("Wenn Sie bereit sind")
    game.char(" ")
    page.pump(0.4)
    for k, way in (("ArrowUp", "up"), ("ArrowLeft", "left")):
        steers(game, lambda: game.named(k), way, k)
    game.named("Escape")
    game.wait_text("Hauptmen")
    game.char("j")
    game.wait_text("HIGHsCore")
    syncs = game.state("syncs")
    for c in "KV!Tester":
        game.char(c)
    game.named("Enter")
    game.wait_text("Tester")
    page.wait_for(f"serpentState.syncs > {syncs}", 5, "the table to be stored")
    check(not game.state("syncErrors.length"), "the table is stored in the browser")
    with tempfile.TemporaryDirectory() as d:
        page.call("Page.setDownloadBehavior", behavior="allow", downloadPath=d)
        page.click("#download")
        got = os.path.join(d, "HIGHSCOR.DAT")
        for _ in range(100):
            if os.path.exists(got) and os.path.getsize(got) == 256:
                break
            page.pump(0.05)
        table = page.bytes_of("FS.readFile('/game/HIGHSCOR.DAT')")
        check(os.path.exists(got) and open(got, "rb").read() == table,
              "Download gives the game directory's HIGHSCOR.DAT")
        # The game was recorded: its replay, played again natively, is the
        # same game.
        page.click("#download-replay")
        tsr = os.path.join(d, "LASTGAME.TSR")
        for _ in range(100):
            if os.path.exists(tsr) and os.path.getsize(tsr) > 100:
                break
            page.pump(0.05)
        kept = page.bytes_of("FS.readFile('/game/LASTGAME.TSR')")
        check(os.path.exists(tsr) and open(tsr, "rb").read() == kept,
              "Download gives the last game's replay")
        levels = os.path.join(run.build, "gamedata")
        info = subprocess.run([tools, "replay", "info", tsr], capture_output=True, text=True)
        check("page, single-threaded real time" in info.stdout,
              "the replay says it was recorded in the page")
        run = subprocess.run([tools, "replay", "verify", tsr, "--levels", levels],
                             capture_output=True, text=True)
        check(run.returncode == 0 and ", level 1, lives 3," in run.stdout,
              "the page's replay verifies natively: " + (run.stdout + run.stderr).strip())
    game.char(" ")
    game.wait_text("[N]ew Game")
    no_errors(page, "first visit")


@case("the last game's replay, named in the address, plays as recorded")
def replay_in_address(run):
    site = run.site
    page, game = run.page, run.game
    # The game's replay, named in the address, plays on the page to its
    # end, as recorded.
    game.open(site.url, "?music=off&replay=LASTGAME.TSR")
    game.wait_text("Level: 1")
    page.wait_for("serpentState.over", 30, "the replay to end")
    notes = game.state("over.notes")
    check(game.state("over.status") == 0 and "as recorded" in notes,
          "?replay=LASTGAME.TSR plays the last game again: " + notes)
    no_errors(page, "the replay")


@case("a game recorded natively plays the same in the page")
def native_replay(run):
    page, game = run.page, run.game
    # A game recorded natively, in virtual time, plays the same in the page:
    # loaded with Load files, it is watched at once, to the same end.
    build = run.build
    with tempfile.TemporaryDirectory() as d:
        for n in sorted(os.listdir(os.path.join(build, "gamedata"))):
            if n.startswith("LEVEL") and n.endswith(".LVL"):
                with open(os.path.join(build, "gamedata", n), "rb") as f, \
                        open(os.path.join(d, n), "wb") as g:
                    g.write(f.read())
        made = subprocess.run([os.path.join(build, "tests", "record_game"), "NATIVE.TSR", "1"],
                              cwd=d, capture_output=True, text=True)
        if check(made.returncode == 0, "a native game is recorded: " + made.stdout + made.stderr):
            page.eval("window.beforeRestart = true")
            load_files(page, [os.path.join(d, "NATIVE.TSR")])
            game.wait_restart()
            game.wait_text("Level: 1")
            for _ in range(4):  # = as +: twice as fast each time, to 16 times
                page.key("Equal", "=", "=", 187)
            page.wait_for("serpentState.over", 60, "the native replay to end")
            notes = game.state("over.notes")
            check(game.state("over.status") == 0 and "as recorded" in notes,
                  "a replay made natively plays the same in the page: " + notes)
    no_errors(page, "the native replay")


@case("the entry in a new tab and after a reload; a gamepad's A button")
def entry_kept(run):
    site = run.site
    page, game = run.page, run.game
    # The entry after the tab was closed, in a new one.
    run.close_page(page)
    page = run.new_page()
    game = Game(page)
    game.open(site.url, "?music=off")
    game.wait_text("[N]ew Game")
    game.char("h")
    t = game.wait_text("HIGHsCore")
    check("KV!" in t and "Tester" in t, "the entry is still there in a new tab")
    game.char(" ")
    game.wait_text("[N]ew Game")
    page.eval("window.beforeRestart = 1")
    page.call("Page.reload")
    game.wait_restart()
    game.wait_text("[N]ew Game")
    game.char("h")
    t = game.wait_text("HIGHsCore")
    check("KV!" in t and "Tester" in t, "and after a reload")
    # A gamepad (the standard layout) whose A button stands for Space.
    install_pad(page)
    page.eval("testPad.buttons[0].pressed = true")
    game.wait_text("[N]ew Game")
    page.eval("testPad.buttons[0].pressed = false")
    check(True, "a gamepad's A button is Space")
    run.page, run.game = page, game


@case("the picture: a whole zoom, or the 4:3 shape")
def picture_shape(run):
    page = run.page
    # The picture: a whole zoom of 720x400, or of the 4:3 shape.
    def placed():
        return page.eval("(function(){const s=document.getElementById('screen').style;"
                         "return [parseInt(s.width), parseInt(s.height)];})()")
    w, h = placed()
    check(w % 720 == 0 and h == w * 400 // 720, f"the picture is a whole zoom ({w}x{h})")
    page.eval("document.getElementById('aspect').click()")
    w43, h43 = placed()
    check(abs(w43 * 3 - h43 * 4) <= 4 and h43 > h, f"4:3: the monitor's shape ({w43}x{h43})")
    page.eval("document.getElementById('aspect').click()")


@case("silent: the menu's band moves, dot for dot the native picture")
def silent_band(run):
    page, game = run.page, run.game
    # Silent: the menu's band moves.
    # (It swings up and down, so a look may find a place seen before, but
    # never the place of the look before: a swing takes about 2.6 s.)
    seen = []
    for _ in range(10):
        page.pump(0.15)
        seen.append(game.frame()[4004:4004 + 1200])
    moved = sum(1 for a, b in zip(seen, seen[1:]) if a != b)
    empty = sum(1 for c in seen if not any(c))
    if moved < 9 or empty:
        print(f"     the band moved between {moved} of 9 looks 0.15 s apart;"
              f" {empty} looks found no band")
    check(moved == 9 and not empty, "?music=off: the band on the menu moves")
    check(game.state("audio.blocks") == 0, "?music=off: the card plays nothing")
    dots, frame = canvas_and_frame(game)
    check(any(frame[4004:4004 + 1200]) and dots == render_native(run.probe, frame),
          "the band's colour 0 per scan line, dot for dot the native renderer's")


@case("a loaded damaged level shows its box; a loaded module plays")
def loaded_files(run):
    site = run.site
    page, game = run.page, run.game
    # A damaged level loaded into the game directory shows the game's box.
    with tempfile.TemporaryDirectory() as d:
        bad = os.path.join(d, "LEVEL000.LVL")
        with open(bad, "wb") as f:
            f.write(bytes(1200))
        # And a module of the player's own (the bundled song by another name).
        other = os.path.join(d, "other.mod")
        with open(other, "wb") as f:
            f.write(page.bytes_of("FS.readFile('/game/SERPENT.MOD')"))
        doc = page.call("DOM.getDocument")
        node = page.call("DOM.querySelector", nodeId=doc["root"]["nodeId"], selector="#load")
        page.eval("window.beforeRestart = 1")
        page.call("DOM.setFileInputFiles", nodeId=node["nodeId"], files=[bad, other])
        game.wait_restart()
    game.wait_text("[N]ew Game")
    game.char("n")
    t = game.wait_text("is damaged")
    check("LEVEL000.LVL is damaged: 1200 bytes, 3642 expected" in t,
          "a loaded damaged level shows its box")
    no_errors(page, "damaged level")

    # The loaded module, chosen in the address.
    game.open(site.url, "?module=OTHER.MOD")
    game.wait_text("[N]ew Game")
    page.pump(0.3)
    check(game.state("audio.blocks") > 0, "?module=OTHER.MOD plays the loaded module")


@case("a missing module or replay says so")
def missing_files(run):
    site = run.site
    page, game = run.page, run.game
    # A module that is not there: the game's own message, on the page.
    game.open(site.url, "?module=NOSUCH.MOD")
    page.wait_for("serpentState.over", 10, "the game to end")
    check(game.state("over.status") == 1, "a missing module ends the game with status 1")
    notes = game.state("over.notes")
    check("Cannot load the module 'NOSUCH.MOD'" in notes, "a missing module says so: " + notes)
    page.console.clear()

    page.navigate(site.url + "?music=off&replay=NOSUCH.TSR")
    page.wait_for("window.serpentState && serpentState.over", 10, "the game to end")
    notes = game.state("over.notes")
    check(game.state("over.status") == 1 and "NOSUCH.TSR cannot be played" in notes,
          "a missing replay says so: " + notes)
    page.console.clear()


@case("reset: the bundled game with an empty table")
def reset(run):
    site = run.site
    page, game = run.page, run.game
    # Back to the bundled game: the table is empty again.
    game.open(site.url, "?music=off")
    game.wait_text("[N]ew Game")
    page.eval("window.beforeRestart = 1; document.getElementById('reset').click()")
    game.wait_restart()
    game.wait_text("[N]ew Game")
    game.char("h")
    t = game.wait_text("HIGHsCore")
    check("Tester" not in t, "reset: the bundled game with an empty table")
    game.char(" ")
    game.wait_text("[N]ew Game")


@case("a storage that fails is told; the touch pad and a gamepad's stick steer")
def failed_storage(run):
    page, game = run.page, run.game
    # A storage that fails: the game goes on, the page says so.
    page.eval("IDBObjectStore.prototype.put = function () {"
              " throw new DOMException('the test refuses', 'UnknownError'); }")
    # This game is played on the touch pad, which a touch shows.
    page.call("Emulation.setTouchEmulationEnabled", enabled=True)
    page.call("Emulation.setEmitTouchEventsForMouse", enabled=True)
    touch_at = page.eval("(function(){const r=document.getElementById('screen')"
                         ".getBoundingClientRect();return [r.x+10,r.y+10];})()")
    for kind, points in (("touchStart", [dict(x=touch_at[0], y=touch_at[1])]), ("touchEnd", [])):
        page.call("Input.dispatchTouchEvent", type=kind, touchPoints=points)
    check(page.eval("!document.getElementById('touchpad').hidden"), "a touch shows the touch pad")
    game.char("n")
    game.wait_text("Wenn Sie bereit sind")
    page.click("#touchpad [data-code=Space]")
    page.pump(0.3)
    steers(game, lambda: page.click("#touchpad [data-code=ArrowDown]"), "down", "the touch pad")
    install_pad(page)
    steers(game, lambda: page.eval("testPad.axes[0] = -0.9"), "left", "a gamepad's stick")
    page.eval("testPad.axes[0] = 0")
    page.click("#touchpad [data-code=Escape]")
    game.wait_text("Hauptmen")
    game.char("j")
    game.wait_text("HIGHsCore")
    for c in "ABCNobody":
        game.char(c)
    game.named("Enter")
    game.wait_text("Nobody")
    page.wait_for("serpentState.syncErrors.length > 0", 5, "the failed sync")
    status = page.eval("document.getElementById('status').textContent")
    check("could not be stored" in status and "the test refuses" in status,
          "a failed sync is reported on the page")
    game.char(" ")
    game.wait_text("[N]ew Game")


@case("a phone: the touch pad from the start, the picture in its width")
def on_a_phone(run):
    site = run.site
    page = run.page
    # A phone: a narrow screen that is touched, the pad there from the start.
    phone = run.new_page()
    phone.call("Emulation.setDeviceMetricsOverride", width=412, height=860,
               deviceScaleFactor=2, mobile=True)
    phone.call("Emulation.setTouchEmulationEnabled", enabled=True)
    on_phone = Game(phone)
    on_phone.open(site.url, "?music=off")
    on_phone.wait_text("[N]ew Game")
    check(phone.eval("!document.getElementById('touchpad').hidden"), "a phone shows the touch pad")
    w = phone.eval("parseInt(document.getElementById('screen').style.width)")
    check(0 < w <= 412, f"the picture fits the phone's width ({w})")
    no_errors(phone, "phone")
    run.close_page(phone)
    page.call("Page.bringToFront")


@case("the languages: the browser's, ?lang= and the switch; the hint and the pause")
def languages(run):
    site = run.site
    page = run.page
    # The languages: the browser's first one, unless ?lang= or the page's
    # switch says otherwise; the switch starts the game afresh in its language.
    check(page.eval("navigator.languages[0]").startswith("de"), "the test's browser speaks German")
    check(page.eval("document.getElementById('lang').value") == "de", "German for a German browser")
    english = run.new_page()
    english.call("Emulation.setUserAgentOverride", userAgent=english.eval("navigator.userAgent"),
                 acceptLanguage="en-US,en")
    in_english = Game(english)
    in_english.open(site.url, "?music=off")
    in_english.wait_text("[N]ew Game")
    check(english.eval("document.getElementById('lang').value") == "en",
          "English for an English browser")
    in_english.char("n")
    in_english.wait_text("When you are ready, please press <SPACE>!")
    in_english.char(" ")
    in_english.wait_text("Score: 0")
    # The hint under the picture; a page left in sight without the focus
    # (another window clicked) pauses with the game's own pause box.
    english.wait_for("document.getElementById('hint').textContent.includes('p: pause, F1: help')",
                     5, "the hint of play")
    english.eval("document.hasFocus = function () { return false; };"
                 "window.dispatchEvent(new Event('blur'))")
    in_english.wait_text("PAUSE!!! Go on with <SPACE>!")
    english.wait_for("document.getElementById('hint').textContent === 'Space: go on'", 5,
                     "the hint of the pause box")
    in_english.char(" ")
    in_english.p.pump(0.3)
    in_english.named("Escape")
    in_english.wait_text("Really go back to the main menu? (Y/N)")
    in_english.char("n")
    in_english.p.pump(0.3)
    check("Really go back" not in in_english.text(), "N answers the English question")
    english.eval("window.beforeRestart = true; (function () {"
                 "const l = document.getElementById('lang'); l.value = 'de';"
                 "l.dispatchEvent(new Event('change')); })()")
    in_english.wait_restart()
    check("lang=de" in english.eval("location.search"), "the switch puts the language in the address")
    in_english.wait_text("[N]ew Game")
    in_english.char("n")
    in_english.wait_text("Wenn Sie bereit sind")
    no_errors(english, "languages")
    run.close_page(english)
    on_query = Game(page)
    on_query.open(site.url, "?music=off&lang=en")
    on_query.wait_text("[N]ew Game")
    on_query.char("n")
    on_query.wait_text("When you are ready")
    on_query.char(" ")
    on_query.named("Escape")
    on_query.wait_text("(Y/N)")
    on_query.char("y")
    on_query.wait_text("HIGH SCORES")
    for c in "ABCEnglish":
        on_query.char(c)
    on_query.named("Enter")
    on_query.wait_text("English")
    on_query.char(" ")
    on_query.wait_text("[N]ew Game")


@case("quit: the farewell, status 0, a control to play again")
def quit_game(run):
    page, game = run.page, run.game
    # Quit: the farewell, then a control to play again.
    game.char("q")
    farewell = False
    deadline = time.monotonic() + 10
    while not page.eval("serpentState.over") and time.monotonic() < deadline:
        farewell = farewell or game.frame()[:4000:2].count(0xB0) > 1500
        page.pump(0.05)
    check(farewell, "Quit shows the farewell screen")
    page.wait_for("serpentState.over", 10, "the game to end")
    check(game.state("over.status") == 0, "Quit ends the game with status 0")
    check(page.eval("!document.getElementById('over').hidden"), "a control to play again")
    no_errors(page, "reset and quit")
    run.close_page(page)


# ---- Faults: two tabs, a full storage, a reload, addresses, loaded files ----

def play_and_enter(game, sign_name):
    """A game left at once, and the entry typed into the table; waits until
    the table shows it."""
    game.char("n")
    game.wait_text("Wenn Sie bereit sind")
    game.char(" ")
    game.p.pump(0.3)
    game.named("Escape")
    game.wait_text("Hauptmen")
    game.char("j")
    game.wait_text("HIGHsCore")
    for c in sign_name:
        game.char(c)
    game.named("Enter")


def shows(game, texts, timeout=5):
    """Whether the screen comes to show every one of `texts` in time."""
    deadline = time.monotonic() + timeout
    while not all(x in game.text() for x in texts):
        if time.monotonic() > deadline:
            return False
        game.p.pump(0.02)
    return True


def table_text(game):
    game.char("h")
    t = game.wait_text("HIGHsCore")
    game.char(" ")
    game.wait_text("[N]ew Game")
    return t


def stored_names(page):
    """The names of the records in the page's storage."""
    return page.call("Runtime.evaluate", awaitPromise=True, returnByValue=True, expression="""
        new Promise(function (resolve) {
            const r = indexedDB.open('serpent-game');
            r.onsuccess = function () {
                const k = r.result.transaction('files').objectStore('files').getAllKeys();
                k.onsuccess = function () { r.result.close(); resolve(k.result); };
            }; })""")["result"]["value"]


def load_files(page, paths):
    doc = page.call("DOM.getDocument")
    node = page.call("DOM.querySelector", nodeId=doc["root"]["nodeId"], selector="#load")
    page.call("DOM.setFileInputFiles", nodeId=node["nodeId"], files=paths)


def status_line(page):
    return page.eval("document.getElementById('status').textContent")


def fresh_storage(browser, site):
    """The origin's storage emptied, through a tab of its own."""
    page = browser.new_page()
    page.navigate(site.url + "?music=off")
    page.wait_for("window.serpentState && serpentState.running", 20, "the game to start")
    page.call("Runtime.evaluate", awaitPromise=True, expression="""
        new Promise(function (resolve) {
            const r = indexedDB.open('serpent-game');
            r.onsuccess = function () {
                const tx = r.result.transaction('files', 'readwrite');
                tx.objectStore('files').clear();
                tx.oncomplete = function () { r.result.close(); resolve(1); };
            }; })""")
    browser.close_page(page)


@case("two tabs keep each other's entries and loaded files")
def two_tabs(run):
    browser, site = run.browser, run.site
    fresh_storage(browser, site)

    # Two tabs: A saves, then B, which was open before A saved; A loaded a
    # module before. A fresh tab finds both entries and the module.
    pa, pb = run.new_page(), run.new_page()
    a, b = Game(pa), Game(pb)
    a.open(site.url, "?music=off")
    a.wait_text("[N]ew Game")
    b.open(site.url, "?music=off")
    b.wait_text("[N]ew Game")
    pa.call("Page.bringToFront")
    with tempfile.TemporaryDirectory() as d:
        mine = os.path.join(d, "mine.mod")
        with open(mine, "wb") as f:
            f.write(pa.bytes_of("FS.readFile('/game/SERPENT.MOD')"))
        pa.eval("window.beforeRestart = 1")
        load_files(pa, [mine])
        a.wait_restart()
    a.wait_text("[N]ew Game")
    play_and_enter(a, "AAAAlpha")
    a.wait_text("Alpha")
    pb.call("Page.bringToFront")
    play_and_enter(b, "BBBBravo")
    check(shows(b, ["Bravo", "Alpha"]), "a second tab's save keeps the first tab's entry")
    pc_ = run.new_page()
    c = Game(pc_)
    c.open(site.url, "?music=off")
    c.wait_text("[N]ew Game")
    t = table_text(c)
    check("Alpha" in t and "Bravo" in t, "a fresh tab has both tabs' entries")
    check(pc_.eval("FS.analyzePath('/game/MINE.MOD').exists"),
          "a fresh tab has the module the first tab loaded")
    # And A's next save, which takes the stored table, keeps Bravo too.
    pa.call("Page.bringToFront")
    a.char(" ")
    a.wait_text("[N]ew Game")
    play_and_enter(a, "CCCCharlie")
    check(shows(a, ["Charlie", "Alpha", "Bravo"]),
          "the first tab's next save keeps the second tab's entry")
    for p in (pa, pb, pc_):
        no_errors(p, "two tabs")
        run.close_page(p)


@case("a hidden tab holds its game and its sound")
def hidden_tab(run):
    site = run.site
    # A hidden tab (another one in front) holds its game and its sound; shown
    # again, it goes on where it was.
    page = run.new_page()
    game = Game(page)
    game.open(site.url)
    game.wait_text("[N]ew Game")
    page.click("#screen")
    page.wait_for("serpentState.audio.context === 'running' && serpentState.audio.played > 0",
                  10, "the sound to start")
    game.char("n")
    game.wait_text("Wenn Sie bereit sind")
    game.char(" ")
    page.pump(0.5)
    other = run.new_page()
    other.call("Page.bringToFront")
    page.wait_for("serpentState.hidden", 5, "the page to be hidden")
    page.pump(0.3)
    before, blocks = game.frame(), game.state("audio.blocks")
    page.pump(4)
    check(game.frame() == before, "a hidden tab's game is held: nothing moves")
    check(game.state("audio.blocks") == blocks and game.state("audio.context") == "suspended",
          "a hidden tab's sound stops")
    page.call("Page.bringToFront")
    page.wait_for("!serpentState.hidden", 5, "the page to be shown")
    page.pump(0.6)
    moved = new_cells(before, game.frame())
    check(2 <= len(moved) <= 8 and "Wenn Sie bereit sind" not in game.text(),
          f"shown again, the game goes on where it was (new cells {sorted(moved)})")
    page.wait_for("serpentState.audio.context === 'running'", 5, "the sound to start again")
    played = game.state("audio.played")
    page.pump(1)
    check(game.state("audio.played") > played + 5000, "and the sound plays again")
    run.close_page(other)
    no_errors(page, "hidden tab")
    run.close_page(page)


@case("a reload right after Enter keeps the entry; the storage holds the game's files alone")
def reloads(run):
    site = run.site
    # A reload right after Enter: the entry is there after it, and the
    # storage holds no file of another name.
    page = run.new_page()
    game = Game(page)
    game.open(site.url, "?music=off")
    game.wait_text("[N]ew Game")
    for delay in (0.03, 0.06, 0.1):
        name = f"Reload{int(delay * 1000)}"
        play_and_enter(game, "RRR" + name)
        time.sleep(delay)
        page.eval("window.beforeRestart = 1")
        page.call("Page.reload")
        game.wait_restart()
        game.wait_text("[N]ew Game")
        check(name in table_text(game), f"an entry is kept by a reload {delay * 1000:.0f} ms "
              "after Enter")
    # A temporary file an older page left in the storage goes at the next load.
    page.call("Runtime.evaluate", awaitPromise=True, expression="""
        new Promise(function (resolve) {
            const r = indexedDB.open('serpent-game');
            r.onsuccess = function () {
                const tx = r.result.transaction('files', 'readwrite');
                tx.objectStore('files').put(new Uint8Array(256), 'HIGHSCOR.DAT.tmp.a1b2c3');
                tx.oncomplete = function () { r.result.close(); resolve(1); };
            }; })""")
    page.eval("window.beforeRestart = 1")
    page.call("Page.reload")
    game.wait_restart()
    game.wait_text("[N]ew Game")
    page.pump(0.3)
    names = stored_names(page)
    check(all(re.match(r"^(LEVEL\d{3}\.LVL|[A-Z0-9_-]{1,8}\.MOD|HIGHSCOR\.DAT|[A-Z0-9_-]{1,16}\.TSR)$", n)
              for n in names) and "HIGHSCOR.DAT" in names,
          f"the storage holds the game's files alone ({names})")
    no_errors(page, "reloads")
    run.page, run.game = page, game


@case("an earlier page's storage is taken over once")
def earlier_storage(run):
    page, game = run.page, run.game
    # The game directory as an earlier page kept it, whole, in the database
    # "/game", with the newest table only under a temporary name, as a
    # reload cut its save short: taken over once, the table recovered, the
    # old database gone.
    page.call("Runtime.evaluate", awaitPromise=True, expression="""
        new Promise(function (resolve) {
            const table = FS.readFile('/game/HIGHSCOR.DAT');
            const old = indexedDB.open('/game', 21);
            old.onupgradeneeded = function () { old.result.createObjectStore('FILE_DATA'); };
            old.onsuccess = function () {
                const tx = old.result.transaction('FILE_DATA', 'readwrite');
                const s = tx.objectStore('FILE_DATA');
                s.put({ timestamp: new Date(1000), mode: 16877 }, '/game');
                s.put({ timestamp: new Date(1000), mode: 33206, contents: new Uint8Array(256) },
                      '/game/HIGHSCOR.DAT');
                s.put({ timestamp: new Date(2000), mode: 33206, contents: table },
                      '/game/HIGHSCOR.DAT.tmp.Ab12Cd');
                tx.oncomplete = function () {
                    old.result.close();
                    const r = indexedDB.open('serpent-game');
                    r.onsuccess = function () {
                        const t2 = r.result.transaction('files', 'readwrite');
                        t2.objectStore('files').clear();
                        t2.oncomplete = function () { r.result.close(); resolve(1); };
                    };
                };
            }; })""")
    page.eval("window.beforeRestart = 1")
    page.call("Page.reload")
    game.wait_restart()
    game.wait_text("[N]ew Game")
    check("Reload30" in table_text(game), "an earlier page's table is taken over from its "
          "temporary file")
    page.pump(0.3)
    gone = page.call("Runtime.evaluate", awaitPromise=True, returnByValue=True, expression=
                     "indexedDB.databases().then(function (l) { return !l.some(function (d) {"
                     " return d.name === '/game'; }); })")["result"]["value"]
    names = stored_names(page)
    check(gone and "HIGHSCOR.DAT" in names and not any(".tmp" in n for n in names),
          f"and the earlier database is gone ({names})")


@case("a full storage: the save and a load are told, the game goes on")
def full_storage(run):
    site = run.site
    page, game = run.page, run.game
    # A full storage, which refuses a write with QuotaExceededError, or never
    # answers it (as a full quota may leave it): the save and a loaded file
    # say so under the picture within the page's time limit, and the game
    # goes on. (DevTools' Storage.overrideQuotaForOrigin does not make this
    # Chromium refuse a write: both are played by the page's IndexedDB.)
    refusals = {
        "refuses": "IDBObjectStore.prototype.put = function () {"
                   " throw new DOMException('the quota is used up', 'QuotaExceededError'); }",
        "never answers": "(function () { const real = IDBDatabase.prototype.transaction;"
                         " IDBDatabase.prototype.transaction = function (names, mode) {"
                         " if (mode !== 'readwrite') return real.apply(this, arguments);"
                         " return { objectStore: function () { return { put: function () {"
                         " return {}; }, add: function () { return {}; }, clear: function () {},"
                         " delete: function () {} }; }, commit: function () {} }; }; })()",
    }
    for how, js in refusals.items():
        game.open(site.url, "?music=off")
        game.wait_text("[N]ew Game")
        page.eval(js)
        play_and_enter(game, "QQQQuota")
        game.wait_text("Quota", 10)
        page.wait_for("document.getElementById('status').textContent"
                      ".indexOf('could not be stored') >= 0", 10, "the failed store to be told")
        game.char(" ")
        game.wait_text("[N]ew Game", 10)
        check(True, f"a storage that {how}: the save is told, and the game goes on")
        with tempfile.TemporaryDirectory() as d:
            lvl = os.path.join(d, "LEVEL007.LVL")
            with open(lvl, "wb") as f:
                f.write(bytes(3642))
            page.eval("window.beforeRestart = 1")
            load_files(page, [lvl])
            page.wait_for("document.getElementById('status').textContent"
                          ".indexOf('could not store') >= 0", 10, "the refused load to be told")
        page.pump(1)
        check(page.eval("window.beforeRestart === 1"),
              f"a storage that {how}: a load it refuses does not claim a restart")
        game.char("h")
        game.wait_text("HIGHsCore")
        game.char(" ")
        game.wait_text("[N]ew Game")
        page.console.clear()
        page.exceptions.clear()


@case("addresses that name no file of the game directory are refused")
def refused_addresses(run):
    site = run.site
    page, game = run.page, run.game
    # Addresses that name no plain file of the game directory are refused
    # with the page's message; Play again goes back to the bundled song.
    for module in ("/dev/tty", "/dev/stdin", "../bundle/SERPENT.MOD", "/dev/urandom",
                   "M" * 5000):
        page.dialogs.clear()
        page.navigate(site.url + "?module=" + module)
        page.wait_for("window.serpentState && serpentState.over", 10, "the game to end")
        notes = game.state("over.notes")
        check(game.state("over.status") == 1 and "only the name of a file" in notes,
              f"?module={module[:20]} is refused: {notes[:120]}")
        wide = page.eval("document.documentElement.scrollWidth > window.innerWidth")
        check(not wide, f"?module={module[:20]}: no horizontal scroll bar")
        check(not page.dialogs, f"?module={module[:20]}: no prompt ({page.dialogs[:1]})")
    page.eval("window.beforeRestart = 1")
    page.click("#again")
    game.wait_restart()
    check("module=" not in page.eval("location.search"), "Play again leaves the failed module")
    no_errors(page, "?module")


@case("loaded files: names the game cannot hold, a file too large")
def refused_loads(run):
    page, game = run.page, run.game
    # Loaded files: names the game cannot hold are refused, not renamed,
    # beside one that is taken; a file larger than any of the game's is
    # refused without reading it.
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for n in ("stra\u00dfe.mod", "\ufb00.mod", "LEVEL009.LVL"):
            paths.append(os.path.join(d, n))
            with open(paths[-1], "wb") as f:
                f.write(bytes(3642))
        page.eval("window.beforeRestart = 1")
        load_files(page, paths)
        page.wait_for("document.getElementById('status').textContent.indexOf('Loaded') >= 0", 10)
        said = status_line(page)
        check("stra\u00dfe.mod" in said and "\ufb00.mod" in said and "LEVEL009.LVL" in said,
              "the refused names are told beside the loaded one: " + said)
        game.wait_restart()
        check("stra\u00dfe.mod" in status_line(page) and "LEVEL009.LVL" in status_line(page),
              "and are still told once the game has started afresh: " + status_line(page))
        check(not page.eval("FS.analyzePath('/game/STRASSE.MOD').exists || "
                            "FS.analyzePath('/game/FF.MOD').exists"), "no name is folded")
        huge = os.path.join(d, "HUGE.MOD")
        with open(huge, "wb") as f:
            f.truncate(2500 * 1024 * 1024)
        load_files(page, [huge])
        page.wait_for("document.getElementById('status').textContent"
                      ".indexOf('Larger than') >= 0", 10, "the large file to be refused")
        check("HUGE.MOD" in status_line(page), "a 2.5 GB file is refused: " + status_line(page))
    no_errors(page, "loaded files")
    run.close_page(page)


# ---- Figures ----------------------------------------------------------------

def cpu_seconds(pid):
    """utime + stime of `pid` and all its descendants."""
    ticks = os.sysconf("SC_CLK_TCK")
    children = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open(f"/proc/{d}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append((int(d), fields))
            except OSError:
                pass
    total, todo = 0.0, [pid]
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
        total += (int(fields[11]) + int(fields[12])) / ticks
    while todo:
        for child, fields in children.get(todo.pop(), []):
            total += (int(fields[11]) + int(fields[12])) / ticks
            todo.append(child)
    return total


def cpu_share(browser, page, seconds):
    page.pump(1)
    c0, t0 = cpu_seconds(browser.proc.pid), time.monotonic()
    page.pump(seconds)
    return 100 * (cpu_seconds(browser.proc.pid) - c0) / (time.monotonic() - t0)


def figures(browser, site):
    page = browser.new_page()
    game = Game(page)
    page.call("Network.setCacheDisabled", cacheDisabled=True)
    times, sizes = [], []
    for _ in range(5):
        page.navigate(site.url + "?music=off")
        page.wait_for("window.serpentState && serpentState.running", 20)
        game.wait_text("[N]ew Game")
        times.append(page.eval("performance.now()"))
        page.pump(0.3)
        sizes.append(sum(page.received.values()))
    print(f"transfer: {max(sizes)} bytes ({max(sizes) / 1e6:.2f} MB)")
    times.sort()
    print(f"time to the menu: median {times[2]:.0f} ms, worst {times[-1]:.0f} ms (of 5)")
    print(f"CPU, menu, silent: {cpu_share(browser, page, 10):.1f} %")
    game.char("h")
    game.wait_text("HIGHsCore")
    print(f"CPU, high-score table (a still screen), silent: {cpu_share(browser, page, 10):.1f} %")
    game.char(" ")
    game.wait_text("[N]ew Game")
    game.char("n")
    game.wait_text("Wenn Sie bereit sind")
    game.char(" ")
    print(f"CPU, play, silent: {cpu_share(browser, page, 10):.1f} %")
    game.open(site.url)
    game.wait_text("[N]ew Game")
    page.click("#screen")
    page.wait_for("serpentState.audio.context === 'running'", 10)
    print(f"CPU, menu, music: {cpu_share(browser, page, 10):.1f} %")
    lat = [page.eval("serpentState.audio.latencyMs")]
    game.char("n")
    game.wait_text("Wenn Sie bereit sind")
    game.char(" ")
    u0 = page.eval("serpentState.audio.underruns")
    print(f"CPU, play, music: {cpu_share(browser, page, 10):.1f} %")
    lat.append(page.eval("serpentState.audio.latencyMs"))
    print(f"audio latency: {lat[0]:.1f} / {lat[1]:.1f} ms (menu / play); underruns in 11 s of"
          f" play: {page.eval('serpentState.audio.underruns') - u0}; samples dropped to catch"
          f" up: {page.eval('serpentState.audio.dropped')}")
    print("of which the context's own (base + output): "
          f"{page.eval('serpentState.audio.contextMs'):.1f} ms")
    page.close()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    site_dir, build = sys.argv[1], os.path.abspath(sys.argv[2])
    try:
        # A German-speaking browser gets the game's own texts.
        browser = cdp.Browser(languages="de-DE,de")
    except cdp.BrowserMissing as e:
        print(f"skipped: the browser tests need chromium: {e}")
        sys.exit(77)
    site = Site(site_dir)
    failed = []
    try:
        if "--figures" in sys.argv[3:]:
            figures(browser, site)
        else:
            failed = run_cases(Run(browser, site, build))
    finally:
        browser.close()
        site.close()
    if failed:
        print(f"{len(failed)} of {len(CASES)} cases failed:")
        for name in failed:
            print(f"    {name}")
        sys.exit(1)
    if "--figures" not in sys.argv[3:]:
        print(f"all {len(CASES)} cases passed")


if __name__ == "__main__":
    main()
