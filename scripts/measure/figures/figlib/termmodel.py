"""A small terminal model: enough of a terminal to know which character
each cell of the screen shows after the bytes a program wrote."""

import codecs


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
