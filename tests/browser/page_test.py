#!/usr/bin/env python3
"""The device path page in headless Chromium, checked against devpath and the node vectors.

Loads the built page (from file:// and over HTTP), types every case of tests/vectors/*.vec
into its box through the page's own controls, and compares what the page shows with what
the vector says and with what `devpath` prints for the same input: node bytes to text
under each of the four flag settings, text to bytes, malformed hex and text. Also
measures the page's weight and the time from navigation to its first result, and writes
a screenshot of a real boot path and a malformed one to the output folder.

Chromium is driven over its DevTools protocol on a pipe (--remote-debugging-pipe), with
nothing but the standard library. Every step has a deadline; Chromium is killed when the
test ends, whether it passed, failed or timed out.

usage: page_test.py --site DIR --devpath EXE --vectors DIR --out DIR
"""
import argparse
import base64
import concurrent.futures
import fcntl
import functools
import glob
import http.server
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
# The same path cut short: the hard drive node claims 42 bytes where 20 remain.
MALFORMED_HEX = ("02010C00D041030A00000000 01010600021F 03120A000000FFFF0000 "
                 "04012A00010000000008000000000000")
MALFORMED_TEXTS = [
    "PciRoot(0x0)/Pci(0x1F,0x2)/Foo(3)/\\EFI\\BOOT\\BOOTX64.EFI",
    "PciRoot(0x0)/Pci(0x1F,0x2",
    "PciRoot(0x0)//Pci(0x1F,0x2)",
    "PciRoot(0x0)/Pci(0x1F,0x2)x",
]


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


# The page's controls, set as a reader sets them, then what the page shows.
RUN_CASES = r"""
(cases => {
  const $ = id => document.getElementById(id);
  const results = [];
  for (const c of cases) {
    // A switch that changes is clicked, as a reader clicks it; then the box is typed into.
    $('mode').value = c.mode;
    $('input').value = c.input;
    for (const [id, on] of [['display-only', c.displayOnly], ['shortcuts', c.shortcuts]]) {
      if ($(id).checked !== on) $(id).click();
    }
    const started = performance.now();
    $('input').dispatchEvent(new Event('input'));
    const milliseconds = performance.now() - started;
    const error = $('error');
    const mark = document.querySelector('#error-context mark');
    results.push({
      milliseconds,
      output: $('output').textContent,
      error: error.hidden ? '' : $('error-text').textContent,
      marked: mark ? mark.textContent : null,
      rows: [...document.querySelectorAll('#nodes tbody tr')].map(row => ({
        cells: [...row.cells].slice(0, 4).map(cell => cell.textContent),
        text: row.querySelector('code') ? row.querySelector('code').textContent : null,
        remark: row.querySelector('.remark') ? row.querySelector('.remark').textContent : '',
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

    def nodes(self, hex_text, display_only, shortcuts):
        """The rows `devpath text --nodes --json` lists, as the page's table shows them."""
        flags = (["--display-only"] if display_only else []) + (["--shortcuts"] if shortcuts else [])
        _, out, _ = self.run("text", "--nodes", "--json", *flags, hex_text)
        rows = []
        for node in json.loads(out)["nodes"]:
            remark = "end of the path" if node["endOfPath"] else (
                "generic form: " + node["generic"] if node["generic"] else "")
            rows.append({"cells": [str(node["offset"]), "0x%02X" % node["type"], "0x%02X" % node["subType"],
                                   str(node["length"])], "text": node["text"] or "", "remark": remark})
        return rows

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


def check_vectors(tab, devpath, vectors, tally, pool):
    # Node bytes to text: every format row under all four flag settings against devpath,
    # and under its own flags against the vector text; the node table's first row too.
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
            first = shown["rows"][0] if shown["rows"] else {"text": None}
            tally.check("node table row, same as the vector", first["text"] == row["text"] and
                        len(shown["rows"]) == 2, label + ": table " + json.dumps(shown["rows"]))
            listed = devpath.nodes(row["hex"] + END_OF_PATH, display_only, shortcuts)
            table = [{key: entry[key] for key in ("cells", "text", "remark")} for entry in shown["rows"]]
            tally.check("node table, same as devpath text --nodes", table == listed,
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
                        shown["error"] == error and error != "",
                        label + ": page " + json.dumps(shown["error"]) + ", devpath " + json.dumps(error))
            continue
        tally.check("text to bytes, same as devpath", ok and shown["output"] == out and shown["error"] == "",
                    label + ": page " + json.dumps(shown["output"]) + " " + json.dumps(shown["error"]) +
                    ", devpath " + json.dumps(out) + " " + json.dumps(error))
        tally.check("text to bytes, same as the vector", shown["output"] == row["hex"] + END_OF_PATH,
                    label + ": page " + shown["output"] + ", vector " + row["hex"] + END_OF_PATH)
    return len(format_rows), len(parse_rows), sorted(refused)


