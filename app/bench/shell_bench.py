#!/usr/bin/python3
"""The desktop program's start, memory and a search over 10,000 rows, against KeePassXC, under a display of its own.

Usage: shell_bench.py [--old OLD_PROGRAM] [--floor FLOOR_PROGRAM] [--runs N] [--search] DRIVEN_PROGRAM

DRIVEN_PROGRAM is the test build of the program with the page driver (tarnwick_driven), best from
a build without sanitizers; OLD_PROGRAM another build of it (the commit before a change) that
takes turns with it, round by round, and with keepassxc; FLOOR_PROGRAM the build's webkit_floor (a
window with one web view showing a line of text, WebKit set up as ours), whose start and memory
are what WebKitGTK itself costs, timed the same way. Xvfb and a private session bus are
started here and stopped by their process ids. Runs with Debian's python3 (python3-xlib watches
the display's damage).

The database is keepassxc's own: a KeePass XML document of 10,000 entries in 50 groups that
`keepassxc-cli import` turns into a KDBX file. Each round and program:
- start: exec to the painted open screen, for both programs the last repaint of their windows
  (the display's damage, rectangles of at least 64×64 px) before 2 s of quiet, once ours shows its
  open screen and keepassxc has mapped its window (ours runs with GTK's caret blink off, whose
  every blink repaints the web view's whole surface and so never lets the window go quiet); beside it the page's first contentful paint
  ("Loading…") and keepassxc's mapped window;
- the proportional set size of all the program's processes (web processes included) at the open
  screen, once it settled, and beside it their private memory (USS), which does not move with what
  else on the machine maps the same libraries;
- with --search, the 10,000-entry file opened (ours from its open screen, keepassxc with --pw-stdin), then a
  search typed with xdotool that matches every row ("Entry", or --query's keys): time from the keystrokes to the last
  repaint of the window (the display's damage, rectangles of at least 64×64 px, with 2 s of quiet
  after it), and the PSS once it settled.
Prints every figure, the medians, the ratios to keepassxc's medians and the load average before
and after; and the bridge round trip of a trivial command over 1,000 calls in the page (the page's
clock is coarse: the mean over all of them says more than the median).

To see where the memory sits: with SHELL_BENCH_SMAPS set to a folder, every process's smaps is
written there at each stage (open_screen, opened, rows, floor), named stage.process.pid; with
SHELL_BENCH_PROGRAM_LOG set to a file, our program's standard error (its web processes' included)
is added to it.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import uuid
from pathlib import Path
from xml.sax.saxutils import escape

from Xlib import X, display as xdisplay
from Xlib.error import ConnectionClosedError
from Xlib.ext import damage

PASSWORD = "benchmark password"
QUERY = "Entry"
ENTRIES = 10000
GROUPS = 50
QUIET_S = 2.0
MIN_AREA = 64 * 64


def load():
    return Path("/proc/loadavg").read_text().split()[:3]


def free_display():
    for n in range(140, 400):
        if not Path(f"/tmp/.X11-unix/X{n}").exists() and not Path(f"/tmp/.X{n}-lock").exists():
            return f":{n}"
    raise SystemExit("no free display number")


def start_session(work):
    display = free_display()
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=open(os.environ.get("SHELL_BENCH_XVFB_LOG", os.devnull), "w"))
    deadline = time.time() + 15
    while not Path(f"/tmp/.X11-unix/X{display[1:]}").exists():
        if time.time() > deadline:
            raise SystemExit("Xvfb did not start")
        time.sleep(0.05)
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                            f"--address=unix:path={work}/bus"], stdout=subprocess.PIPE, text=True)
    address = bus.stdout.readline().strip()
    return display, address, [xvfb, bus]


def children_of(pid):
    """The process and everything it started, by parent id."""
    parents = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
                parents.setdefault(int(fields[1]), []).append(int(entry.name))
            except OSError:
                pass
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(parents.get(current, []))
    return found


def memory_kib(pid, fields=("Pss:",)):
    total = 0
    for member in children_of(pid):
        try:
            for line in Path(f"/proc/{member}/smaps_rollup").read_text().splitlines():
                if line.startswith(fields):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def pss_kib(pid):
    return memory_kib(pid)


def pss_by_process(pid):
    """Each process of the program by its name, with its PSS in KiB: where the memory sits."""
    found = {}
    for member in children_of(pid):
        try:
            name = Path(f"/proc/{member}/comm").read_text().strip()
            pss = sum(int(line.split()[1]) for line in Path(f"/proc/{member}/smaps_rollup").read_text().splitlines()
                      if line.startswith("Pss:"))
        except OSError:
            continue
        found[name] = found.get(name, 0) + pss
    return found


def dump_smaps(pid, stage):
    """With SHELL_BENCH_SMAPS set to a folder, every process's smaps at a stage, to see where memory sits."""
    folder = os.environ.get("SHELL_BENCH_SMAPS")
    if not folder:
        return
    for member in children_of(pid):
        try:
            name = Path(f"/proc/{member}/comm").read_text().strip()
            Path(folder, f"{stage}.{name}.{member}").write_text(Path(f"/proc/{member}/smaps").read_text())
        except OSError:
            pass


