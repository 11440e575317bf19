#!/usr/bin/env python3
"""The game's page and the leaderboard in a real browser: Debian's chromium,
headless, through the DevTools protocol, against serpent-server on
127.0.0.1 with a fresh SQLite database and the built site.

usage: board_test.py SITE SERVER LEVELS

SITE is build-web/site, SERVER the native serpent-server, LEVELS the
bundled level files (build/gamedata). A short game is played in the page
and entered in the table; the page offers it to the server that served it,
sends it, and shows the rank the server found. The leaderboard page lists
it, and its watch link plays the game again on the page, to the end it had.
A page served by anything else offers nothing and sends nothing. Exits 77,
with a line saying so, when chromium is missing or does not start.
"""
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from page_game import PageGame, check, failures  # noqa: E402


class Server:
    """serpent-server on a free port of 127.0.0.1, its database in a
    directory of its own, for the test's lifetime."""

    def __init__(self, program, site, levels):
        self.tmp = tempfile.mkdtemp(prefix="serpent-board-")
        port_file = os.path.join(self.tmp, "port")
        self.log = open(os.path.join(self.tmp, "server.log"), "w+")
        self.proc = subprocess.Popen(
            [program, "--listen", "127.0.0.1:0", "--port-file", port_file,
             "--db", "sqlite:" + os.path.join(self.tmp, "board.db"), "--site", site,
             "--levels", levels, "--workers", "2"],
            stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while not os.path.exists(port_file):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.log.seek(0)
                raise RuntimeError("serpent-server did not start: " + self.log.read()[-2000:])
            time.sleep(0.025)
        with open(port_file) as f:
            self.url = f"http://127.0.0.1:{int(f.read())}/"

    def requests(self, path):
        """How many requests for `path` the server's log has."""
        self.log.flush()
        with open(self.log.name) as f:
            return sum(1 for line in f if f" {path} " in line)

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        self.log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


class PlainSite:
    """The same site from a plain file server, which has no leaderboard."""

    def __init__(self, folder):
        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                              ".wasm": "application/wasm", ".js": "text/javascript"}
            asked = []

            def log_message(self, *args):
                Handler.asked.append(self.path)

        self.handler = Handler
        self.httpd = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Handler, directory=folder))
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()


class Game(PageGame):
    """One tab with the game in it."""

    def open(self, url):
        self.p.call("Page.bringToFront")  # a hidden tab holds its game
        self.p.navigate(url)
        self.p.wait_for("window.serpentState && serpentState.running", 30, "the game to start")

    def play_and_enter(self, sign_name):
        """A short game, steered twice and left, and its entry typed into the
        table."""
        self.wait_text("[N]ew Game")
        self.char("n")
        self.wait_text("Wenn Sie bereit sind")
        self.char(" ")
        self.p.pump(0.6)
        self.named("ArrowUp")
        self.p.pump(0.6)
        self.named("ArrowLeft")
        self.p.pump(0.6)
        self.named("Escape")
        self.wait_text("Hauptmen")
        self.char("j")
        self.wait_text("HIGHsCore")
        for c in sign_name:
            self.char(c)
        self.named("Enter")


def no_errors(page, what):
    errors = [t for (kind, t) in page.console if kind == "error"] + page.exceptions
    check(not errors, f"no console errors ({what})" + ("" if not errors else f": {errors[:3]}"))
    page.console.clear()
    page.exceptions.clear()


