#!/usr/bin/env python3
"""The device path page in headless Chromium, checked as a reader uses it and against devpath.

Loads the built page (from file:// and over HTTP) and fills its box with every case of
tests/vectors/*.vec, comparing what the page shows with the vector and with what
`devpath` prints for the same input. Then uses the page as a reader does, through
Chromium's input pipeline (clicks, pointer moves, keys, pastes): pastes in the forms the
dump tools print them, the switches, the links, typing, errors and their marks, the
picture's highlight, contrast in light and dark, and the time a keystroke holds the page
with 2 MiB in the box. What is checked is what the reader sees: computed style and layout
boxes, not only the DOM's text. The same reader checks run on a table of broken copies
of the page, each of which must fail the check it names. Also measures the page's
weight and the time to its first result, and writes screenshots at 1280 and 390 px.

Chromium is driven over its DevTools protocol on a pipe (--remote-debugging-pipe), with
nothing but the standard library. Every step has a deadline; Chromium is killed when the
test ends, whether it passed, failed or timed out.

usage: page_test.py --site DIR --devpath EXE --vectors DIR --out DIR [--screenshots DIR]
"""
import argparse
import base64
import concurrent.futures
import fcntl
import functools
import glob
import gzip
import http.server
import io
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

END_OF_PATH = "7FFF0400"
FLAG_SETTINGS = [(False, False), (True, False), (False, True), (True, True)]
START_SECONDS = 30     # for Chromium to start and answer
STEP_SECONDS = 120     # for any one protocol command
LOAD_SECONDS = 30      # for the page to load its module and show a result

# A boot entry's path: a SATA disk's EFI system partition and the boot loader on it.
BOOT_PATH_TEXT = ("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/"
                  "HD(1,GPT,9B5C1F4E-0B6D-4C4A-9E0A-2F1D3C4B5A69,0x800,0x100000)/\\EFI\\BOOT\\BOOTX64.EFI")
# Its nodes in the picture, and the groups of bytes of its SATA and hard drive nodes, as
# the node layouts give them ([name, bytes]).
BOOT_PATH_KINDS = ["ACPI / ACPI", "hardware / PCI", "messaging / SATA", "media / hard drive", "media / file path",
                   "end / end of path"]
SATA_GROUPS = [["header: type, subtype, Length", "03 12 0A 00"], ["HBA port number", "00 00"],
               ["port multiplier port number", "FF FF"], ["logical unit number", "00 00"]]
HARD_DRIVE_GROUPS = [["header: type, subtype, Length", "04 01 2A 00"], ["partition number", "01 00 00 00"],
                     ["partition start", "00 08 00 00 00 00 00 00"], ["partition size", "00 00 10 00 00 00 00 00"],
                     ["partition signature", "4E 1F 5C 9B 6D 0B 4A 4C"]]
# The same path cut short: the hard drive node claims 42 bytes where 20 remain.
MALFORMED_HEX = ("02010C00D041030A00000000 01010600021F 03120A000000FFFF0000 "
                 "04012A00010000000008000000000000")


class Failure(Exception):
    """The test cannot go on; the message says why."""


# ---- Chromium over the DevTools pipe.

def find_chromium():
    for name in (os.environ.get("CHROMIUM", ""), "chromium", "chromium-browser"):
        if name and shutil.which(name):
            return shutil.which(name)
    raise Failure("Chromium is not installed: no 'chromium' on PATH (Debian package 'chromium', "
                  "which scripts/install-dependencies installs)")


class Chromium:
    """One headless Chromium with a fresh profile, spoken to over fds 3 and 4."""

    def __init__(self, executable, profile):
        self._stderr = tempfile.TemporaryFile()
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()
        # Chromium reads commands from fd 3 and writes answers to fd 4. The child's ends
        # are copied above 10 first, so that putting them on 3 and 4 never overwrites one
        # with the other; the originals stay open until the child runs, so the low fds
        # stay taken and nothing else of the child lands on 3 or 4.
        child_read = fcntl.fcntl(to_browser_read, fcntl.F_DUPFD_CLOEXEC, 10)
        child_write = fcntl.fcntl(from_browser_write, fcntl.F_DUPFD_CLOEXEC, 10)
        arguments = [executable, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + profile, "--remote-debugging-pipe"]
        # The sandbox cannot start as root; anyone else keeps it.
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")
        arguments.append("about:blank")

        def wire_pipes():
            os.dup2(child_read, 3)
            os.dup2(child_write, 4)

        try:
            self.process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=self._stderr,
                                            stderr=self._stderr, pass_fds=(3, 4), preexec_fn=wire_pipes,
                                            start_new_session=True)
        except OSError as error:
            raise Failure("Chromium could not be started (" + executable + "): " + str(error))
        finally:
            for fd in (to_browser_read, from_browser_write, child_read, child_write):
                os.close(fd)
        os.set_blocking(self._to_browser, False)
        self._buffer = b""
        self._next_id = 0
        self.events = []

    def log_tail(self):
        self._stderr.seek(0)
        lines = self._stderr.read().decode("utf-8", "replace").strip().splitlines()
        return "\n".join(lines[-15:])

    def close(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.process.wait()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass

    def _pump(self, deadline, what, pending=b""):
        """Writes pending to Chromium while reading what it sends, until pending is written
        and a whole message is in the buffer. Chromium stops reading while its own writes
        are blocked, so a large command is only ever written with its side kept flowing."""
        while pending or b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure("Chromium did not answer " + what + " on its DevTools pipe in time; its last output:\n" +
                              self.log_tail())
            readable, writable, _ = select.select([self._from_browser], [self._to_browser] if pending else [], [], left)
            if readable:
                chunk = os.read(self._from_browser, 1 << 20)
                if not chunk:
                    raise Failure("Chromium closed its DevTools pipe (exit status " + str(self.process.poll()) +
                                  "); its last output:\n" + self.log_tail())
                self._buffer += chunk
            if writable:
                try:
                    written = os.write(self._to_browser, pending[:1 << 16])
                except BlockingIOError:
                    written = 0
                except BrokenPipeError:
                    raise Failure("Chromium is gone (exit status " + str(self.process.poll()) +
                                  "); its last output:\n" + self.log_tail())
                pending = pending[written:]

    def _read_message(self, deadline, what):
        self._pump(deadline, what)
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def wait_event(self, method, session, first, seconds=STEP_SECONDS):
        """Waits for an event called method from the session at index first or later of
        the events."""
        deadline = time.monotonic() + seconds
        while True:
            for event in self.events[first:]:
                if event.get("method") == method and event.get("sessionId") == session:
                    return event
            first = len(self.events)
            self.events.append(self._read_message(deadline, "the event " + method))

    def send(self, method, params=None, session=None, seconds=STEP_SECONDS):
        self._next_id += 1
        request = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            request["sessionId"] = session
        deadline = time.monotonic() + seconds
        self._pump(deadline, method, json.dumps(request).encode() + b"\0")
        while True:
            message = self._read_message(deadline, method)
            if message.get("id") == self._next_id:
                if "error" in message:
                    raise Failure(method + " failed: " + json.dumps(message["error"]))
                return message.get("result", {})
            self.events.append(message)


class Tab:
    """A page target of the browser."""

    def __init__(self, browser, width, height):
        self.browser = browser
        target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.send("Page.enable")
        self.send("Runtime.enable")
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def send(self, method, params=None):
        return self.browser.send(method, params, self.session)

    def navigate(self, url):
        """Opens url and returns once its load event has fired."""
        first = len(self.browser.events)
        self.send("Page.navigate", {"url": url})
        self.browser.wait_event("Page.loadEventFired", self.session, first, LOAD_SECONDS)

    def evaluate(self, expression):
        try:
            result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                    "awaitPromise": True})
        except Failure as failure:
            raise Failure(str(failure) + "\n(evaluating " + expression.strip()[:120] + ")")
        if "exceptionDetails" in result:
            raise Failure("script failed in the page: " + json.dumps(result["exceptionDetails"])[:2000])
        return result["result"].get("value")

    def page_errors(self):
        errors = []
        for event in self.browser.events:
            if event.get("sessionId") != self.session:
                continue
            if event.get("method") == "Runtime.exceptionThrown":
                errors.append(json.dumps(event["params"]["exceptionDetails"])[:500])
            if event.get("method") == "Runtime.consoleAPICalled" and event["params"]["type"] == "error":
                errors.append(" ".join(str(argument.get("value", argument.get("description")))
                                       for argument in event["params"]["args"]))
        return errors

    def load(self, url):
        """Navigates and waits until the page says its converter is ready."""
        self.navigate(url)
        deadline = time.monotonic() + LOAD_SECONDS
        while time.monotonic() < deadline:
            state = self.evaluate("document.documentElement.dataset.ready || ''")
            if state == "1":
                return
            if state == "failed":
                raise Failure(url + ": the page could not load its converter: " +
                              str(self.evaluate("document.getElementById('status').textContent")))
            time.sleep(0.05)
        raise Failure(url + ": the page showed no result within " + str(LOAD_SECONDS) + " s; page errors: " +
                      "; ".join(self.page_errors()))




# ---- What a reader does, through the DevTools input domain, and what the reader sees.

# A visible element: rendered (not display:none, not visibility:hidden, not transparent)
# and with a layout box of some size.
VISIBLE_JS = r"""
const visible = (element) => {
  if (!element || !element.checkVisibility({checkOpacity: true, checkVisibilityCSS: true})) return false;
  const box = element.getBoundingClientRect();
  return box.width > 0 && box.height > 0;
};
const $ = (id) => document.getElementById(id);
"""