def uss_kib(pid):
    """The memory no other process shares (private pages): unlike the PSS, it does not move with
    what else on the machine maps the same libraries (other WebKit programs' tests, say)."""
    return memory_kib(pid, ("Private_Clean:", "Private_Dirty:"))


def keepass_xml(path):
    """KeePass's XML document: 10,000 entries in 50 groups, for keepassxc-cli to import."""
    def uid():
        import base64
        return base64.b64encode(uuid.uuid4().bytes).decode()

    groups = [[] for _ in range(GROUPS)]
    for n in range(ENTRIES):
        groups[n % GROUPS].append(
            f"<Entry><UUID>{uid()}</UUID>"
            f"<String><Key>Title</Key><Value>Entry {n}</Value></String>"
            f"<String><Key>UserName</Key><Value>user{n}@example.com</Value></String>"
            f"<String><Key>Password</Key><Value ProtectInMemory=\"True\">pw-{n}-Kx9!qZ</Value></String>"
            f"<String><Key>URL</Key><Value>https://site{n}.example/login</Value></String>"
            f"<String><Key>Notes</Key><Value>{escape(f'Notes of entry {n}')}</Value></String></Entry>")
    body = "".join(f"<Group><UUID>{uid()}</UUID><Name>Group {g}</Name>{''.join(entries)}</Group>"
                   for g, entries in enumerate(groups))
    path.write_text('<?xml version="1.0" encoding="utf-8" standalone="yes"?><KeePassFile><Meta>'
                    "<Generator>shell_bench</Generator><DatabaseName>bench</DatabaseName></Meta><Root>"
                    f"<Group><UUID>{uid()}</UUID><Name>Root</Name>{body}</Group></Root></KeePassFile>")


def make_database(work, env):
    xml = work / "bench.xml"
    database = work / "bench.kdbx"
    keepass_xml(xml)
    subprocess.run(["keepassxc-cli", "import", "-q", "-p", "-t", "100", str(xml), str(database)],
                   input=f"{PASSWORD}\n{PASSWORD}\n", text=True, env=dict(env, QT_QPA_PLATFORM="offscreen"),
                   check=True, stdout=subprocess.DEVNULL)
    return database


