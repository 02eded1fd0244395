// The browser tests' harness: the embedded files served on loopback under the policy the C++
// context computes, headless Chromium through playwright-core, and a stand-in for the shell's
// bridge that answers from a per-test table, records every call and emits events.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";

// playwright-core is installed in the build folder, which NODE_PATH names (module imports do not
// read NODE_PATH themselves).
const require = createRequire(join(resolve(process.env.NODE_PATH || "."), "noop.js"));
const { chromium } = require("playwright-core");

export async function startServer(dumpTool, outDir) {
  rmSync(outDir, { recursive: true, force: true });
  const listing = execFileSync(dumpTool, [outDir], { encoding: "utf8" });
  const types = new Map();
  let policy = "";
  for (const line of listing.trim().split("\n")) {
    const [path, value] = line.split("\t");
    if (path === "policy") policy = value;
    else types.set(path, value);
  }
  const server = createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const file = path === "/" ? "/index.html" : path;
    if (!types.has(file)) {
      res.writeHead(404, { "Content-Type": "text/plain" });
      res.end("not found");
      return;
    }
    const headers = { "Content-Type": types.get(file), "Cache-Control": "no-store" };
    if (types.get(file).startsWith("text/html")) headers["Content-Security-Policy"] = policy;
    res.writeHead(200, headers);
    res.end(readFileSync(join(outDir, file)));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, origin: `http://127.0.0.1:${server.address().port}`, policy, types };
}

export async function startBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "tarnwick-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--no-first-run"],
  });
  return { context, profile };
}

// Runs before the page's own scripts. `table` maps a command to its answer: a value (the reply),
// {"$reject": value}, {"$defer": true} (answered later by the test with answer()), a list of
// such answers used one per call (the last one repeats), or {"$by": [key, {value: answer}]}, the
// answer by the value of one argument (a list's rows by its group, however many windows of them
// are asked for).
function standInBridge(table) {
  window.__calls = [];
  window.__violations = [];
  window.__pending = [];
  const listeners = new Map();
  document.addEventListener("securitypolicyviolation", (e) => {
    window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  const uses = new Map();
  // A list asked for in windows, as the back end answers it: the rows asked for, with the whole
  // list's size and the first row's place.
  const windowed = (args, value) => {
    if (!Array.isArray(value) || !args || (args.first === undefined && args.count === undefined)) return value;
    const first = Math.min(args.first ?? 0, value.length);
    return { total: value.length, first, rows: value.slice(first, first + (args.count ?? value.length)) };
  };
  window.__TARNWICK__ = {
    invoke(command, args) {
      window.__calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
      let answer = Object.prototype.hasOwnProperty.call(table, command) ? table[command] : null;
      if (Array.isArray(answer) && answer.length && answer.every((a) => a && typeof a === "object" && "$each" in a)) {
        const n = uses.get(command) || 0;
        uses.set(command, n + 1);
        answer = answer[Math.min(n, answer.length - 1)].$each;
      }
      if (answer && typeof answer === "object" && Array.isArray(answer.$by)) {
        const [key, answers] = answer.$by;
        answer = Object.prototype.hasOwnProperty.call(answers, args && args[key]) ? answers[args[key]] : null;
      }
      if (answer && typeof answer === "object" && answer.$defer) {
        return new Promise((resolve, reject) => window.__pending.push(
          { command, args, resolve: (value) => resolve(windowed(args, value)), reject }));
      }
      if (answer && typeof answer === "object" && "$reject" in answer) return Promise.reject(answer.$reject);
      return Promise.resolve(windowed(args, answer));
    },
    // As the shell's bridge: the arguments and the reply as JSON text.
    invokeText(command, text) {
      return this.invoke(command, JSON.parse(text)).then((value) => JSON.stringify(value === undefined ? null : value));
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return Promise.resolve(() => listeners.get(event).delete(handler));
    },
  };
  window.__emit = (event, payload) => {
    for (const h of listeners.get(event) || []) h({ event, payload });
  };
  // Answers the oldest waiting call of a command whose arguments match.
  window.__answer = (command, match, value, rejected) => {
    const i = window.__pending.findIndex(
      (p) => p.command === command && Object.entries(match || {}).every(([k, v]) => p.args[k] === v));
    if (i < 0) return false;
    const [p] = window.__pending.splice(i, 1);
    if (rejected) p.reject(value);
    else p.resolve(value);
    return true;
  };
}

// `windowKind` stands for the shell's start script of an auxiliary window ("generator", ...).
export async function openPage(context, origin, table, windowKind) {
  const page = await context.newPage();
  const errors = [];
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(String(e)));
  if (windowKind) await page.addInitScript((kind) => { window.__WINDOW__ = kind; }, windowKind);
  // The module's memory, for the tests that look for secrets left in it.
  await page.addInitScript(() => {
    const keep = (result) => {
      const exports = (result.instance || result).exports;
      window.__wasmMemory = Object.values(exports).find((v) => v instanceof WebAssembly.Memory);
      return result;
    };
    const streaming = WebAssembly.instantiateStreaming, whole = WebAssembly.instantiate;
    WebAssembly.instantiateStreaming = (...args) => streaming.apply(WebAssembly, args).then(keep);
    WebAssembly.instantiate = (...args) => whole.apply(WebAssembly, args).then(keep);
  });
  await page.addInitScript(standInBridge, table);
  await page.goto(`${origin}/index.html`);
  return { page, errors };
}

export async function calls(page, command) {
  const all = await page.evaluate(() => window.__calls);
  return command ? all.filter((c) => c.command === command) : all;
}

export async function answer(page, command, match, value, rejected = false) {
  await page.waitForFunction(
    ([c, m]) => window.__pending.some((p) => p.command === c && Object.entries(m || {}).every(([k, v]) => p.args[k] === v)),
    [command, match]);
  return page.evaluate(([c, m, v, r]) => window.__answer(c, m, v, r), [command, match, value, rejected]);
}

export async function violations(page) {
  return page.evaluate(() => window.__violations);
}
