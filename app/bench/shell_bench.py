#!/usr/bin/env python3
"""The desktop program's start, bridge and memory, against KeePassXC, under a display of its own.

Usage: shell_bench.py DRIVEN_PROGRAM [RUNS]

DRIVEN_PROGRAM is the test build of the program with the page driver (tarnwick_driven), best from
a build without sanitizers. Xvfb and a private session bus are started here and stopped by their
process ids. Prints, for each program, the start times of every run and their median, the bridge
round trip of a trivial command over 1,000 calls in the page (median and 99th percentile), and the
proportional set size of all the program's processes (web processes included), with the load
average before and after.
"""

import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path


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
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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


def pss_kib(pid):
    total = 0
    for member in children_of(pid):
        try:
            for line in Path(f"/proc/{member}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


class Driver:
    def __init__(self, folder):
        self.folder = Path(folder)
        self.count = 0

    def run(self, body, timeout=20):
        self.count += 1
        name = f"b{self.count}"
        partial = self.folder / f"{name}.partial"
        partial.write_text("(() => {" + body + "\n})()")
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
        raise SystemExit(f"the page never answered {body}")


def end(process, home):
    """Stops the program by its process id and removes its home."""
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    shutil.rmtree(home, ignore_errors=True)


def tarnwick_run(program, env, work, measure_bridge):
    home = Path(tempfile.mkdtemp(dir=work))
    scripts = home / "scripts"
    scripts.mkdir()
    run_env = dict(env, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"), XDG_DATA_HOME=str(home / "data"),
                   XDG_RUNTIME_DIR=str(home), TARNWICK_PAGE_DRIVER_DIR=str(scripts))
    started = time.time()
    process = subprocess.Popen([program], env=run_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = Driver(scripts)
    # The first paint as the page itself dates it, against the wall clock at exec.
    painted = driver.until("const p = performance.getEntriesByName('first-contentful-paint')[0] || "
                           "performance.getEntriesByType('paint')[0]; "
                           "return p ? performance.timeOrigin + p.startTime : null;")
    open_screen = driver.until("return document.querySelector('.unlock-current, .open-screen, main') ? "
                               "performance.timeOrigin + performance.now() : null;")
    result = {"first_paint_ms": painted - started * 1000, "open_screen_seen_ms": open_screen - started * 1000}
    if measure_bridge:
        driver.run("window.__bench = null; (async () => { const b = window.__TARNWICK__; const t = [];"
                   " for (let i = 0; i < 1000; i++) { const s = performance.now(); await b.invoke('app_info', {});"
                   " t.push(performance.now() - s); } t.sort((x, y) => x - y);"
                   " window.__bench = { median: t[499], p99: t[989], max: t[999] }; })(); return true;")
        result["bridge"] = driver.until("return window.__bench;", timeout=120)
        time.sleep(2)
        result["pss_kib"] = pss_kib(process.pid)
    end(process, home)
    return result


def keepassxc_run(env, work, measure_memory):
    home = Path(tempfile.mkdtemp(dir=work))
    run_env = dict(env, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"), XDG_DATA_HOME=str(home / "data"),
                   XDG_CACHE_HOME=str(home / "cache"), XDG_RUNTIME_DIR=str(home), QT_QPA_PLATFORM="xcb")
    started = time.time()
    process = subprocess.Popen(["keepassxc"], env=run_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(process.pid)], env=run_env,
                   stdout=subprocess.DEVNULL, timeout=60)
    result = {"window_mapped_ms": (time.time() - started) * 1000}
    if measure_memory:
        time.sleep(2)
        result["pss_kib"] = pss_kib(process.pid)
    end(process, home)
    return result


def main():
    program = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    work = tempfile.mkdtemp(prefix="shell-bench-")
    display, bus, servers = start_session(work)
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY",)}
    env.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=bus)
    report = {"load_before": load()}
    try:
        ours = [tarnwick_run(program, env, work, i == runs - 1) for i in range(runs)]
        theirs = [keepassxc_run(env, work, i == runs - 1) for i in range(runs)]
    finally:
        for server in reversed(servers):
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)
    report["load_after"] = load()
    report["tarnwick_first_paint_ms"] = [round(r["first_paint_ms"]) for r in ours]
    report["tarnwick_first_paint_median_ms"] = round(statistics.median(r["first_paint_ms"] for r in ours))
    report["tarnwick_open_screen_median_ms"] = round(statistics.median(r["open_screen_seen_ms"] for r in ours))
    report["keepassxc_mapped_ms"] = [round(r["window_mapped_ms"]) for r in theirs]
    report["keepassxc_mapped_median_ms"] = round(statistics.median(r["window_mapped_ms"] for r in theirs))
    report["start_ratio"] = round(report["tarnwick_first_paint_median_ms"] / report["keepassxc_mapped_median_ms"], 2)
    report["bridge_ms"] = {k: round(v, 3) for k, v in ours[-1]["bridge"].items()}
    report["tarnwick_pss_mib"] = round(ours[-1]["pss_kib"] / 1024, 1)
    report["keepassxc_pss_mib"] = round(theirs[-1]["pss_kib"] / 1024, 1)
    print(json.dumps(report, indent=1))


if __name__ == "__main__":
    main()