class Damage:
    """Repaints anywhere on the display, with their times (the root window's damage covers every window
    drawn into it)."""

    def __init__(self, name):
        self.name = name
        self.connect()
        self.events = []
        self.reconnections = 0
        self.running = True
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def connect(self):
        self.display = xdisplay.Display(self.name)
        self.display.damage_query_version()
        # The bounding box of what was drawn since the last look, reset after each look: a few events
        # a frame, where raw rectangles (a glyph each) overflow the connection.
        self.damage = self.display.screen().root.damage_create(damage.DamageReportBoundingBox)
        self.display.flush()

    def loop(self):
        while self.running:
            try:
                self.look()
            except ConnectionClosedError:
                # Now and then the server drops this connection while the programs on the display go
                # on (seen under load); a new one watches on, and the gap is a few milliseconds.
                if not self.running:
                    return
                self.reconnections += 1
                print(f"the display closed the repaint watcher's connection; watching again "
                      f"({self.reconnections})", file=sys.stderr, flush=True)
                self.connect()

    def look(self):
        if not self.display.pending_events():
            time.sleep(0.002)
            return
        large = False
        while self.display.pending_events():
            area = getattr(self.display.next_event(), "area", None)
            large = large or (area is not None and area.width * area.height >= MIN_AREA)
        if large:
            self.events.append(time.time())
        self.display.damage_subtract(self.damage)
        self.display.flush()

    def settled_after(self, started, timeout=120):
        """The time of the last large repaint after `started`, once QUIET_S passed without one."""
        deadline = started + timeout
        while time.time() < deadline:
            after = [t for t in self.events if t >= started]
            if after and time.time() - after[-1] >= QUIET_S:
                return after[-1]
            time.sleep(0.05)
        raise SystemExit("the window never settled")

    def close(self):
        self.running = False
        self.thread.join()
        self.display.close()


# The page tests' helpers (app/tests/gui/support/page_client.cpp), before every script.
SCRIPT_PRELUDE = """
const $ = (s) => document.querySelector(s);
const fill = (s, v) => { const e = $(s); if (!e) return false; e.focus(); e.value = v;
  e.dispatchEvent(new Event('input', { bubbles: true })); return true; };
const click = (s, piece) => { const e = [...document.querySelectorAll(s)].find((x) => piece === undefined ||
  x.textContent.includes(piece)); if (!e) return false; e.click(); return true; };
const text = (s) => { const e = $(s); return e ? e.textContent : null; };
"""


class Driver:
    def __init__(self, folder):
        self.folder = Path(folder)
        self.count = 0

    def run(self, body, timeout=20):
        self.count += 1
        name = f"b{self.count}"
        partial = self.folder / f"{name}.partial"
        partial.write_text("(() => {" + SCRIPT_PRELUDE + body + "\n})()")
        partial.rename(self.folder / f"{name}.js")
        out = self.folder / f"{name}.out"
        deadline = time.time() + timeout
        while not out.exists():
            if time.time() > deadline:
                return None
            time.sleep(0.005)
        status, _, value = out.read_text().partition("\n")
        return json.loads(value) if status == "ok" else None

    def until(self, body, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            value = self.run(body)
            if value is not None:
                return value
            time.sleep(0.02)
        shown = self.run("return document.body ? document.body.innerText.slice(0, 400) : null;", timeout=5)
        raise SystemExit(f"the page never answered {body}; it shows: {shown}")


def end(process, home):
    """Stops the program by its process id and removes its home."""
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    shutil.rmtree(home, ignore_errors=True)


def type_text(env, text, window=None):
    if window:
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, stdout=subprocess.DEVNULL)
    subprocess.run(["xdotool", "type", "--delay", "30", text], env=env)


def windows_of(pid, env):
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid)], env=env,
                           capture_output=True, text=True, timeout=60).stdout.split()
    return found


def tarnwick_home(env, work, database):
    """A fresh home that remembers the database, and the environment that runs the program in it."""
    home = Path(tempfile.mkdtemp(dir=work))
    scripts = home / "scripts"
    scripts.mkdir()
    config = home / "config" / "org.tarnwick.Tarnwick"
    config.mkdir(parents=True)
    (config / "config.toml").write_text(f'[[database]]\npath = "{database}"\n')
    # A blinking caret repaints the web view's whole surface: without the blink the window goes quiet
    # once painted, as keepassxc's does.
    (home / "config" / "gtk-3.0").mkdir()
    (home / "config" / "gtk-3.0" / "settings.ini").write_text("[Settings]\ngtk-cursor-blink = false\n")
    run_env = dict(env, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"), XDG_DATA_HOME=str(home / "data"),
                   XDG_RUNTIME_DIR=str(home), TARNWICK_PAGE_DRIVER_DIR=str(scripts))
    return home, scripts, run_env


