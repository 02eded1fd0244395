#!/usr/bin/python3
"""Where the desktop program's start and memory go, beside the bare WebKitGTK window's.

Usage: start_profile.py [--floor FLOOR_PROGRAM] [--runs N] [--search] [--perf DIR] DRIVEN_PROGRAM

Runs each program under a display of its own (shell_bench.py's session, database and driver) and
prints, per run:
- a timeline from the exec: each process of the program's tree as it first shows with its own
  command (the network process, the D-Bus proxy, bubblewrap, the web process), the first window
  mapped, the first and last large repaints, and the page's own clock (navigation and resource
  timings of the page's files, the loader's marks for the module's fetch and instantiation and the
  page's first render, the first contentful paint);
- at the open screen once it settled, every process's PSS split by kind of mapping: the linear
  memory of the WebAssembly module (its reservation is the one anonymous mapping of gigabytes), the
  other anonymous memory (JavaScript's heap, malloc's arenas), the shared memory of the painted
  bitmaps, and the libraries, the largest by name; with --search also after the search over
  10,000 rows;
- with --perf DIR, `perf record` of the whole tree into DIR/<program>-<run>.data, for
  `perf report --sort comm,dso`.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import shell_bench as bench  # noqa: E402

# Every process of the tree, with frame-pointer call chains (PERF_OPTIONS replaces them, for
# example "--no-inherit --call-graph dwarf" for the main process's own frames).
PERF_OPTIONS = os.environ.get("PERF_OPTIONS", "-F 1999 -g").split()


class Tree:
    """The program's processes as they appear and exec, polled every 2 ms."""

    def __init__(self, root, started):
        self.root = root
        self.started = started
        self.seen = {}
        self.running = True
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def loop(self):
        while self.running:
            for pid in bench.children_of(self.root):
                try:
                    command = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
                except OSError:
                    continue
                key = (pid, command)
                if command and key not in self.seen:
                    self.seen[key] = time.time()
            time.sleep(0.002)

    def stop(self):
        self.running = False
        self.thread.join()
        return sorted(((t - self.started) * 1000, pid, os.path.basename(command))
                      for (pid, command), t in self.seen.items())


def mapping_kind(header, size_kib):
    fields = header.split(None, 5)
    name = fields[5] if len(fields) > 5 else ""
    if not name:
        # The module's linear memory sits in a reservation of several gigabytes (with its guard
        # region); nothing else in these processes reserves that much.
        return "wasm linear memory" if size_kib >= 4 * 1024 * 1024 else "anonymous"
    if name.startswith("[heap]"):
        return "malloc heap"
    if name.startswith("[stack"):
        return "stacks"
    if name.startswith("/memfd:") or name.startswith("/dev/shm") or "SYSV" in name:
        return "shared memory " + name.split()[0].split("/")[-1][:24]
    if name.startswith("["):
        return name
    return "file " + os.path.basename(name.split(" (deleted)")[0])


def smaps(pid):
    """PSS by kind of mapping (KiB), the anonymous mappings' sizes beside them."""
    kinds = {}
    header, size = None, 0
    try:
        text = Path(f"/proc/{pid}/smaps").read_text()
    except OSError:
        return kinds
    for line in text.splitlines():
        if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
            header = line
        elif line.startswith("Size:"):
            size = int(line.split()[1])
        elif line.startswith("Pss:") and header:
            kind = mapping_kind(header, size)
            kinds[kind] = kinds.get(kind, 0) + int(line.split()[1])
    return kinds


def anonymous_mappings(pid, count=int(os.environ.get("ANON_COUNT", "12"))):
    """The largest anonymous mappings by PSS: size, PSS (MiB) and permissions."""
    found, header, size = [], None, 0
    try:
        text = Path(f"/proc/{pid}/smaps").read_text()
    except OSError:
        return found
    for line in text.splitlines():
        if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
            header = line.split()
        elif line.startswith("Size:"):
            size = int(line.split()[1])
        elif line.startswith("Pss:") and header and len(header) < 6:
            found.append((int(line.split()[1]), size, header[1]))
    found.sort(reverse=True)
    return [f"{round(pss / 1024, 1)} of {round(size / 1024, 1)} MiB {perms}" for pss, size, perms in found[:count]]


def memory_report(root):
    report = {}
    for pid in bench.children_of(root):
        try:
            command = os.path.basename(Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0].decode())
        except OSError:
            continue
        kinds = smaps(pid)
        total = sum(kinds.values())
        if total == 0:
            continue
        libraries = sum(v for k, v in kinds.items() if k.startswith("file "))
        largest = sorted(((v, k) for k, v in kinds.items()), reverse=True)[:12]
        report[f"{pid} {command}"] = {
            "pss_mib": round(total / 1024, 1),
            "files_mib": round(libraries / 1024, 1),
            "largest_mib": {k: round(v / 1024, 1) for v, k in largest},
            "anonymous": anonymous_mappings(pid),
        }
    return report