def page_js(body):
    """An expression that runs body (a function body) with the helpers above."""
    return "(() => {" + VISIBLE_JS + body + "})()"


class Reader:
    """A reader at the tab: clicks, points, types and pastes as Chromium's input
    pipeline delivers them, and waits for the page to show the answer."""

    def __init__(self, tab):
        self.tab = tab

    def centre(self, selector):
        """The viewport point at the middle of the element, once scrolled into view; None
        when the element is not visible or something else lies on top of it there."""
        return self.tab.evaluate(page_js(
            "const element = document.querySelector(" + json.dumps(selector) + ");"
            "if (!visible(element)) return null;"
            "element.scrollIntoView({block: 'center', inline: 'center'});"
            "const box = element.getBoundingClientRect();"
            "const x = box.left + Math.min(box.width / 2, 8), y = box.top + box.height / 2;"
            "const top = document.elementFromPoint(x, y);"
            "return top && (top === element || element.contains(top) || top.contains(element)) ? [x, y] : null;"))

    def mouse(self, kind, point, buttons=0, button="none"):
        self.tab.send("Input.dispatchMouseEvent", {"type": kind, "x": point[0], "y": point[1], "button": button,
                                                   "buttons": buttons, "clickCount": 1 if button != "none" else 0})

    def click(self, selector):
        point = self.centre(selector)
        if point is None:
            return False
        self.mouse("mouseMoved", point)
        self.mouse("mousePressed", point, 1, "left")
        self.mouse("mouseReleased", point, 0, "left")
        return True

    def hover(self, selector):
        point = self.centre(selector)
        if point is None:
            return False
        self.mouse("mouseMoved", point)
        return True

    def key(self, key, code, text=None):
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code}
        # Key codes for the named keys, letters and digits; punctuation goes by its text
        # alone, since its code would name another key ("(" is 40, the down arrow).
        named = {"Tab": 9, "Backspace": 8, "Enter": 13}
        virtual = named[key] if key in named else ord(key.upper()) if len(key) == 1 and key.isalnum() else 0
        if virtual:
            down["windowsVirtualKeyCode"] = virtual
        if text:
            down["text"] = text
        self.tab.send("Input.dispatchKeyEvent", down)
        up = {"type": "keyUp", "key": key, "code": code}
        if virtual:
            up["windowsVirtualKeyCode"] = virtual
        self.tab.send("Input.dispatchKeyEvent", up)

    def type(self, character):
        self.key(character, "Key" + character.upper() if character.isalpha() else "", character)

    def paste(self, text):
        """Text into the focused box as one insertion, as a paste puts it there."""
        self.tab.send("Input.insertText", {"text": text})

    def wait(self, expression, seconds=LOAD_SECONDS):
        """The expression's value once truthy; None when it never is within the time."""
        deadline = time.monotonic() + seconds
        while True:
            value = self.tab.evaluate(expression)
            if value or time.monotonic() > deadline:
                return value
            time.sleep(0.01)

    def settle(self, seconds=LOAD_SECONDS):
        """Waits until the page shows the answer to its newest request, errors after
        their pause included, and two frames have been drawn."""
        done = self.wait("(() => { const data = document.documentElement.dataset;"
                         " return data.requested !== undefined && data.shown === data.requested; })()", seconds)
        self.tab.evaluate("new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))")
        return bool(done)

    def answered(self, seconds=LOAD_SECONDS):
        """Waits until the newest request's answer has reached the page (an error may
        still be waiting for its pause)."""
        return self.wait("(() => { const data = document.documentElement.dataset;"
                         " return data.answered === data.requested; })()", seconds)

    def view(self):
        """What the reader sees: each part's text when it is visible, None when not."""
        return self.tab.evaluate(page_js(r"""
          const seen = (element) => visible(element) ? element.textContent : null;
          const mark = document.querySelector('#error-context mark');
          let before = null;
          if (mark && visible(mark)) {
            // The text before the mark in its line, and whether the mark sits after it.
            const range = document.createRange();
            range.setStart($('error-context'), 0);
            range.setEndBefore(mark);
            before = range.toString();
          }
          return {
            input: $('input').value,
            summary: seen($('summary')),
            error: seen($('error')) === null ? null : $('error-text').textContent,
            where: seen($('error-where')),
            mark: mark && visible(mark) ? mark.textContent : null,
            beforeMark: before,
            output: seen($('output')),
            outputMore: seen($('output-more')),
            linkNote: seen($('link-note')),
            modeNote: seen($('mode-note')),
            mode: $('mode').value,
            table: visible($('nodes')) ? [...document.querySelectorAll('#nodes tbody tr')].filter(visible).map(row => ({
              cells: [...row.cells].map(cell => cell.textContent),
              family: row.cells.length > 1 ? row.cells[1].firstChild.textContent.split(' / ')[0] : null,
              numbers: row.querySelector('.type-numbers') ? row.querySelector('.type-numbers').textContent : null,
              text: row.querySelector('code') ? row.querySelector('code').textContent : null,
              remarks: [...row.querySelectorAll('.remark')].filter(visible).map(note => note.textContent),
              malformed: row.classList.contains('malformed'),
            })) : null,
            boxes: [...document.querySelectorAll('#picture .node-box')].filter(visible).map(box => ({
              name: box.querySelector('.box-name').textContent, offset: box.querySelector('.box-offset').textContent,
              header: box.querySelector('.header-bytes').textContent,
              // Each group of bytes with its name, as the pointer shows it.
              groups: [...box.querySelectorAll('.box-bytes > span')].filter(visible).map(span => [span.title,
                span.textContent]),
              // Whether each group of bytes stands apart from the one before: a gap between
              // them on one line, or a line of its own.
              apart: [...box.querySelectorAll('.box-bytes > span')].map(span => span.getClientRects()).every(
                (rects, index, all) => index === 0 || rects.length === 0 || all[index - 1].length === 0 ||
                  rects[0].left > all[index - 1][all[index - 1].length - 1].right + 1 ||
                  rects[0].top >= all[index - 1][all[index - 1].length - 1].bottom - 1),
            })),
            fields: seen($('picture-fields')),
            hash: location.hash,
          };
        """))

    def clear_and_paste(self, text):
        """Clears the box with its button, then pastes into it."""
        if not self.click("#clear"):
            return False
        self.settle()
        self.paste(text)
        return self.settle()


# The page's controls set by script, for the thousands of vector rows: the box filled as a
# paste fills it, each switch that changes clicked; then what the page shows, once it
# shows the answer. The reader's own clicks and keys are checked in check_reader.
RUN_CASES = r"""
(async cases => {
  const $ = id => document.getElementById(id);
  const data = document.documentElement.dataset;
  const settled = () => new Promise(done => {
    const poll = () => data.shown === data.requested ? done() : setTimeout(poll, 0);
    poll();
  });
  const results = [];
  for (const c of cases) {
    $('mode').value = c.mode;
    for (const [id, on] of [['display-only', c.displayOnly], ['shortcuts', c.shortcuts]]) {
      if ($(id).checked !== on) $(id).click();
    }
    $('input').value = c.input;
    $('input').dispatchEvent(new InputEvent('input', {inputType: 'insertFromPaste'}));
    await settled();
    const mark = document.querySelector('#error-context mark');
    results.push({
      output: $('output').textContent,
      outputMore: $('output-more').hidden ? '' : $('output-more').textContent,
      summary: $('summary').textContent,
      error: $('error').hidden ? '' : $('error-text').textContent,
      where: $('error').hidden ? '' : $('error-where').textContent,
      marked: mark ? mark.textContent : null,
      rows: [...document.querySelectorAll('#nodes tbody tr')].map(row => ({
        cells: [...row.cells].map(cell => cell.textContent),
        name: row.cells.length > 1 ? row.cells[1].firstChild.textContent : null,
        numbers: row.querySelector('.type-numbers') ? row.querySelector('.type-numbers').textContent : null,
        text: row.querySelector('code') ? row.querySelector('code').textContent : null,
        remarks: [...row.querySelectorAll('.remark')].map(note => note.textContent),
        malformed: row.classList.contains('malformed'),
      })),
    });
  }
  return results;
})
"""


def run_cases(tab, cases):
    return tab.evaluate(RUN_CASES + "(" + json.dumps(cases) + ")")


# ---- devpath and the vectors.

def read_vectors(directory):
    rows = []
    for path in sorted(glob.glob(os.path.join(directory, "*.vec"))):
        with open(path, encoding="utf-8") as vectors:
            for number, line in enumerate(vectors, 1):
                line = line.rstrip("\n")
                if not line.strip() or line.startswith("#"):
                    continue
                direction, flags, hex_text, text = line.split(" ", 3)
                rows.append({"where": os.path.basename(path) + ":" + str(number), "direction": direction,
                             "displayOnly": "D" in flags, "shortcuts": "S" in flags,
                             "hex": None if hex_text == "null" else hex_text.upper(), "text": text})
    if not rows:
        raise Failure("no vectors under " + directory)
    return rows