def open_from_open_screen(driver):
    """The big file, opened from the open screen; the first open offers quick unlock: declined."""
    driver.run(f"return fill('#password', {json.dumps(PASSWORD)}) && click('button[type=submit]');")
    driver.until("const no = [...document.querySelectorAll('button')].find((b) => b.textContent === 'No');"
                 "if (no) no.click();"
                 "return document.querySelector('input[type=search]') && "
                 "!document.querySelector('.unlock-current') ? true : null;", timeout=120)


def tarnwick_run(program, env, work, database, screen, measure_bridge, search):
    home, scripts, run_env = tarnwick_home(env, work, database)
    started = time.time()
    log = os.environ.get("SHELL_BENCH_PROGRAM_LOG")
    process = subprocess.Popen([program], env=run_env, stdout=subprocess.DEVNULL,
                               stderr=open(log, "a") if log else subprocess.DEVNULL)
    driver = Driver(scripts)
    # The first paint as the page itself dates it, against the wall clock at exec.
    painted = driver.until("const p = performance.getEntriesByName('first-contentful-paint')[0] || "
                           "performance.getEntriesByType('paint')[0]; "
                           "return p && document.querySelector('.unlock-current, .open-screen') ? "
                           "performance.timeOrigin + p.startTime : null;", timeout=60)
    open_screen = driver.until("return document.querySelector('.unlock-current, .open-screen') ? "
                               "performance.timeOrigin + performance.now() : null;")
    result = {"first_paint_ms": painted - started * 1000, "open_screen_seen_ms": open_screen - started * 1000,
              "start_ms": (screen.settled_after(started) - started) * 1000}
    result["pss_kib"] = pss_kib(process.pid)
    result["uss_kib"] = uss_kib(process.pid)
    result["pss_by_process"] = pss_by_process(process.pid)
    dump_smaps(process.pid, "open_screen")
    if measure_bridge:
        driver.run("window.__bench = null; (async () => { const b = window.__TARNWICK__; const t = [];"
                   " const s0 = performance.now();"
                   " for (let i = 0; i < 1000; i++) { const s = performance.now(); await b.invoke('app_info', {});"
                   " t.push(performance.now() - s); } t.sort((x, y) => x - y);"
                   " window.__bench = { median: t[499], p99: t[989], max: t[999],"
                   " mean: (performance.now() - s0) / 1000 }; })(); return true;")
        result["bridge"] = driver.until("return window.__bench;", timeout=120)
    if not search:
        end(process, home)
        return result
    open_from_open_screen(driver)
    window = windows_of(process.pid, run_env)[0]
    time.sleep(3)
    result["opened_pss_by_process"] = pss_by_process(process.pid)
    dump_smaps(process.pid, "opened")
    driver.run("document.querySelector('input[type=search]').focus(); return true;")
    time.sleep(1)
    typed = time.time()
    type_text(run_env, QUERY, window)
    settled = screen.settled_after(typed)
    result["search_ms"] = (settled - typed) * 1000
    result["search_title"] = driver.run("return text('.list-title');")
    result["rows_pss_kib"] = pss_kib(process.pid)
    result["rows_uss_kib"] = uss_kib(process.pid)
    result["rows_pss_by_process"] = pss_by_process(process.pid)
    dump_smaps(process.pid, "rows")
    result["page_memory"] = driver.run(
        "const m = performance.memory; return { wasm_bytes: (typeof Module !== 'undefined' && Module.HEAP8) ?"
        " Module.HEAP8.length : null,"
        " js_heap_used: m ? m.usedJSHeapSize : null };")
    end(process, home)
    return result