PAGE_TIMINGS = """
const o = performance.timeOrigin;
const at = (t) => Math.round(o + t);
const nav = performance.getEntriesByType('navigation')[0];
const out = {origin: Math.round(o)};
if (nav) for (const k of ['fetchStart', 'responseStart', 'responseEnd', 'domInteractive',
                         'domContentLoadedEventEnd', 'loadEventEnd']) out['index ' + k] = at(nav[k]);
for (const r of performance.getEntriesByType('resource')) {
  const name = r.name.replace(/^.*\\//, '').replace(/-[0-9a-f]{16}/, '');
  out[name + ' start'] = at(r.startTime); out[name + ' end'] = at(r.responseEnd);
}
for (const m of performance.getEntriesByType('mark')) out['mark ' + m.name] = at(m.startTime);
for (const p of performance.getEntriesByType('paint')) out['paint ' + p.name] = at(p.startTime);
return out;
"""


def our_run(program, env, work, database, screen, search, perf):
    home, scripts, run_env = bench.tarnwick_home(env, work, database)
    command = ([program] if not perf else
               ["perf", "record", "-q", *PERF_OPTIONS, "-o", perf, "--", program])
    started = time.time()
    process = subprocess.Popen(command, env=run_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    tree = Tree(process.pid, started)
    driver = bench.Driver(scripts)
    driver.until("return document.querySelector('.unlock-current, .open-screen') ? true : null;", timeout=60)
    settled = screen.settled_after(started)
    timeline = {name: round((t - started) * 1000) for name, t in screen.marks(started).items()}
    timeline["last large repaint (start)"] = round((settled - started) * 1000)
    page = driver.run(PAGE_TIMINGS)
    for name, value in (page or {}).items():
        timeline["page " + name] = round(value - started * 1000)
    result = {"timeline_ms": timeline, "processes_ms": tree.stop(), "open_screen": memory_report(process.pid)}
    if search:
        bench.open_from_open_screen(driver)
        window = bench.windows_of(process.pid, run_env)[0]
        time.sleep(3)
        opened = memory_report(process.pid)
        driver.run("document.querySelector('input[type=search]').focus(); return true;")
        time.sleep(1)
        typed = time.time()
        bench.type_text(run_env, bench.QUERY, window)
        settled = screen.settled_after(typed)
        result["search"] = {"ms": round((settled - typed) * 1000),
                            "repaints_ms": [round((t - typed) * 1000) for t in screen.events if t >= typed],
                            "title": driver.run("return text('.list-title');")}
        result["opened_10000"] = opened
        result["searched_10000"] = memory_report(process.pid)
    bench.end(process, home)
    return result


def floor_run(program, env, work, screen, perf):
    home, run_env = bench.keepassxc_env(env, work)
    command = ([program] if not perf else
               ["perf", "record", "-q", *PERF_OPTIONS, "-o", perf, "--", program])
    started = time.time()
    process = subprocess.Popen(command, env=run_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    tree = Tree(process.pid, started)
    if process.stdout.readline().strip() != "painted":
        raise SystemExit("the floor program ended before its page was drawn")
    painted = time.time()
    settled = screen.settled_after(started)
    timeline = {name: round((t - started) * 1000) for name, t in screen.marks(started).items()}
    timeline["page painted (title)"] = round((painted - started) * 1000)
    timeline["last large repaint (start)"] = round((settled - started) * 1000)
    result = {"timeline_ms": timeline, "processes_ms": tree.stop(), "open_screen": memory_report(process.pid)}
    bench.end(process, home)
    return result


class Screen(bench.Damage):
    """The display's repaints, and the first window mapped after a start."""

    def __init__(self, name):
        super().__init__(name)
        self.mapped = []
        watcher = bench.xdisplay.Display(name)
        watcher.screen().root.change_attributes(event_mask=bench.X.SubstructureNotifyMask)
        watcher.flush()
        self.watcher = watcher
        threading.Thread(target=self.watch_maps, daemon=True).start()

    def watch_maps(self):
        while self.running:
            event = self.watcher.next_event()
            if event.type == bench.X.MapNotify:
                self.mapped.append(time.time())

    def marks(self, started):
        marks = {}
        maps = [t for t in self.mapped if t >= started]
        if maps:
            marks["first window mapped"] = maps[0]
        repaints = [t for t in self.events if t >= started]
        if repaints:
            marks["first large repaint"] = repaints[0]
        return marks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--floor")
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--search", action="store_true")
    parser.add_argument("--perf", help="a folder for perf's records of each run")
    args = parser.parse_args()
    work = Path(tempfile.mkdtemp(prefix="start-profile-"))
    display, bus, servers = bench.start_session(work)
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY",)}
    env.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=bus)
    report = {"load_before": bench.load(), "runs": []}
    try:
        database = bench.make_database(work, env) if args.search else work / "none.kdbx"
        screen = Screen(display)
        for n in range(args.runs):
            perf = (lambda name: str(Path(args.perf) / f"{name}-{n + 1}.data")) if args.perf else (lambda name: None)
            if args.floor:
                run = floor_run(os.path.abspath(args.floor), env, work, screen, perf("floor"))
                report["runs"].append({"program": "floor", **run})
                print(json.dumps(report["runs"][-1]), file=sys.stderr, flush=True)
            run = our_run(os.path.abspath(args.program), env, work, database, screen, args.search, perf("ours"))
            report["runs"].append({"program": "ours", **run})
            print(json.dumps(report["runs"][-1]), file=sys.stderr, flush=True)
        screen.running = False
    finally:
        for server in reversed(servers):
            server.terminate()
            server.wait()
        subprocess.run(["rm", "-rf", str(work)])
    report["load_after"] = bench.load()
    print(json.dumps(report, indent=1))


if __name__ == "__main__":
    main()