class Devpath:
    def __init__(self, executable):
        self.executable = executable

    @functools.lru_cache(maxsize=None)
    def run(self, *arguments):
        """(ok, stdout without its last line break, the error after 'devpath: INPUT: ')."""
        done = subprocess.run([self.executable, *arguments], capture_output=True, timeout=30)
        out = done.stdout.decode("utf-8")
        if out.endswith("\n"):
            out = out[:-1]
        error = done.stderr.decode("utf-8").strip()
        # devpath names its input with control characters replaced and cut after 60.
        name = "".join("?" if ord(c) < 0x20 or ord(c) == 0x7F else c for c in arguments[-1][:60])
        prefix = "devpath: " + (name if arguments[-1] else '""') + ("..." if len(arguments[-1]) > 60 else "") + ": "
        if error.startswith(prefix):
            error = error[len(prefix):]
        return done.returncode == 0, out, error

    def text(self, hex_text, display_only, shortcuts):
        flags = (["--display-only"] if display_only else []) + (["--shortcuts"] if shortcuts else [])
        return self.run("text", *flags, hex_text)

    def parse(self, text):
        return self.run("parse", text)

    def text_of_file(self, data):
        """`devpath text --file` on the bytes, for paths too long for one argument."""
        with tempfile.NamedTemporaryFile(suffix=".bin") as path_file:
            path_file.write(data)
            path_file.flush()
            done = subprocess.run([self.executable, "text", "--file", path_file.name], capture_output=True, timeout=60)
        return done.returncode == 0, done.stdout.decode("utf-8").removesuffix("\n")


# ---- The checks.

class Tally:
    def __init__(self):
        self.counts = {}
        self.failures = []

    def check(self, what, good, detail):
        passed, failed = self.counts.get(what, (0, 0))
        self.counts[what] = (passed + 1, failed) if good else (passed, failed + 1)
        if not good:
            self.failures.append(what + ": " + detail)



def spaced_bytes(hex_text, offset, length, shown=64):
    """The node's bytes as the table lists them: pairs, at most the first 64, then a count."""
    pairs = [hex_text[index:index + 2] for index in range(2 * offset, min(len(hex_text), 2 * (offset + length)), 2)]
    return " ".join(pairs[:shown]) + (" … %d more" % (len(pairs) - shown) if len(pairs) > shown else "")


def node_name(node):
    """The node's family and kind as `devpath text --nodes --json` gives them, in the
    page's words: "messaging / SATA", "messaging / subtype 0x63" for a subtype no kind has."""
    return node["family"] + " / " + (node["kind"] if node["kind"] is not None else "subtype 0x%02X" % node["subType"])


def expected_rows(devpath, hex_text, display_only, shortcuts):
    """The rows `devpath text --nodes --json` lists, in the page's table's words, the bytes
    cut from the input itself."""
    flags = (["--display-only"] if display_only else []) + (["--shortcuts"] if shortcuts else [])
    _, out, _ = devpath.run("text", "--nodes", "--json", *flags, hex_text)
    rows = []
    for node in json.loads(out)["nodes"]:
        remark = "end of the path" if node["endOfPath"] else (
            "generic form: " + node["generic"] if node["generic"] else "")
        rows.append({"offset": "0x%X (%d)" % (node["offset"], node["offset"]), "name": node_name(node),
                     "numbers": "0x%02X/0x%02X" % (node["type"], node["subType"]), "length": str(node["length"]),
                     "bytes": spaced_bytes(hex_text.upper(), node["offset"], node["length"]),
                     "text": node["text"] or "", "remarks": [remark] if remark else []})
    return rows


def shown_rows(rows):
    return [{"offset": row["cells"][0], "name": row["name"], "numbers": row["numbers"], "length": row["cells"][2],
             "bytes": row["cells"][3], "text": row["text"], "remarks": row["remarks"]} for row in rows]


def check_vectors(tab, devpath, vectors, tally, pool):
    # Node bytes to text: every format row under all four flag settings against devpath,
    # and under its own flags against the vector text and devpath's node listing.
    format_rows = [row for row in vectors if row["direction"] in ("both", "format", "lossy")]
    cases, expected, refused = [], [], set()
    for row in format_rows:
        for display_only, shortcuts in FLAG_SETTINGS:
            cases.append({"mode": "hex", "input": row["hex"] + END_OF_PATH, "displayOnly": display_only,
                          "shortcuts": shortcuts})
            expected.append((row, display_only, shortcuts))
    answers = list(pool.map(lambda entry: devpath.text(entry[0]["hex"] + END_OF_PATH, entry[1], entry[2]), expected))
    for (row, display_only, shortcuts), shown, answer in zip(expected, run_cases(tab, cases), answers):
        flags = ("D" if display_only else "") + ("S" if shortcuts else "") or "-"
        label = row["where"] + " " + row["hex"] + " flags " + flags
        ok, out, error = answer
        tally.check("bytes to text, same as devpath", shown["output"] == out and shown["error"] == (error if not ok else ""),
                    label + ": page " + json.dumps(shown["output"]) + " " + json.dumps(shown["error"]) +
                    ", devpath " + json.dumps(out) + " " + json.dumps(error))
        if not ok:
            # A node that cannot stand in a path (a Length below its header): devpath
            # refuses the path, and the page must refuse it the same way, checked above.
            refused.add(row["where"])
            continue
        if (display_only, shortcuts) == (row["displayOnly"], row["shortcuts"]):
            tally.check("bytes to text, same as the vector", shown["output"] == row["text"],
                        label + ": page " + json.dumps(shown["output"]) + ", vector " + json.dumps(row["text"]))
            count = len(bytes.fromhex(row["hex"])) + 4
            tally.check("read as N bytes, counted by the test", shown["summary"].startswith(
                "read as %d bytes · 2 nodes" % count), label + ": " + json.dumps(shown["summary"]))
            listed = expected_rows(devpath, row["hex"] + END_OF_PATH, display_only, shortcuts)
            table = shown_rows(shown["rows"])
            tally.check("node table, same as devpath text --nodes", table == listed and table[0]["text"] == row["text"],
                        label + ": table " + json.dumps(table) + ", devpath " + json.dumps(listed))

    # Text to bytes: every parse row against the vector's bytes and devpath.
    parse_rows = [row for row in vectors if row["direction"] in ("both", "parse")]
    cases = [{"mode": "text", "input": row["text"], "displayOnly": False, "shortcuts": False} for row in parse_rows]
    answers = list(pool.map(lambda row: devpath.parse(row["text"]), parse_rows))
    for row, shown, answer in zip(parse_rows, run_cases(tab, cases), answers):
        label = row["where"] + " " + json.dumps(row["text"])
        ok, out, error = answer
        if row["hex"] is None:
            tally.check("text to bytes, refused as by devpath", not ok and shown["output"] == "" and
                        shown["error"] == without_position(error) and error != "",
                        label + ": page " + json.dumps(shown["error"]) + ", devpath " + json.dumps(error))
            continue
        tally.check("text to bytes, same as devpath", ok and shown["output"] == out and shown["error"] == "",
                    label + ": page " + json.dumps(shown["output"]) + " " + json.dumps(shown["error"]) +
                    ", devpath " + json.dumps(out) + " " + json.dumps(error))
        tally.check("text to bytes, same as the vector", shown["output"] == row["hex"] + END_OF_PATH,
                    label + ": page " + shown["output"] + ", vector " + row["hex"] + END_OF_PATH)
    return len(format_rows), len(parse_rows), sorted(refused)


def without_position(error):
    """devpath's text error without its "at character N": the page says where itself."""
    words = error.rsplit(" at character ", 1)
    return words[0] if len(words) == 2 and words[1].isdigit() else error


# Text that does not parse: the box, and the character the mark must land on (counted
# from 0 here; the page says it counted from 1). An unfinished node is marked where its
# ")" is missing, text after a node just after its ")".
MALFORMED_TEXTS = [
    ("PciRoot(0x0)/Pci(0x1F,0x2)/Foo(3)/\\EFI\\BOOT\\BOOTX64.EFI", 27),
    ("PciRoot(0x0)/Pci(0x1F,0x2", 25),
    ("PciRoot(0x0)//Pci(0x1F,0x2)", 13),
    ("PciRoot(0x0)/Pci(0x1F,0x2)x", 26),
]