def run_tests(browser, server, plain):
    page = browser.new_page()
    game = Game(page)

    # Served by the leaderboard: a game in the table is offered to it.
    game.open(server.url + "?music=off")
    page.wait_for("serpentState.board.served !== null", 10, "the page to ask for a leaderboard")
    check(page.eval("serpentState.board.served") is True, "the page finds its leaderboard")
    game.play_and_enter("KV!Tester")
    game.wait_text("Tester")
    page.wait_for("!!serpentState.board.offered", 10, "the offer to send the game")
    check(page.eval("serpentState.board.offered.name") == "Tester"
          and page.eval("serpentState.board.offered.sign") == "KV!",
          "the offer is for the name and sign just typed")
    check(page.eval("!document.getElementById('submit').hidden && "
                    "!document.getElementById('submit-send').hidden"),
          "the offer shows under the picture")
    check(server.requests("/api/submissions") == 0, "nothing is sent before the player asks")
    page.click("#submit-send")
    page.wait_for("!!serpentState.board.result", 60, "the leaderboard's answer")
    result = page.eval("serpentState.board.result")
    shown = page.eval("document.getElementById('submit-text').textContent")
    check(result["status"] == 200 and result["answer"] == "accepted",
          f"the leaderboard accepts the game: {result}")
    check("Accepted" in shown and "rank 1 of all time" in shown and "1 this week" in shown,
          "the rank shows under the picture: " + shown)
    link = page.eval("document.getElementById('submit-board').href")
    check("/leaderboard?board=" in link and "&entry=" in link, "a link to the entry on the board")
    no_errors(page, "the game and its submission")

    # The leaderboard page lists it, with a link that watches it.
    page.navigate(link)
    page.wait_for("!!document.querySelector('#rows tr.me')", 10, "the board to show the entry")
    cells = page.eval("Array.from(document.querySelectorAll('#rows tr.me td'))"
                      ".map(function (td) { return td.textContent; })")
    check(cells[:4] == ["1", "KV!", "Tester", "1"], f"the board's row: {cells}")
    watch = page.eval("document.querySelector('#rows tr.me a.watch').href")
    entry = link.rsplit("=", 1)[1]
    check(watch == server.url + "?watch=" + entry, "the row's watch link: " + watch)
    with urllib.request.urlopen(server.url + "api/entries/" + entry, timeout=10) as r:
        stored = json.load(r)
    check(stored["name"] == "Tester" and stored["sign"] == "KV!", f"the stored entry: {stored}")
    no_errors(page, "the leaderboard page")

    # The watch link plays the game on the page, fetched from the server.
    page.click("#rows tr.me a.watch")
    page.wait_for("location.search.indexOf('watch=') >= 0 && window.serpentState && "
                  "serpentState.running", 30, "the page to start watching")
    game.wait_text("Level: 1", 20)
    page.wait_for("!!serpentState.over", 60, "the replay to end")
    notes = page.eval("serpentState.over.notes")
    check(page.eval("serpentState.over.status") == 0 and "as recorded" in notes,
          "the watch link plays the game again to its end: " + notes)
    check(page.eval("FS.readdir('/game').indexOf('GAME.TSR') < 0"),
          "the watched replay stays out of the game directory")
    no_errors(page, "watching")
    browser.close_page(page)

    # Served by a plain file server: no offer, nothing sent.
    page = browser.new_page()
    game = Game(page)
    game.open(plain.url + "?music=off")
    page.wait_for("serpentState.board.served !== null", 10, "the page to ask for a leaderboard")
    check(page.eval("serpentState.board.served") is False, "a plain server is no leaderboard")
    game.play_and_enter("ABCPlain")
    game.wait_text("Plain")
    page.pump(1.0)
    check(page.eval("document.getElementById('submit').hidden && !serpentState.board.offered"),
          "a page without a leaderboard offers nothing")
    check(not [p for p in plain.handler.asked if "/api/" in p],
          "and sends nothing, nor asks for the API: " +
          ", ".join(p for p in plain.handler.asked if "/api/" in p))
    no_errors(page, "the page without a leaderboard")
    browser.close_page(page)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    site, program, levels = sys.argv[1:]
    if not os.path.exists(os.path.join(site, "serpent.wasm")):
        print(f"skipped: no built site in {site}")
        sys.exit(77)
    try:
        browser = cdp.Browser(languages="de-DE,de")
    except cdp.BrowserMissing as e:
        print(f"skipped: the board test needs chromium: {e}")
        sys.exit(77)
    server = plain = None
    try:
        server = Server(program, site, levels)
        plain = PlainSite(site)
        run_tests(browser, server, plain)
    except Exception:
        if server:
            server.log.seek(0)
            print("server log (last lines):\n" + server.log.read()[-3000:])
        raise
    finally:
        browser.close()
        if server:
            server.close()
        if plain:
            plain.close()
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)
    print("board test passed")


if __name__ == "__main__":
    main()