def keepassxc_env(env, work):
    home = Path(tempfile.mkdtemp(dir=work))
    return home, dict(env, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"), XDG_DATA_HOME=str(home / "data"),
                      XDG_CACHE_HOME=str(home / "cache"), XDG_RUNTIME_DIR=str(home), QT_QPA_PLATFORM="xcb")


def keepassxc_run(env, work, database, screen, search):
    home, run_env = keepassxc_env(env, work)
    started = time.time()
    process = subprocess.Popen(["keepassxc"], env=run_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    windows_of(process.pid, run_env)
    result = {"mapped_ms": (time.time() - started) * 1000, "start_ms": (screen.settled_after(started) - started) * 1000}
    result["pss_kib"] = pss_kib(process.pid)
    result["uss_kib"] = uss_kib(process.pid)
    end(process, home)
    if not search:
        return result

    home, run_env = keepassxc_env(env, work)
    process = subprocess.Popen(["keepassxc", "--pw-stdin", str(database)], env=run_env, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
    process.stdin.write(PASSWORD + "\n")
    process.stdin.close()
    window = windows_of(process.pid, run_env)[0]
    # Open once the title names the file without the lock mark.
    deadline = time.time() + 120
    while True:
        title = subprocess.run(["xdotool", "getwindowname", window], env=run_env, capture_output=True,
                               text=True).stdout
        if "bench" in title and "Locked" not in title:
            break
        if time.time() > deadline:
            raise SystemExit(f"keepassxc never opened the file: {title}")
        time.sleep(0.1)
    time.sleep(3)
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "ctrl+f"], env=run_env)
    time.sleep(1)
    typed = time.time()
    type_text(run_env, QUERY, window)
    settled = screen.settled_after(typed)
    result["search_ms"] = (settled - typed) * 1000
    result["rows_pss_kib"] = pss_kib(process.pid)
    result["rows_uss_kib"] = uss_kib(process.pid)
    result["rows_pss_by_process"] = pss_by_process(process.pid)
    end(process, home)
    return result