def check_malformed(tab, devpath, tally):
    cases = [{"mode": "auto", "input": text, "displayOnly": False, "shortcuts": False} for text, _ in MALFORMED_TEXTS]
    for (text, mark), shown in zip(MALFORMED_TEXTS, run_cases(tab, cases)):
        ok, _, error = devpath.parse(text)
        expected_mark = text[mark] if mark < len(text) else " "
        tally.check("malformed text, devpath's error, marked where it lies",
                    not ok and shown["error"] == without_position(error) and shown["output"] == "" and
                    shown["where"] == "at character %d" % (mark + 1) and shown["marked"] == expected_mark,
                    json.dumps(text) + ": page " + json.dumps(shown) + ", devpath " + json.dumps(error))

    # A path cut short: the nodes before the bad one with their texts, the bad one marked,
    # devpath's error, the mark on the bad node's first digit.
    shown = run_cases(tab, [{"mode": "auto", "input": MALFORMED_HEX, "displayOnly": False, "shortcuts": False}])[0]
    ok, _, error = devpath.text(MALFORMED_HEX.replace(" ", ""), False, False)
    texts = [row["text"] for row in shown["rows"]]
    marks = [row["malformed"] for row in shown["rows"]]
    bad_at = MALFORMED_HEX.index("04012A00")
    tally.check("malformed bytes, same error as devpath, bad node marked",
                not ok and shown["error"] == error and texts == ["PciRoot(0x0)", "Pci(0x1F,0x2)",
                                                                 "Sata(0x0,0xFFFF,0x0)", ""] and
                marks == [False, False, False, True] and shown["rows"][3]["cells"][0] == "0x1C (28)" and
                shown["rows"][3]["cells"][2] == "42" and shown["where"] == "at character %d" % (bad_at + 1),
                "page " + json.dumps(shown) + ", devpath " + json.dumps(error))

    # A long box that looks like hex up to its last character gets the hex error there.
    long_text = "0" * 100000 + "G"
    started = time.monotonic()
    shown = run_cases(tab, [{"mode": "auto", "input": long_text, "displayOnly": False, "shortcuts": False}])[0]
    seconds = time.monotonic() - started
    tally.check("long hex with a bad last digit, the error at that digit",
                shown["error"] == "\"G\" is not a hexadecimal digit" and shown["where"] == "at character 100001" and
                seconds < 10, "%.1f s, page %s" % (seconds, json.dumps(shown["error"] + " " + shown["where"])))

    # A megabyte of short nodes: the text as devpath prints it (the first 20,000
    # characters on screen, the count of the rest said), a table of 2000 rows and a count.
    short_nodes = bytes.fromhex("0101050002" * 200000 + END_OF_PATH)
    shown = run_cases(tab, [{"mode": "hex", "input": short_nodes.hex(), "displayOnly": False, "shortcuts": False}])[0]
    ok, out = devpath.text_of_file(short_nodes)
    tally.check("a megabyte path, same as devpath", ok and shown["output"] == out[:20000] and shown["error"] == "" and
                shown["outputMore"] == "The first 20,000 of %s characters are shown; Copy copies all of them." %
                format(len(out), ",") and
                len(shown["rows"]) == 2001 and shown["rows"][-1]["cells"][0] == "and 198001 more nodes, not shown" and
                shown["rows"][0]["remarks"] == ["generic form: shorter than its 6-byte layout"],
                "page %d characters (%s), %d rows (last %s), error %s; devpath %s, %d characters" % (
                    len(shown["output"]), shown["outputMore"], len(shown["rows"]), json.dumps(shown["rows"][-1:]),
                    json.dumps(shown["error"]), ok, len(out)))

    # A list of two paths, as a load option holds them: one line each, as devpath prints them.
    two_paths = "01010600021F7FFF0400 01010600031F7FFF0400"
    shown = run_cases(tab, [{"mode": "auto", "input": two_paths, "displayOnly": False, "shortcuts": False}])[0]
    ok, out, _ = devpath.text(two_paths.replace(" ", ""), False, False)
    tally.check("a list of paths, same as devpath", ok and shown["output"] == out == "Pci(0x1F,0x2)\nPci(0x1F,0x3)",
                "page " + json.dumps(shown["output"]) + ", devpath " + json.dumps(out))


