"""What the browser tests share: their checks, and one tab with the game in
it as they drive it (the text screen read back from the program, and keys
as a US keyboard sends them)."""
import time

# The checks that failed (in the browser test, those of the case that runs).
failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)
    return cond


class PageGame:
    def __init__(self, page):
        self.p = page

    def frame(self):
        return self.p.bytes_of(
            "(function(){const s=Module._malloc(4);const p=Module._serpent_frame_dump(s);"
            "const n=Module.HEAP32[s>>2];Module._free(s);return Module.HEAPU8.slice(p,p+n);})()")

    def text(self):
        page = self.frame()[:4000]
        rows = []
        for r in range(25):
            cells = page[r * 160:(r + 1) * 160:2]
            rows.append("".join(chr(c) if 32 <= c < 127 else " " for c in cells))
        return "\n".join(rows)

    def wait_text(self, s, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            t = self.text()
            if s in t:
                return t
            if time.monotonic() > deadline:
                raise AssertionError(f"no '{s}' on the screen:\n{t}")
            self.p.pump(0.02)

    def state(self, path):
        return self.p.eval("serpentState." + path)

    def char(self, c):
        if c == " ":
            self.p.key("Space", " ", " ", 32)
        elif c.isalpha():
            mods = 8 if c.isupper() else 0
            self.p.key("Key" + c.upper(), c, c, ord(c.upper()), modifiers=mods)
        elif c.isdigit():
            self.p.key("Digit" + c, c, c, ord(c))
        elif c == "!":
            self.p.key("Digit1", "!", "!", ord("1"), modifiers=8)
        else:
            raise ValueError(c)

    def named(self, name):
        vk = {"Escape": 27, "Enter": 13, "ArrowUp": 38, "ArrowDown": 40, "ArrowLeft": 37,
              "ArrowRight": 39, "F1": 112, "ShiftLeft": 16}[name]
        key = {"ShiftLeft": "Shift"}.get(name, name)
        text = {"Enter": "\r", "Escape": None}.get(name)
        self.p.key(name, key, text, vk)