def check_malformed(tab, devpath, tally):
    # Text that does not parse: devpath's error word for word, and the character at the
    # position it names marked in the box's text.
    cases = [{"mode": "auto", "input": text, "displayOnly": False, "shortcuts": False} for text in MALFORMED_TEXTS]
    for text, shown in zip(MALFORMED_TEXTS, run_cases(tab, cases)):
        ok, _, error = devpath.parse(text)
        position = int(error.rsplit(" ", 1)[1]) if error.split(" ")[-2:-1] == ["character"] else None
        expected_mark = (text[position] if position < len(text) else " ") if position is not None else None
        tally.check("malformed text, same error as devpath", not ok and shown["error"] == error and
                    shown["output"] == "" and shown["marked"] == expected_mark,
                    json.dumps(text) + ": page " + json.dumps(shown) + ", devpath " + json.dumps(error))

    # A path cut short: the nodes before the bad one with their texts, the bad one marked,
    # devpath's error.
    shown = run_cases(tab, [{"mode": "auto", "input": MALFORMED_HEX, "displayOnly": False, "shortcuts": False}])[0]
    ok, _, error = devpath.text(MALFORMED_HEX.replace(" ", ""), False, False)
    texts = [row["text"] for row in shown["rows"]]
    marks = [row["malformed"] for row in shown["rows"]]
    tally.check("malformed bytes, same error as devpath, bad node marked",
                not ok and shown["error"] == error and texts == ["PciRoot(0x0)", "Pci(0x1F,0x2)",
                                                                 "Sata(0x0,0xFFFF,0x0)", ""] and
                marks == [False, False, False, True] and shown["rows"][3]["cells"] == ["28", "0x04", "0x01", "42"],
                "page " + json.dumps(shown) + ", devpath " + json.dumps(error))

    # A long box that looks like hex up to its last character reads as text at once (a
    # pattern that backtracks would never return), and is refused as devpath refuses it.
    long_text = "0" * 100000 + "G"
    started = time.monotonic()
    shown = run_cases(tab, [{"mode": "auto", "input": long_text, "displayOnly": False, "shortcuts": False}])[0]
    seconds = time.monotonic() - started
    ok, _, error = devpath.parse(long_text)
    tally.check("long text, same error as devpath, in time", not ok and shown["error"] == error and seconds < 10,
                "%.1f s, page %s, devpath %s" % (seconds, json.dumps(shown["error"]), json.dumps(error)))

    # A megabyte of short nodes: the whole text as devpath prints it, and a table that
    # shows its first 2000 rows and counts the rest.
    short_nodes = bytes.fromhex("0101050002" * 200000 + END_OF_PATH)
    shown = run_cases(tab, [{"mode": "hex", "input": short_nodes.hex(), "displayOnly": False, "shortcuts": False}])[0]
    ok, out = devpath.text_of_file(short_nodes)
    tally.check("a megabyte path, same as devpath", ok and shown["output"] == out and shown["error"] == "" and
                len(shown["rows"]) == 2001 and shown["rows"][-1]["remark"] == "and 198001 more nodes, not shown" and
                shown["rows"][0]["remark"] == "generic form: shorter than its 6-byte layout",
                "page %d characters, %d rows (last %s), error %s; devpath %s, %d characters" % (
                    len(shown["output"]), len(shown["rows"]), json.dumps(shown["rows"][-1:]), json.dumps(shown["error"]),
                    ok, len(out)))
    print("  a megabyte path of 200000 short nodes: %.0f ms in the page" % shown["milliseconds"])

    # A list of two paths, as a load option holds them: one line each, as devpath prints them.
    two_paths = "01010600021F7FFF0400 01010600031F7FFF0400"
    shown = run_cases(tab, [{"mode": "auto", "input": two_paths, "displayOnly": False, "shortcuts": False}])[0]
    ok, out, _ = devpath.text(two_paths.replace(" ", ""), False, False)
    tally.check("a list of paths, same as devpath", ok and shown["output"] == out == "Pci(0x1F,0x2)\nPci(0x1F,0x3)",
                "page " + json.dumps(shown["output"]) + ", devpath " + json.dumps(out))

    # Hex in the forms people paste it: blanks, commas, 0x; and a digit that is not one.
    ok, boot_hex, _ = devpath.parse(BOOT_PATH_TEXT)
    pasted = ", ".join("0x" + boot_hex[index:index + 2] for index in range(0, len(boot_hex), 2))
    spaced = " ".join(boot_hex[index:index + 8] for index in range(0, len(boot_hex), 8))
    shown = run_cases(tab, [{"mode": "auto", "input": form, "displayOnly": False, "shortcuts": False}
                            for form in (pasted, spaced, boot_hex.lower())])
    for form, result in zip(("0x-and-commas", "blank-separated", "lower-case"), shown):
        tally.check("pasted hex forms", ok and result["output"] == BOOT_PATH_TEXT and result["error"] == "",
                    form + ": " + json.dumps(result))
    shown = run_cases(tab, [{"mode": "hex", "input": "0201 0CZ0", "displayOnly": False, "shortcuts": False}])[0]
    tally.check("pasted hex forms", shown["error"] == "\"Z\" is not a hexadecimal digit at character 7" and
                shown["marked"] == "Z", "bad digit: " + json.dumps(shown))