def check_hex_forms(tab, devpath, tally):
    # Hex in the plain forms people paste it: blanks, commas, 0x, lower case; and a digit
    # that is not one, marked and counted from 1.
    ok, boot_hex, _ = devpath.parse(BOOT_PATH_TEXT)
    pasted = ", ".join("0x" + boot_hex[index:index + 2] for index in range(0, len(boot_hex), 2))
    spaced = " ".join(boot_hex[index:index + 8] for index in range(0, len(boot_hex), 8))
    shown = run_cases(tab, [{"mode": "auto", "input": form, "displayOnly": False, "shortcuts": False}
                            for form in (pasted, spaced, boot_hex.lower())])
    for form, result in zip(("0x-and-commas", "blank-separated", "lower-case"), shown):
        tally.check("pasted hex forms", ok and result["output"] == BOOT_PATH_TEXT and result["error"] == "" and
                    result["summary"] == "read as %d bytes · 6 nodes" % (len(boot_hex) // 2),
                    form + ": " + json.dumps(result))
    shown = run_cases(tab, [{"mode": "hex", "input": "0201 0CZ0", "displayOnly": False, "shortcuts": False}])[0]
    tally.check("pasted hex forms", shown["error"] == "\"Z\" is not a hexadecimal digit" and
                shown["where"] == "at character 8" and shown["marked"] == "Z", "bad digit: " + json.dumps(shown))


def check_copy(tab, origin, tally):
    # The copy button puts the result on the clipboard, as the reader sees it.
    tab.browser.send("Browser.grantPermissions", {"origin": origin.rstrip("/"),
                                                  "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
    tab.send("Emulation.setFocusEmulationEnabled", {"enabled": True})
    run_cases(tab, [{"mode": "auto", "input": BOOT_PATH_TEXT, "displayOnly": False, "shortcuts": False}])
    reader = Reader(tab)
    tab.evaluate("document.getElementById('copied').textContent = ''")
    clicked = reader.click("#copy")
    # The page says what the click did once the clipboard has answered, which on a busy
    # machine can take a while: wait for that word (it clears itself 1.5 s later).
    said = reader.wait("document.getElementById('copied').textContent")
    copied = tab.evaluate("(async () => [await navigator.clipboard.readText(),"
                          " document.getElementById('output').textContent])()")
    tally.check("copy button", clicked and copied[0] == copied[1] != "" and said == "copied",
                json.dumps([clicked, said, copied]))
    run_cases(tab, [{"mode": "auto", "input": BOOT_PATH_TEXT, "displayOnly": False, "shortcuts": False}])
    clicked = reader.click("#copy-table")
    said = reader.wait("document.getElementById('table-copied').textContent")
    table = tab.evaluate("navigator.clipboard.readText()")
    lines = table.split("\n")
    tally.check("copy table button", clicked and said == "copied" and len(lines) == 7 and
                lines[0] == "Offset\tNode\tLength\tBytes\tText" and
                lines[3].split("\t")[0] == "0x12 (18)" and lines[3].split("\t")[4] == "Sata(0x0,0xFFFF,0x0)",
                json.dumps([clicked, said, table]))


# A node that DisplayOnly shows differently: an expanded ACPI node of a PCI root bridge.
DISPLAY_ONLY_HEX = "02021300D041030A0000000000000000000000" + END_OF_PATH
# A valid path typed key by key (47 keys), as the reader types it.
TYPED_PATH = "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)"
# A boot entry line as efibootmgr -v lists it, and the path text it holds.
BOOT_ENTRY = ("Boot0001* debian\tHD(1,GPT,9B5C1F4E-0B6D-4C4A-9E0A-2F1D3C4B5A69,0x800,0x100000)"
              "/File(\\EFI\\debian\\shimx64.efi)")
BOOT_ENTRY_PATH = "HD(1,GPT,9B5C1F4E-0B6D-4C4A-9E0A-2F1D3C4B5A69,0x800,0x100000)/\\EFI\\debian\\shimx64.efi"
# A text the parser reads leniently (a bad digit, an extra argument, a GUID one digit
# short, a blank after a file name), and the notes the page must show on its rows (row,
# note), as the library words them.
LOSSY_TEXT = ("PciRoot(0x0)/Pci(0x1FZ,0x2)/Sata(0x0,0xFFFF,0x0,0x9)/"
              "HD(1,GPT,9B5C1F4E-0B6D-4C4A-9E0A-2F1D3C4B5A6,0x800,0x100000)/\\EFI\\BOOT\\BOOTX64.EFI ")
LOSSY_NOTES = [
    (1, "note: node 2 \"Pci(0x1FZ,0x2)\": parameter 1 0x1FZ reads back as 0x1F"),
    (2, "note: node 3 \"Sata(0x0,0xFFFF,0x0,0x9)\": parameter 4 0x9 is dropped"),
    (3, "note: node 4 \"HD(1,GPT,9B5C1F4E-0B6D-4C4A-9E0A-2F1D3C4B5A6,0x800,0x100000)\": parameter 3 "
        "9B5C1F4E-0B6D-4C4A-9E0A-2F1D3C4B5A6 reads back as 00000000-0000-0000-0000-000000000000"),
    (4, "note: node 5 \"\\EFI\\BOOT\\BOOTX64.EFI \": the file path keeps the blank at its end as part of its name"),
]
# A text with a bad node after two good ones.
TEXT_WITH_BAD_NODE = "PciRoot(0x0)/Pci(0x1F,0x2)/Foo(3)/\\EFI\\BOOT\\BOOTX64.EFI"
# The longest a keystroke may hold the page, with 2 MiB in the box.
KEYSTROKE_BUDGET_MS = 100


def run_tool(arguments, data, cwd=None):
    done = subprocess.run(arguments, input=data, capture_output=True, timeout=30, cwd=cwd)
    if done.returncode != 0:
        raise Failure(" ".join(arguments) + " failed: " + done.stderr.decode("utf-8", "replace"))
    return done.stdout.decode("ascii")


def paste_forms(path_bytes):
    """The boot path's bytes as the dump tools print them: (what the page must say it
    read, the paste). Written by the tools themselves, not by the test."""
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "path"), "wb") as binary:
            binary.write(path_bytes)
        c_array = run_tool(["xxd", "-i", "path"], b"", cwd=folder)
    return [
        ("xxd output", run_tool(["xxd"], path_bytes)),
        ("hexdump -C output", run_tool(["hexdump", "-C"], path_bytes)),
        ("od output", run_tool(["od", "-t", "x1"], path_bytes)),
        ("od output in 2-byte little-endian octal words", run_tool(["od"], path_bytes)),
        ("hexdump output in 2-byte little-endian words", run_tool(["hexdump"], path_bytes)),
        ("a dump with hexadecimal offsets", run_tool(["od", "-A", "x", "-t", "x1z"], path_bytes)),
        ("a C array", c_array),
        ("colon-separated bytes", ":".join("%02x" % byte for byte in path_bytes)),
        ("\\x escapes", "".join("\\x%02x" % byte for byte in path_bytes)),
        ("\\x escapes", repr(path_bytes)),
    ]


def contrast(first, second):
    """The contrast ratio of two computed colours ("rgb(r, g, b)")."""
    def luminance(colour):
        channels = [float(part) / 255 for part in colour[colour.index("(") + 1:colour.index(")")].split(",")[:3]]
        linear = [value / 12.92 if value <= 0.03928 else ((value + 0.055) / 1.055) ** 2.4 for value in channels]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    light, dark = sorted((luminance(first), luminance(second)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def check_reader(tab, base, devpath, tally, timing=True):
    """What a reader sees and does, through Chromium's input pipeline; every check names
    what the reader would have met. Checks stop early only when the page cannot be used."""
    reader = Reader(tab)
    ok, boot_hex, _ = devpath.parse(BOOT_PATH_TEXT)
    boot_bytes = bytes.fromhex(boot_hex)

    # The example is in the box and is replaced by a paste, not appended to.
    tab.load(base + "index.html")
    view = reader.view()
    clicked = reader.click("#input")
    selected = tab.evaluate("(() => { const box = document.getElementById('input');"
                            " return [box.selectionStart, box.selectionEnd, box.value.length]; })()")
    reader.paste(BOOT_PATH_TEXT)
    reader.settle()
    after = reader.view()
    tally.check("the example is replaced by a paste", clicked and view["output"] not in (None, "") and
                selected[0] == 0 and selected[1] == selected[2] and after["input"] == BOOT_PATH_TEXT and
                after["output"] == boot_hex, json.dumps([clicked, selected, after["input"], after["output"]]))
    tally.check("read as text, said politely", after["summary"] == "read as device path text · 6 nodes" and
                tab.evaluate("(() => { const summary = document.getElementById('summary');"
                             " return summary.closest('[aria-live=polite]') !== null &&"
                             " document.querySelector('[role=alert]') === null &&"
                             " document.getElementById('error').getAttribute('aria-live') === 'polite'; })()"),
                json.dumps(after["summary"]))

    # The address follows the box, and a fresh load of it shows the same.
    hash_written = reader.wait("location.hash.length > 1 && new URLSearchParams(location.hash.slice(1)).get('in')", 5)
    url = tab.evaluate("location.href")
    tab.navigate("about:blank")
    tab.load(url)
    reloaded = reader.view()
    tally.check("the link holds the box", hash_written == BOOT_PATH_TEXT and reloaded["input"] == BOOT_PATH_TEXT and
                reloaded["output"] == boot_hex, json.dumps([hash_written, url, reloaded["input"]]))

    # Every button can be seen and reached by the pointer.
    tally.check("buttons visible", all(reader.centre(selector) is not None
                                       for selector in ("#copy", "#clear", "#copy-table")),
                json.dumps({selector: reader.centre(selector) for selector in ("#copy", "#clear", "#copy-table")}))

    # Output forms: each as the tools print the same bytes.
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "path"), "wb") as binary:
            binary.write(boot_bytes)
        c_array = run_tool(["xxd", "-i", "path"], b"", cwd=folder).rstrip("\n")
    forms = [("xxd", run_tool(["xxd"], boot_bytes).rstrip("\n")), ("c", c_array),
             ("spaced", " ".join(boot_hex[index:index + 2] for index in range(0, len(boot_hex), 2))), ("plain", boot_hex)]
    for form, expected in forms:
        clicked = reader.click("input[name=output-form][value=" + form + "]")
        shown = reader.view()["output"]
        tally.check("output forms, as xxd prints them", clicked and shown == expected,
                    form + ": " + json.dumps([clicked, shown, expected]))

    # Paste forms: each dump of the boot path read as bytes and said so; typos marked.
    for form, paste in paste_forms(boot_bytes):
        pasted = reader.clear_and_paste(paste)
        view = reader.view()
        tally.check("paste forms, read as bytes and said so", pasted and view["summary"] ==
                    "read as %s, %d bytes · 6 nodes" % (form, len(boot_bytes)) and view["output"] == BOOT_PATH_TEXT and
                    view["error"] is None, form + ": " + json.dumps(view))
    typo = boot_hex[:21] + "G" + boot_hex[22:]
    xxd_lines = run_tool(["xxd"], boot_bytes).split("\n")
    xxd_typo = "\n".join(xxd_lines[:1] + [xxd_lines[1][:15] + "z" + xxd_lines[1][16:]] + xxd_lines[2:])
    for paste, at, character, where in ((typo, 21, "G", "at character 22"),
                                        (xxd_typo, len(xxd_lines[0]) + 1 + 15, "z", "at character %d, line 2, column 16" %
                                         (len(xxd_lines[0]) + 17))):
        reader.clear_and_paste(paste)
        view = reader.view()
        tally.check("typo in a hex paste, marked at the typo", view["error"] == "\"%s\" is not a hexadecimal digit" % character
                    and view["where"] == where and view["mark"] == character and
                    paste[:at].endswith(view["beforeMark"].lstrip("…")) and view["beforeMark"] != "",
                    json.dumps([paste[:40], view["error"], view["where"], view["mark"], view["beforeMark"]]))
    reader.clear_and_paste("\\EFI\\BOOT\\BOOTX64.EFI")
    view = reader.view()
    tally.check("a file path is said to be one", view["summary"] ==
                "read as a file path: with no node name in it, the whole text is one file-path node · 2 nodes",
                json.dumps(view["summary"]))
    reader.clear_and_paste(BOOT_ENTRY)
    view = reader.view()
    ok, entry_hex, _ = devpath.parse(BOOT_ENTRY_PATH)
    tally.check("a boot entry line, its path read", ok and view["output"] == entry_hex and view["summary"] ==
                "read as the path of boot entry Boot0001 “debian”; File(…) read as a file-path node · 3 nodes",
                json.dumps(view))

    # Lenient text: the library's read-back notes on their rows and in the summary, as
    # devpath parse gives them.
    reader.clear_and_paste(LOSSY_TEXT)
    view = reader.view()
    told = subprocess.run([devpath.executable, "parse", LOSSY_TEXT], capture_output=True, timeout=30).stderr.decode()
    notes = [(index, note) for index, row in enumerate(view["table"] or []) for note in row["remarks"]
             if note.startswith("note: ")]
    tally.check("read-back notes on their rows and in the summary", notes == LOSSY_NOTES and
                all(note in told for _, note in LOSSY_NOTES) and view["summary"] ==
                "read as device path text · 6 nodes · 4 node texts do not read back as written (see the notes in the table)",
                json.dumps([view["summary"], notes, told]))

    # A text error after good nodes: the nodes read before it stay in the table and the
    # picture.
    reader.clear_and_paste(TEXT_WITH_BAD_NODE)
    view = reader.view()
    tally.check("a text error keeps the nodes read before it", view["error"] is not None and
                view["where"] == "at character 28" and view["table"] is not None and
                [row["text"] for row in view["table"]] == ["PciRoot(0x0)", "Pci(0x1F,0x2)"] and
                [box["name"] for box in view["boxes"]] == BOOT_PATH_KINDS[:2] and
                view["summary"] == "read as device path text · 2 nodes read before the error", json.dumps(view))

    # The DisplayOnly switch, clicked: the text devpath gives with --display-only, and
    # the link says so.
    reader.clear_and_paste(DISPLAY_ONLY_HEX)
    plain = reader.view()["output"]
    clicked = reader.click("#display-only")
    reader.settle()
    view = reader.view()
    flagged = reader.wait("location.hash.includes('display-only=1')", 5)
    reader.click("#display-only")
    reader.settle()
    tally.check("the DisplayOnly switch, clicked", clicked and plain == devpath.text(DISPLAY_ONLY_HEX, False, False)[1] and
                view["output"] == devpath.text(DISPLAY_ONLY_HEX, True, False)[1] != plain and flagged,
                json.dumps([clicked, plain, view["output"], flagged]))

    # Editing the address while the page is open: the box follows.
    first = len(tab.browser.events)
    tab.send("Page.navigate", {"url": base + "index.html#in=01010600021F7FFF0400"})
    followed = reader.wait("document.getElementById('input').value === '01010600021F7FFF0400'", 5)
    reader.settle()
    tally.check("an edited address is followed", followed and reader.view()["output"] == "Pci(0x1F,0x2)",
                json.dumps(reader.view()["output"]))

    # A box longer than a link holds: no stale address, and the page says why.
    reader.clear_and_paste("0101050002" * 900 + END_OF_PATH)
    gone = reader.wait("location.hash === ''", 5)
    view = reader.view()
    tally.check("too long for a link: the address is emptied and the page says so", gone and view["linkNote"] is not None
                and "too long to share as a link" in view["linkNote"], json.dumps([gone, view["linkNote"], view["hash"]]))

    # A mode from a link is shown and left with one click.
    tab.navigate("about:blank")
    tab.load(base + "index.html#in=01010600021F7FFF0400&mode=text")
    reader.settle()
    linked = reader.view()
    clicked = reader.click("#mode-reset")
    reader.settle()
    left = reader.view()
    mode_dropped = reader.wait("!location.hash.includes('mode=')", 5)
    tally.check("a mode from a link is shown and left", linked["modeNote"] is not None and linked["mode"] == "text" and
                linked["summary"].startswith("read as a file path") and clicked and left["mode"] == "auto" and
                left["modeNote"] is None and left["output"] == "Pci(0x1F,0x2)" and mode_dropped,
                json.dumps([linked, clicked, left]))

    # Typing a valid path key by key: no error flashes, the result stays where it is.
    reader.click("#clear")
    reader.settle()
    reader.click("#input")
    flashes, moves = 0, set()
    for character in TYPED_PATH:
        reader.type(character)
        reader.answered()
        seen = tab.evaluate(page_js("return [visible($('error')), Math.round($('output').getBoundingClientRect().top"
                                    " + scrollY)];"))
        flashes += 1 if seen[0] else 0
        moves.add(seen[1])
    reader.settle()
    view = reader.view()
    tally.check("typing a path: no error flashes, the layout holds", view["input"] == TYPED_PATH and flashes == 0 and
                len(moves) == 1 and view["output"] == devpath.parse(TYPED_PATH)[1],
                "%d of %d keys showed an error, the output's top took %s; %s" % (
                    flashes, len(TYPED_PATH), sorted(moves), json.dumps(view["output"])))

    # An unfinished path typed: the error waits for the pause, then shows, counted from
    # 1, with the mark where the ")" is missing.
    reader.click("#clear")
    reader.settle()
    reader.click("#input")
    unfinished = "PciRoot(0x0)/Pci(0x1F,0x2"
    for character in unfinished:
        reader.type(character)
    reader.answered()
    early = tab.evaluate(page_js("return visible($('error'));"))
    reader.settle()
    view = reader.view()
    mark_after_text = tab.evaluate(page_js(
        "const mark = document.querySelector('#error-context mark'); if (!visible(mark)) return false;"
        "const text = $('error-context').firstChild;"
        "if (!text || text.nodeType !== Node.TEXT_NODE || text.length === 0) return false;"
        "const range = document.createRange();"
        "range.setStart(text, text.length - 1); range.setEnd(text, text.length);"
        "const last = range.getBoundingClientRect(), box = mark.getBoundingClientRect();"
        "return box.left >= last.right - 1 && Math.abs(box.top - last.top) < last.height;"))
    tally.check("an unfinished path: the error after the pause, the mark at the missing )",
                not early and view["error"] == "unbalanced parentheses in node text \"Pci(0x1F,0x2\"" and
                view["where"] == "at character 26" and view["mark"] == " " and view["beforeMark"] == unfinished and
                mark_after_text, json.dumps([early, view, mark_after_text]))

    # Malformed bytes pasted: the error at once, the mark on the bad node's first digit,
    # the nodes before it in the table and the picture.
    reader.clear_and_paste(MALFORMED_HEX)
    view = reader.view()
    bad_at = MALFORMED_HEX.index("04012A00")
    tally.check("malformed bytes: the error, the mark on the bad node, the nodes before it",
                view["error"] is not None and view["error"].startswith("malformed device path: ") and
                view["where"] == "at character %d" % (bad_at + 1) and view["mark"] == "0" and
                view["beforeMark"] not in (None, "") and MALFORMED_HEX[:bad_at].endswith(view["beforeMark"].lstrip("…")) and
                view["table"] is not None and
                [row["text"] for row in view["table"]] == ["PciRoot(0x0)", "Pci(0x1F,0x2)", "Sata(0x0,0xFFFF,0x0)", ""] and
                view["table"][3]["malformed"] and len(view["boxes"]) == 4, json.dumps(view))

    # The picture: a box a node with family and kind, offsets, header bytes then each
    # field apart; pointing at a box lights its row and its bytes and names its fields,
    # and Tab moves the light along.
    reader.clear_and_paste(BOOT_PATH_TEXT)
    view = reader.view()
    listing = json.loads(devpath.run("text", "--nodes", "--json", boot_hex)[1])["nodes"]
    expected_boxes = [{"offset": "0x%X (%d)" % (node["offset"], node["offset"]),
                       "header": " ".join(boot_hex[2 * node["offset"] + index:2 * node["offset"] + index + 2]
                                          for index in range(0, 8, 2)),
                       "name": node_name(node)} for node in listing]
    tally.check("the picture: kinds, offsets, header bytes, fields", len(view["boxes"]) == len(listing) and all(
        box["offset"] == want["offset"] and box["header"] == want["header"] and box["name"] == want["name"] and
        box["apart"] for box, want in zip(view["boxes"], expected_boxes)) and
        [box["name"] for box in view["boxes"]] == BOOT_PATH_KINDS and view["boxes"][2]["groups"] == SATA_GROUPS and
        view["boxes"][3]["groups"] == HARD_DRIVE_GROUPS, json.dumps([view["boxes"], expected_boxes]))
    lit = ("(() => { const background = (element) => getComputedStyle(element).backgroundColor;"
           " const rows = [...document.querySelectorAll('#nodes tbody tr')];"
           " const boxes = [...document.querySelectorAll('#picture .node-box')];"
           " return [rows.map(row => background(row.cells[4])), boxes.map(box => background(box.querySelector('.box-bytes')))];"
           " })()")
    before = tab.evaluate(lit)
    hovered = reader.hover("#picture .node-box[data-node='2']")
    during = tab.evaluate(lit)
    focused = reader.click("#nodes tbody tr[data-node='4'] td")
    reader.hover("h1")
    reader.key("Tab", "Tab")
    tabbed = tab.evaluate("document.activeElement.dataset.node || null")
    after_tab = tab.evaluate(lit)
    changed = lambda colours: [index for index, (now, then) in enumerate(zip(colours, before[0])) if now != then]
    changed_boxes = lambda colours: [index for index, (now, then) in enumerate(zip(colours, before[1])) if now != then]
    tally.check("the picture's highlight: a box and its row, by pointer and by Tab",
                hovered and changed(during[0]) == [2] and changed_boxes(during[1]) == [2] and focused and
                tabbed == "5" and changed(after_tab[0]) == [5] and changed_boxes(after_tab[1]) == [5],
                json.dumps([hovered, during, focused, tabbed, after_tab, before]))
    hovered = reader.hover("#picture .node-box[data-node='2']")
    named = reader.view()["fields"]
    tally.check("the picture names the fields of the node pointed at", hovered and named ==
                "messaging / SATA at 0x12 (18): " + " ".join(name + " " + data for name, data in SATA_GROUPS),
                json.dumps([hovered, named]))

    # Contrast of the box's border, light and dark, and the dark scheme itself.
    for scheme in ("light", "dark"):
        tab.send("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
        colours = tab.evaluate("(() => { const box = getComputedStyle(document.getElementById('input'));"
                               " const body = getComputedStyle(document.body);"
                               " return [box.borderTopColor, box.backgroundColor, body.backgroundColor, body.color]; })()")
        border, inner = contrast(colours[0], colours[1]), contrast(colours[2], colours[3])
        dark_paper = contrast(colours[2], "rgb(0, 0, 0)") < 2
        tally.check("contrast: the box's border 3:1, the text 4.5:1, light and dark", border >= 3 and inner >= 4.5 and
                    dark_paper == (scheme == "dark"), "%s: border %.2f:1, text %.2f:1, colours %s" % (
                        scheme, border, inner, colours))
    tab.send("Emulation.setEmulatedMedia", {"features": []})

    # On a phone, 390 px wide: nothing is wider than the screen, and each table row is a
    # card whose lines name their column.
    tab.send("Emulation.setDeviceMetricsOverride", {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
    try:
        tab.navigate("about:blank")
        tab.load(base + "index.html#" + urllib.parse.urlencode({"in": BOOT_PATH_TEXT}))
        reader.settle()
        narrow = tab.evaluate(page_js(
            "const right = Math.max(...[...document.querySelectorAll('main *')].filter(visible)"
            " .map(element => element.getBoundingClientRect().right));"
            "const cell = document.querySelector('#nodes tbody tr td');"
            "return {width: innerWidth, scrollWidth: document.documentElement.scrollWidth, right: right,"
            " heading: visible(document.querySelector('#nodes thead')),"
            " label: !['none', 'normal'].includes(getComputedStyle(cell, '::before').content) &&"
            "  cell.dataset.label === 'Offset' &&"
            "  cell.getBoundingClientRect().width > innerWidth / 2};"))
        tally.check("390 px: nothing wider than the screen, the table as labelled cards",
                    narrow["scrollWidth"] <= narrow["width"] and narrow["right"] <= narrow["width"] + 0.5 and
                    not narrow["heading"] and narrow["label"], json.dumps(narrow))
    finally:
        tab.send("Emulation.setDeviceMetricsOverride", {"width": 1280, "height": 900, "deviceScaleFactor": 1,
                                                        "mobile": False})

    if timing:
        check_keystrokes(tab, reader, tally)


def check_keystrokes(tab, reader, tally):
    """2 MiB of hex in the box, lines of 64 digits as xxd -p writes them (a path of a
    quarter million header-only nodes), then keys typed: no task may hold the page longer
    than the budget for the page's own work. Measured by what Chromium reports: long tasks
    (over 50 ms) and, from event timing, how long each key's insertion into the box took
    inside them, which is Chromium's own editing of a 2 MiB box (40 to 100 ms on a busy
    machine) and no script of the page's; the rest of a long task is the page's share.
    The box itself is filled by script, since inserting 32,768 lines through the input
    domain takes Chromium minutes. Each key makes the path malformed at its end, so every
    answer lists nodes up to there."""
    line = "01010400" * 8
    lines = [line] * ((2 << 20) // (len(line) + 1))
    lines[-1] = line[:-8] + END_OF_PATH
    text = "\n".join(lines)
    count = len(bytes.fromhex(text.replace("\n", "")))
    reader.click("#clear")
    reader.settle()
    tab.evaluate("(() => { const box = document.getElementById('input'); box.value = " + json.dumps(text) + ";"
                 " box.dispatchEvent(new InputEvent('input', {inputType: 'insertFromPaste'}));"
                 " box.focus(); box.setSelectionRange(box.value.length, box.value.length); })()")
    reader.settle(120)
    summary = reader.view()["summary"]
    # One key first, so that Chromium's own first layout of the box is not counted.
    reader.key("Enter", "Enter", "\r")
    reader.settle(120)
    tab.evaluate("window.longTasks = []; window.keyEvents = [];"
                 " new PerformanceObserver(list => { for (const task of list.getEntries())"
                 " longTasks.push([task.startTime, task.duration]); }).observe({type: 'longtask'});"
                 " new PerformanceObserver(list => { for (const event of list.getEntries())"
                 " keyEvents.push([event.name, event.processingStart, event.processingEnd]); })"
                 ".observe({type: 'event', durationThreshold: 16});")
    started = time.monotonic()
    for _ in range(5):
        reader.key("0", "Digit0", "0")
        time.sleep(0.05)
    reader.settle(120)
    seconds = time.monotonic() - started
    # The observers report a little after the tasks end.
    tab.evaluate("new Promise(done => setTimeout(done, 200))")
    tasks = tab.evaluate("longTasks")
    events = tab.evaluate("keyEvents")
    # Each long task, and within it the time Chromium spent inserting a key's text: the
    # keypress's processing (the page listens to no keypress), less the input handler
    # that runs inside it, which is the page's.
    def overlap(start, duration, kind):
        return sum(max(0, min(end, start + duration) - max(begin, start)) for name, begin, end in events if name == kind)

    measured = []
    for start, duration in tasks:
        editing = overlap(start, duration, "keypress") - overlap(start, duration, "input")
        measured.append((round(duration), round(editing), round(duration - editing)))
    handlers = [round(end - begin) for name, begin, end in events if name == "input"]
    page_share = max([share for _, _, share in measured] + handlers, default=0)
    view = reader.view()
    print("  2 MiB in the box, 5 keys: long tasks %s ms (each: whole / Chromium's insertion into the box / the page's"
          " share); input handlers over 16 ms: %s; the page's longest share %d ms; result after %.1f s" % (
              ", ".join("%d/%d/%d" % task for task in measured) or "none", handlers or "none", page_share, seconds))
    tally.check("2 MiB: no keystroke blocks the page over %d ms" % KEYSTROKE_BUDGET_MS,
                summary.startswith("read as %d bytes" % count) and page_share <= KEYSTROKE_BUDGET_MS and
                view["input"].endswith("\n00000") and view["error"] is not None,
                "summary %s, long tasks %s ms, input handlers %s ms, error %s" % (
                    json.dumps(summary), measured, handlers, json.dumps(view["error"])))


# ---- Broken pages of the test's own: each must fail the reader checks, or those checks
# could not see that fault. (name, file, the text to find, what replaces it, the check
# that must fail); a second row of the same name edits the same copy once more. A text
# that is not found once fails the test, so the table cannot go stale.
STYLE_END = "@media (max-width: 32rem) {"
BROKEN_PAGES = [
    ("the checkbox listener removed", "page.js", "for (const control of [Page.displayOnly, Page.shortcuts]) {",
     "for (const control of []) {", "the DisplayOnly switch, clicked"),
    ("the malformed-byte mark moved to character 0", "page.js", "function showError(message, input, position) {",
     "function showError(message, input, position) { position = 0;",
     "malformed bytes: the error, the mark on the bad node, the nodes before it"),
    ("the URL never written", "page.js", "function writeAddress() {", "function writeAddress() { return;",
     "the link holds the box"),
    ("display:none on the node table", "style.css", STYLE_END, "#nodes { display: none; }\n" + STYLE_END,
     "malformed bytes: the error, the mark on the bad node, the nodes before it"),
    ("display:none on the error box", "style.css", STYLE_END, "#error { display: none; }\n" + STYLE_END,
     "an unfinished path: the error after the pause, the mark at the missing )"),
    ("a wrong \"read as N bytes\" count", "page.js", "count + (count === 1 ? \" byte\" : \" bytes\")",
     "(count + 1) + (count === 1 ? \" byte\" : \" bytes\")", "paste forms, read as bytes and said so"),
    ("every button hidden", "style.css", STYLE_END, "button { display: none; }\n" + STYLE_END, "buttons visible"),
    ("the dump forms not read", "convert.js", "for (const reader of [readDump, readCArray, readEscapes, readColons])",
     "for (const reader of [])", "paste forms, read as bytes and said so"),
    ("the example appended to", "page.js", "if (Page.input.value !== ExampleInput) return;", "return;",
     "the example is replaced by a paste"),
    ("errors shown at every keystroke", "page.js", "if (request.reason === \"typing\")", "if (false)",
     "an unfinished path: the error after the pause, the mark at the missing )"),
    ("the hash change ignored", "page.js", "window.addEventListener(\"hashchange\"",
     "window.addEventListener(\"hashchange-ignored\"", "an edited address is followed"),
    ("the picture not linked to the table", "page.js", "area.addEventListener(\"mouseover\"",
     "area.addEventListener(\"mouseover-ignored\"", "the picture's highlight: a box and its row, by pointer and by Tab"),
    ("the read-back notes not shown", "page.js", "for (const note of node.notes || []) {", "for (const note of []) {",
     "read-back notes on their rows and in the summary"),
    ("the nodes before a text error dropped", "convert.js",
     "nodes: listing.nodes,\n        nodeCount: listing.nodeCount, parsedBeforeError: true",
     "nodes: [],\n        nodeCount: 0, parsedBeforeError: true", "a text error keeps the nodes read before it"),
    ("the box's border at 1.4:1", "style.css", STYLE_END, "textarea { border-color: #d5dbe1; }\n" + STYLE_END,
     "contrast: the box's border 3:1, the text 4.5:1, light and dark"),
    ("the picture's fields run together", "page.js", "for (const field of kind ? kind.fields : []) {",
     "for (const field of []) {", "the picture: kinds, offsets, header bytes, fields"),
    ("the fields of the node pointed at not named", "page.js", "    showFields(index);\n", "\n",
     "the picture names the fields of the node pointed at"),
    ("the subtype named by the node's text", "page.js", "(kind ? kind.name : ",
     "(kind ? (node.text.split(\"(\")[0] || kind.name) : ", "the picture: kinds, offsets, header bytes, fields"),
    ("the node table as wide as its columns on a phone", "style.css", "@media (max-width: 40rem) {",
     "@media (max-width: 1rem) {", "390 px: nothing wider than the screen, the table as labelled cards"),
    ("conversion on the main thread", "page.js",
     "const worker = new Worker(URL.createObjectURL(new Blob([source], { type: \"text/javascript\" })));",
     "const worker = { postMessage(message) { scope.onmessage({ data: message }); } };"
     " const scope = { postMessage(answer) { worker.onmessage({ data: answer }); } };"
     " globalThis.DevicePathConverter(scope);",
     "2 MiB: no keystroke blocks the page over %d ms" % KEYSTROKE_BUDGET_MS),
]


def make_broken_sites(site, root):
    """One copy of the site a broken page, with its edits; [(name, check, folder)]."""
    pages = []
    for name, file_name, find, replace, check in BROKEN_PAGES:
        if check is not None:
            folder = "broken-%d" % len(pages)
            shutil.copytree(site, os.path.join(root, folder))
            pages.append((name, check, folder + "/"))
        path = os.path.join(root, pages[-1][2], file_name)
        with open(path, encoding="utf-8") as source:
            text = source.read()
        if text.count(find) != 1:
            raise Failure("broken page \"%s\": %s holds %d copies of %s, not one; the table is stale" % (
                name, file_name, text.count(find), json.dumps(find)))
        with open(path, "w", encoding="utf-8") as source:
            source.write(text.replace(find, replace))
    return pages


def check_broken_pages(chromium, base_url, pages, devpath, tally):
    """Runs the reader checks on every broken page, three browsers at a time; the check
    the entry names must fail. Returns the lines of the table."""
    def run(entry):
        _, check, folder = entry
        profile = tempfile.mkdtemp(prefix="page-test-broken-")
        browser = Chromium(chromium, profile)
        try:
            browser.send("Browser.getVersion", seconds=START_SECONDS)
            tab = Tab(browser, 1280, 900)
            own = Tally()
            try:
                check_reader(tab, base_url + folder, devpath, own, timing=check.startswith("2 MiB"))
            except Failure as failure:
                own.check("the page could be used", False, str(failure))
            return entry, own
        finally:
            browser.close()
            shutil.rmtree(profile, ignore_errors=True)

    lines = []
    # The slowest (the one timed with 2 MiB in the box) starts first.
    order = sorted(pages, key=lambda page: not page[1].startswith("2 MiB"))
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        for (name, check, _), own in pool.map(run, order):
            failed = sorted(what for what, (_, count) in own.counts.items() if count)
            caught = check in failed
            tally.check("broken pages fail the reader checks", caught,
                        "\"%s\" did not fail \"%s\"; it failed %s: %s" % (name, check, failed, own.failures[:3]))
            lines.append("  %-45s %s" % (name, ("fails \"" + check + "\"" + (
                " and %d other checks" % (len(failed) - 1) if len(failed) > 1 else "")) if caught else "NOT CAUGHT"))
    return lines


# ---- Screenshots and load figures.

# (name, what it shows, the address fields, the box moved to with the keyboard or None)
SCENES = [
    ("sata-path", "the picture of a SATA boot path", {"in": BOOT_PATH_TEXT}, "#picture .node-box[data-node='2']"),
    ("xxd-paste", "an xxd paste", None, None),
    ("lossy-text", "a lossy text", {"in": LOSSY_TEXT}, None),
    ("error", "an error", {"in": "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0"}, None),
]


def write_screenshots(tab, base_url, folder, boot_bytes):
    """One full-page PNG a scene at 1280 and at 390 px wide; returns their paths."""
    os.makedirs(folder, exist_ok=True)
    paths = []
    xxd_text = run_tool(["xxd"], boot_bytes)
    for width in (1280, 390):
        tab.send("Emulation.setDeviceMetricsOverride", {"width": width, "height": 900, "deviceScaleFactor": 1,
                                                        "mobile": width < 500})
        for name, _, fields, focused in SCENES:
            tab.navigate("about:blank")
            tab.load(base_url + "index.html#" + urllib.parse.urlencode(fields or {"in": xxd_text}))
            Reader(tab).settle()
            if focused is not None:
                tab.evaluate("document.querySelector(" + json.dumps(focused) + ").focus({preventScroll: true})")
            height = tab.evaluate("Math.ceil(document.documentElement.scrollHeight)")
            tab.send("Emulation.setDeviceMetricsOverride", {"width": width, "height": min(height, 2400),
                                                            "deviceScaleFactor": 1, "mobile": width < 500})
            tab.evaluate("new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))")
            image = tab.send("Page.captureScreenshot", {"format": "png"})["data"]
            path = os.path.join(folder, "page-%s-%d.png" % (name, width))
            with open(path, "wb") as png:
                png.write(base64.b64decode(image))
            paths.append(path)
            tab.send("Emulation.setDeviceMetricsOverride", {"width": width, "height": 900, "deviceScaleFactor": 1,
                                                            "mobile": width < 500})
    return paths


PAGE_FILES = ("index.html", "style.css", "convert.js", "page.js", "devpath.wasm")


def measure_load(tab, url, loads):
    """Milliseconds from navigation to the first result, and the bytes each resource took."""
    times, sizes = [], {}
    # Every load from the network, as a first visit makes it.
    tab.send("Network.enable")
    tab.send("Network.setCacheDisabled", {"cacheDisabled": True})
    for _ in range(loads):
        tab.navigate("about:blank")
        tab.load(url)
        times.append(float(tab.evaluate("document.documentElement.dataset.firstResultMs")))
        entries = tab.evaluate("[...performance.getEntriesByType('navigation'), "
                               "...performance.getEntriesByType('resource')]"
                               ".map(e => [e.name, e.encodedBodySize])")
        sizes = {urllib.parse.urlparse(name).path.rsplit("/", 1)[-1]: size for name, size in entries}
    tab.send("Network.disable")
    return times, sizes


class SiteHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the site folder as `python3 -m http.server` does (no compression), and
    under /gzip/ the same files gzip'd, as a static server that compresses sends them
    (for the page's weight); keeps every answer's status, so a missing file (a favicon,
    say) is seen."""
    statuses = []

    def translate_path(self, path):
        return super().translate_path(path[len("/gzip"):] if path.startswith("/gzip/") else path)

    def send_head(self):
        path = self.translate_path(self.path)
        if (not self.path.startswith("/gzip/") or "gzip" not in self.headers.get("Accept-Encoding", "") or
                not os.path.isfile(path)):
            return super().send_head()
        with open(path, "rb") as source:
            body = gzip.compress(source.read(), 6)
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        return io.BytesIO(body)

    def log_request(self, code="-", size="-"):
        SiteHandler.statuses.append((self.path, int(code) if str(code).isdigit() else 0))

    def log_message(self, *arguments):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--devpath", required=True)
    parser.add_argument("--vectors", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--screenshots", help="folder for the screenshots (default: the output folder)")
    options = parser.parse_args()
    site = os.path.abspath(options.site)
    os.makedirs(options.out, exist_ok=True)
    out_dir = os.path.abspath(options.out)
    for name in PAGE_FILES + ("devpath-wasm.js",):
        if not os.path.isfile(os.path.join(site, name)):
            raise Failure(os.path.join(site, name) + " is missing: build the devpath_web target first")
    for tool in ("xxd", "hexdump", "od"):
        if not shutil.which(tool):
            raise Failure("the test needs " + tool + " (Debian packages xxd, bsdextrautils, coreutils)")

    # The site and each broken copy of it, served side by side from one folder.
    root = tempfile.mkdtemp(prefix="page-test-sites-")
    shutil.copytree(site, os.path.join(root, "site"))
    broken_pages = make_broken_sites(site, root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(SiteHandler, directory=root))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    origin = "http://127.0.0.1:" + str(server.server_address[1]) + "/"
    http_url = origin + "site/"
    file_url = "file://" + site + "/"

    devpath = Devpath(options.devpath)
    vectors = read_vectors(options.vectors)
    tally = Tally()
    chromium = find_chromium()
    profile = tempfile.mkdtemp(prefix="page-test-chromium-")
    browser = Chromium(chromium, profile)
    try:
        try:
            browser.send("Browser.getVersion", seconds=START_SECONDS)
        except Failure as failure:
            raise Failure("Chromium did not start: " + str(failure))
        tab = Tab(browser, 390, 844)
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            for name, url in (("file://", file_url), ("http://", http_url)):
                started = time.monotonic()
                tab.load(url + "index.html")
                formats, parses, refused = check_vectors(tab, devpath, vectors, tally, pool)
                check_malformed(tab, devpath, tally)
                check_hex_forms(tab, devpath, tally)
                if url == http_url:
                    check_copy(tab, origin, tally)
                errors = tab.page_errors()
                tally.check("no script errors in the page", not errors, name + ": " + "; ".join(errors))
                print("%s: %d vector rows formatted (x4 flag settings), %d parsed, in %.1f s" % (
                    name, formats, parses, time.monotonic() - started))
                if refused:
                    print("  not a path on their own, refused alike by devpath and the page: " + ", ".join(refused))
        started = time.monotonic()
        reader_tab = Tab(browser, 1280, 900)
        check_reader(reader_tab, http_url, devpath, tally)
        print("reader checks over http:// in %.1f s" % (time.monotonic() - started))
        started = time.monotonic()
        broken_lines = check_broken_pages(chromium, origin, broken_pages, devpath, tally)
        print("broken pages, each must fail a reader check (%.1f s):" % (time.monotonic() - started))
        print("\n".join(broken_lines))
        http_times, http_sizes = measure_load(tab, http_url + "index.html", 5)
        gzip_times, gzip_sizes = measure_load(tab, origin + "gzip/site/index.html", 5)
        file_times, _ = measure_load(tab, file_url + "index.html", 5)
        ok, boot_hex, _ = devpath.parse(BOOT_PATH_TEXT)
        screenshots = write_screenshots(tab, http_url, options.screenshots or out_dir, bytes.fromhex(boot_hex))
        missing = sorted(set(path for path, status in SiteHandler.statuses
                             if status == 404 and not path.startswith("/broken-")))
        tally.check("nothing the page asks for is missing (favicon included)", not missing, json.dumps(missing))
    finally:
        browser.close()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(root, ignore_errors=True)

    print("checks passed / failed:")
    for what, (passed, failed) in tally.counts.items():
        print("  %-75s %5d %5d" % (what, passed, failed))
    disk = {name: os.path.getsize(os.path.join(site, name)) for name in PAGE_FILES + ("devpath-wasm.js",)}
    http_weight = sum(http_sizes.get(name, 0) for name in PAGE_FILES)
    gzip_weight = sum(gzip_sizes.get(name, 0) for name in PAGE_FILES)
    print("page weight over HTTP as Chromium loaded it, served as python3 -m http.server serves it (no compression):"
          " %d bytes (%s)" % (http_weight, ", ".join("%s %d" % (name, size) for name, size in sorted(http_sizes.items()))))
    print("page weight over HTTP served gzip'd (level 6), as Chromium loaded it: %d bytes (%s)" % (
        gzip_weight, ", ".join("%s %d" % (name, size) for name, size in sorted(gzip_sizes.items()))))
    print("page weight from file:// (on disk): %d bytes (index.html, style.css, convert.js, page.js, devpath-wasm.js)" %
          sum(disk[name] for name in ("index.html", "style.css", "convert.js", "page.js", "devpath-wasm.js")))
    print("navigation to first result, ms, 5 loads each: http:// %s; http:// gzip'd %s; file:// %s" % (
        " ".join("%.1f" % value for value in http_times), " ".join("%.1f" % value for value in gzip_times),
        " ".join("%.1f" % value for value in file_times)))
    print("screenshots: " + ", ".join(screenshots))
    # The budget holds for the page as a server that does not compress sends it, which
    # is the most a reader downloads; a compressing server sends the gzip'd figure.
    tally.check("page weight over HTTP, uncompressed, within 150 KB (150,000 bytes)", 0 < http_weight <= 150000 and
                0 < gzip_weight < http_weight, "%d bytes uncompressed, %d bytes gzip'd" % (http_weight, gzip_weight))
    if tally.failures:
        print("%d checks failed; the first ones:" % len(tally.failures))
        for failure in tally.failures[:25]:
            print("  " + failure)
        return 1
    if any(sizes.get(name, 0) == 0 for sizes in (http_sizes, gzip_sizes) for name in PAGE_FILES):
        print("the page did not load all its resources over HTTP: " + json.dumps([http_sizes, gzip_sizes]))
        return 1
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print("page test: " + str(failure), file=sys.stderr)
        sys.exit(1)
    except subprocess.TimeoutExpired as timeout:
        print("page test: devpath did not finish: " + str(timeout), file=sys.stderr)
        sys.exit(1)
