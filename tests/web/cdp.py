"""A small client of the Chrome DevTools protocol, for the page's tests:
starts Debian's chromium headless with a fresh profile, opens pages, runs
JavaScript in them, types keys, and collects console messages and errors.
"""
import base64
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.request

import websocket


class BrowserMissing(Exception):
    """Chromium is not installed or does not start here."""


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    def __init__(self, timeout=30, languages=None):
        exe = find_chromium()
        if not exe:
            raise BrowserMissing("chromium is not installed")
        self.profile = tempfile.mkdtemp(prefix="serpent-chromium-")
        args = [
            exe, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--no-default-browser-check", "--mute-audio",
            f"--user-data-dir={self.profile}", "--remote-debugging-port=0",
            "--window-size=1280,900", "about:blank",
        ]
        # The browser's languages, as its settings give them ("de-DE,de").
        if languages:
            args[-1:-1] = [f"--lang={languages.split(',')[0]}", f"--accept-lang={languages}"]
        # Chromium's sandbox refuses to run as root; anyone else keeps it.
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.log = open(os.path.join(self.profile, "browser.log"), "w+")
        self.proc = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + timeout
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.log.seek(0)
                tail = self.log.read()[-2000:]
                self.close()
                raise BrowserMissing("chromium did not start: " + tail.strip())
            time.sleep(0.05)
        time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.readline())

    def new_page(self):
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}/json/new?about:blank",
                                     method="PUT")
        with urllib.request.urlopen(req, timeout=10) as r:
            target = json.load(r)
        page = Page(target["webSocketDebuggerUrl"])
        page.target = target["id"]
        return page

    def close_page(self, page):
        """Closes the tab, as a person does."""
        page.close()
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/close/{page.target}",
                                    timeout=10) as r:
            r.read()

    def close(self):
        if getattr(self, "proc", None) and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if getattr(self, "log", None):
            self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    def __init__(self, ws_url):
        self.ws = websocket.create_connection(ws_url, timeout=30, suppress_origin=True)
        self.next_id = 0
        self.console = []     # (type, text)
        self.exceptions = []  # texts
        self.dialogs = []     # the messages of dialogs the page opened (each dismissed)
        self.requests = {}    # request id -> url
        self.received = {}    # url -> bytes on the wire
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.call(domain + ".enable")

    def _event(self, msg):
        method, p = msg.get("method"), msg.get("params", {})
        if method == "Runtime.consoleAPICalled":
            text = " ".join(str(a.get("value", a.get("description", ""))) for a in p["args"])
            self.console.append((p["type"], text))
        elif method == "Runtime.exceptionThrown":
            d = p["exceptionDetails"]
            self.exceptions.append(d.get("exception", {}).get("description", d.get("text")))
        elif method == "Log.entryAdded":
            e = p["entry"]
            self.console.append((e["level"], e.get("text", "") + " " + e.get("url", "")))
        elif method == "Page.javascriptDialogOpening":
            self.dialogs.append(p.get("message", ""))
            self.next_id += 1
            self.ws.send(json.dumps({"id": self.next_id, "method": "Page.handleJavaScriptDialog",
                                     "params": {"accept": False}}))
        elif method == "Network.requestWillBeSent":
            self.requests[p["requestId"]] = p["request"]["url"]
        elif method == "Network.loadingFinished":
            url = self.requests.get(p["requestId"])
            if url:
                self.received[url] = p["encodedDataLength"]

    def call(self, method, **params):
        self.next_id += 1
        my_id = self.next_id
        self.ws.send(json.dumps({"id": my_id, "method": method, "params": params}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("id") == my_id:
                if "error" in msg:
                    raise RuntimeError(f"{method}: {msg['error']}")
                return msg.get("result", {})
            self._event(msg)

    def pump(self, seconds):
        """Takes in the events of `seconds` seconds."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            self.ws.settimeout(left)
            try:
                self._event(json.loads(self.ws.recv()))
            except websocket.WebSocketTimeoutException:
                return
            finally:
                self.ws.settimeout(30)

    def eval(self, expression, await_promise=False):
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                      awaitPromise=await_promise)
        if "exceptionDetails" in r:
            raise RuntimeError(f"{expression[:60]}: {r['exceptionDetails']}")
        return r["result"].get("value")

    def navigate(self, url):
        self.requests.clear()
        self.received.clear()
        self.call("Page.navigate", url=url)

    def wait_for(self, expression, timeout=10, what=None):
        deadline = time.monotonic() + timeout
        while True:
            try:
                v = self.eval(expression)
            except RuntimeError as e:
                # A page that is being replaced answers nothing yet.
                if "navigated or closed" not in str(e) and "context" not in str(e):
                    raise
                v = None
            if v:
                return v
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what or expression}")
            self.pump(0.02)

    def key(self, code, key, text=None, vk=0, modifiers=0):
        """One key press and release, as a person's keyboard sends them."""
        down = dict(type="keyDown" if text else "rawKeyDown", code=code, key=key,
                    windowsVirtualKeyCode=vk, nativeVirtualKeyCode=vk, modifiers=modifiers)
        if text:
            down["text"] = text
            down["unmodifiedText"] = text
        self.call("Input.dispatchKeyEvent", **down)
        self.call("Input.dispatchKeyEvent", type="keyUp", code=code, key=key,
                  windowsVirtualKeyCode=vk, nativeVirtualKeyCode=vk, modifiers=modifiers)

    def click(self, selector):
        """A click of the mouse in the middle of the element."""
        box = self.eval(f"(function(){{const r=document.querySelector('{selector}')"
                        ".getBoundingClientRect();return [r.x+r.width/2,r.y+r.height/2];})()")
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left",
                      clickCount=1)

    def bytes_of(self, expression):
        """A Uint8Array the page makes, as bytes."""
        b64 = self.eval(f"(function(){{const a={expression};let s='';"
                        "for(let i=0;i<a.length;i+=8192)"
                        "s+=String.fromCharCode.apply(null,a.subarray(i,i+8192));"
                        "return btoa(s);})()")
        return base64.b64decode(b64)

    def close(self):
        self.ws.close()