def check_copy(tab, origin, tally):
    # The copy button puts the result on the clipboard, as the reader sees it.
    tab.browser.send("Browser.grantPermissions", {"origin": origin.rstrip("/"),
                                                  "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
    tab.send("Emulation.setFocusEmulationEnabled", {"enabled": True})
    run_cases(tab, [{"mode": "auto", "input": BOOT_PATH_TEXT, "displayOnly": False, "shortcuts": False}])
    # The page says what the click did once the clipboard has answered, which on a busy
    # machine can take a while: wait for that word (it clears itself 1.5 s later, so it
    # is read as soon as it shows), then read the clipboard.
    copied = tab.evaluate("(async () => { const copied = document.getElementById('copied');"
                          " copied.textContent = ''; document.getElementById('copy').click();"
                          " const deadline = performance.now() + " + str(LOAD_SECONDS * 1000) + ";"
                          " while (copied.textContent === '' && performance.now() < deadline)"
                          "   await new Promise(done => setTimeout(done, 10));"
                          " const said = copied.textContent;"
                          " return [await navigator.clipboard.readText(), document.getElementById('output').textContent,"
                          " said]; })()")
    tally.check("copy button", copied[0] == copied[1] != "" and copied[2] == "copied", json.dumps(copied))


def measure_load(tab, url, loads):
    """Milliseconds from navigation to the first result, and the bytes each resource took."""
    times, sizes = [], {}
    # Every load from the network, as a first visit makes it.
    tab.send("Network.enable")
    tab.send("Network.setCacheDisabled", {"cacheDisabled": True})
    for _ in range(loads):
        tab.load(url)
        times.append(float(tab.evaluate("document.documentElement.dataset.firstResultMs")))
        entries = tab.evaluate("[...performance.getEntriesByType('navigation'), "
                               "...performance.getEntriesByType('resource')]"
                               ".map(e => [e.name, e.encodedBodySize])")
        sizes = {urllib.parse.urlparse(name).path.rsplit("/", 1)[-1]: size for name, size in entries}
    return times, sizes


def write_screenshot(tab, base_url, sheet):
    # Two phone-wide frames side by side: the boot path, and the same path cut short.
    frames = [("a boot entry's path", {"in": BOOT_PATH_TEXT}), ("the same path cut short", {"in": MALFORMED_HEX})]
    html = ["<!doctype html><meta charset=utf-8><style>body{margin:0;display:flex;gap:12px;padding:12px;"
            "background:#c9d1d9;font:14px system-ui}figure{margin:0}figcaption{padding:4px 0}"
            "iframe{width:390px;height:1020px;border:0;background:#fff}</style>"]
    for caption, fields in frames:
        html.append("<figure><figcaption>" + caption + "</figcaption><iframe src=\"" + base_url + "index.html#" +
                    urllib.parse.urlencode(fields) + "\"></iframe></figure>")
    with open(sheet, "w", encoding="utf-8") as page:
        page.write("".join(html))
    tab.send("Emulation.setDeviceMetricsOverride", {"width": 830, "height": 1080, "deviceScaleFactor": 1,
                                                    "mobile": False})
    tab.navigate(base_url + SHEET_NAME)
    deadline = time.monotonic() + LOAD_SECONDS
    while time.monotonic() < deadline:
        ready = tab.evaluate("[...document.querySelectorAll('iframe')].every(f => "
                             "f.contentDocument?.documentElement?.dataset.ready === '1')")
        if ready:
            break
        time.sleep(0.05)
    else:
        raise Failure("the screenshot's frames did not show their results")
    # What each frame shows, and two animation frames in each, so the capture comes after
    # they have painted.
    shown = tab.evaluate("Promise.all([...document.querySelectorAll('iframe')].map(f => new Promise(done =>"
                         " f.contentWindow.requestAnimationFrame(() => f.contentWindow.requestAnimationFrame(() =>"
                         " done([f.contentDocument.getElementById('output').textContent,"
                         " f.contentDocument.getElementById('error-text').textContent]))))))")
    if shown[0][1] != "" or not shown[0][0].startswith("02010C00") or not shown[1][1].startswith("malformed"):
        raise Failure("the screenshot's frames show something else: " + json.dumps(shown))
    image = tab.send("Page.captureScreenshot", {"format": "png"})["data"]
    path = os.path.join(os.path.dirname(sheet), "page-screenshot.png")
    with open(path, "wb") as png:
        png.write(base64.b64decode(image))
    return path


SHEET_NAME = "screenshot-sheet.html"


class SiteHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the site folder, and the screenshot sheet from the output folder beside it
    (same origin, so the sheet can see when its frames are ready). Everything else is
    served as `python3 -m http.server` serves it."""
    sheet_path = None

    def translate_path(self, path):
        if urllib.parse.urlparse(path).path == "/" + SHEET_NAME:
            return self.sheet_path
        return super().translate_path(path)

    def log_message(self, *arguments):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--devpath", required=True)
    parser.add_argument("--vectors", required=True)
    parser.add_argument("--out", required=True)
    options = parser.parse_args()
    site = os.path.abspath(options.site)
    os.makedirs(options.out, exist_ok=True)
    out_dir = os.path.abspath(options.out)
    for name in ("index.html", "style.css", "page.js", "devpath.wasm", "devpath-wasm.js"):
        if not os.path.isfile(os.path.join(site, name)):
            raise Failure(os.path.join(site, name) + " is missing: build the devpath_web target first")

    SiteHandler.sheet_path = os.path.join(out_dir, SHEET_NAME)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(SiteHandler, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    http_url = "http://127.0.0.1:" + str(server.server_address[1]) + "/"
    file_url = "file://" + site + "/"

    devpath = Devpath(options.devpath)
    vectors = read_vectors(options.vectors)
    tally = Tally()
    profile = tempfile.mkdtemp(prefix="page-test-chromium-")
    browser = Chromium(find_chromium(), profile)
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
                if url == http_url:
                    check_copy(tab, http_url, tally)
                errors = tab.page_errors()
                tally.check("no script errors in the page", not errors, name + ": " + "; ".join(errors))
                print("%s: %d vector rows formatted (x4 flag settings), %d parsed, in %.1f s" % (
                    name, formats, parses, time.monotonic() - started))
                if refused:
                    print("  not a path on their own, refused alike by devpath and the page: " + ", ".join(refused))
        http_times, http_sizes = measure_load(tab, http_url + "index.html", 5)
        file_times, _ = measure_load(tab, file_url + "index.html", 5)
        screenshot = write_screenshot(tab, http_url, SiteHandler.sheet_path)
    finally:
        browser.close()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)

    print("checks passed / failed:")
    for what, (passed, failed) in tally.counts.items():
        print("  %-55s %5d %5d" % (what, passed, failed))
    disk = {name: os.path.getsize(os.path.join(site, name))
            for name in ("index.html", "style.css", "page.js", "devpath.wasm", "devpath-wasm.js")}
    http_weight = sum(http_sizes.get(name, 0) for name in ("index.html", "style.css", "page.js", "devpath.wasm"))
    print("page weight over HTTP as Chromium loaded it: %d bytes (%s)" % (
        http_weight, ", ".join("%s %d" % (name, size) for name, size in sorted(http_sizes.items()))))
    print("page weight from file:// (on disk): %d bytes (index.html, style.css, page.js, devpath-wasm.js)" %
          sum(disk[name] for name in ("index.html", "style.css", "page.js", "devpath-wasm.js")))
    print("navigation to first result, ms, 5 loads each: http:// %s; file:// %s" % (
        " ".join("%.1f" % value for value in http_times), " ".join("%.1f" % value for value in file_times)))
    print("screenshot: " + screenshot)
    if tally.failures:
        print("%d checks failed; the first ones:" % len(tally.failures))
        for failure in tally.failures[:25]:
            print("  " + failure)
        return 1
    if any(http_sizes.get(name, 0) == 0 for name in ("index.html", "style.css", "page.js", "devpath.wasm")):
        print("the page did not load all its resources over HTTP: " + json.dumps(http_sizes))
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