def floor_run(program, env, work, screen):
    """The bare WebKitGTK window: start to its last repaint and PSS, as keepassxc's are taken."""
    home, run_env = keepassxc_env(env, work)
    started = time.time()
    process = subprocess.Popen([program], env=run_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    windows_of(process.pid, run_env)
    mapped = time.time()
    # It says when its page has drawn; the window's repaint of that frame follows within moments.
    if process.stdout.readline().strip() != "painted":
        raise SystemExit("the floor program ended before its page was drawn")
    time.sleep(0.3)
    result = {"mapped_ms": (mapped - started) * 1000, "start_ms": (screen.settled_after(started) - started) * 1000}
    result["pss_kib"] = pss_kib(process.pid)
    result["uss_kib"] = uss_kib(process.pid)
    result["pss_by_process"] = pss_by_process(process.pid)
    dump_smaps(process.pid, "floor")
    end(process, home)
    return result


def median(values):
    return round(statistics.median(values)) if values else None


def summary(runs):
    return {
        "start_ms": [round(r["start_ms"]) for r in runs],
        "start_median_ms": median([r["start_ms"] for r in runs]),
        "first_paint_or_mapped_median_ms": median([r.get("first_paint_ms", r.get("mapped_ms")) for r in runs]),
        "pss_median_mib": round(statistics.median(r["pss_kib"] for r in runs) / 1024, 1),
        "search_ms": [round(r["search_ms"]) for r in runs if "search_ms" in r],
        "search_median_ms": median([r["search_ms"] for r in runs if "search_ms" in r]),
        "rows_pss_median_mib": median([r["rows_pss_kib"] / 1024 for r in runs if "rows_pss_kib" in r]),
        "uss_median_mib": median([r["uss_kib"] / 1024 for r in runs]),
        "rows_uss_median_mib": median([r["rows_uss_kib"] / 1024 for r in runs if "rows_uss_kib" in r]),
    }


def ratios(ours, theirs):
    return {
        "start": round(ours["start_median_ms"] / theirs["start_median_ms"], 2),
        "pss_open_screen": round(ours["pss_median_mib"] / theirs["pss_median_mib"], 2),
        "search": ratio(ours["search_median_ms"], theirs["search_median_ms"]),
        "pss_rows": ratio(ours["rows_pss_median_mib"], theirs["rows_pss_median_mib"]),
        "uss_open_screen": ratio(ours["uss_median_mib"], theirs["uss_median_mib"]),
        "uss_rows": ratio(ours["rows_uss_median_mib"], theirs["rows_uss_median_mib"]),
    }


def ratio(ours, theirs):
    return round(ours / theirs, 2) if ours and theirs else None


def main():
    global QUERY
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--old")
    parser.add_argument("--floor", help="the build's webkit_floor, timed beside the others")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--search", action="store_true", help="also open the 10,000-entry file and search it")
    parser.add_argument("--query", default=QUERY,
                        help=f"the keys typed for the search (default {QUERY!r}; one key, 'E', times a keystroke)")
    args = parser.parse_args()
    QUERY = args.query
    programs = {"new": os.path.abspath(args.program)}
    if args.old:
        programs["old"] = os.path.abspath(args.old)
    work = Path(tempfile.mkdtemp(prefix="shell-bench-"))
    display, bus, servers = start_session(work)
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY",)}
    env.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=bus)
    report = {"load_before": load()}
    contestants = list(programs) + ["keepassxc"] + (["floor"] if args.floor else [])
    figures = {name: [] for name in contestants}
    bridge = {}
    try:
        database = make_database(work, env)
        screen = Damage(display)
        order = list(figures)
        for round_number in range(args.runs):
            # Each round starts with another program, so that a drifting machine slows all alike.
            turn = order[round_number % len(order):] + order[:round_number % len(order)]
            for name in turn:
                if name == "keepassxc":
                    figures[name].append(keepassxc_run(env, work, database, screen, args.search))
                elif name == "floor":
                    figures[name].append(floor_run(os.path.abspath(args.floor), env, work, screen))
                else:
                    last = round_number == args.runs - 1
                    result = tarnwick_run(programs[name], env, work, database, screen, last, args.search)
                    if last:
                        bridge[name] = {k: round(v, 3) for k, v in result.pop("bridge").items()}
                    figures[name].append(result)
                print(f"round {round_number + 1} {name}: " +
                      json.dumps({k: (round(v) if isinstance(v, float) else v) for k, v in figures[name][-1].items()}),
                      file=sys.stderr, flush=True)
        screen.close()
    finally:
        for server in reversed(servers):
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)
    report["load_after"] = load()
    theirs = summary(figures["keepassxc"])
    report["keepassxc"] = theirs
    for name in programs:
        report[name] = summary(figures[name])
        report[name]["search_titles"] = sorted({r["search_title"] for r in figures[name] if "search_title" in r})
        report[name]["ratios_to_keepassxc"] = ratios(report[name], theirs)
        report[name]["bridge_ms"] = bridge.get(name)
    if args.floor:
        report["floor"] = summary(figures["floor"])
        report["floor"]["ratios_to_keepassxc"] = {
            "start": ratio(report["floor"]["start_median_ms"], theirs["start_median_ms"]),
            "pss_open_screen": ratio(report["floor"]["pss_median_mib"], theirs["pss_median_mib"]),
            "uss_open_screen": ratio(report["floor"]["uss_median_mib"], theirs["uss_median_mib"])}
    report["targets"] = {"start": "<= 1.0", "pss_open_screen": "<= 2.0", "search": "<= 1.0", "pss_rows": "<= 1.5"}
    print(json.dumps(report, indent=1))


if __name__ == "__main__":
    main()
