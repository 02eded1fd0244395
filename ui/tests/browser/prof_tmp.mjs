import { openPage, startBrowser, startServer } from "./harness.mjs";
const [dumpTool, outDir] = process.argv.slice(2);
const summaries = Array.from({ length: 10000 }, (_, i) => ({
  id: `e${i}`, group_id: "big", title: `Entry ${String(i).padStart(5, "0")}`, username: `user${i}`,
  url: `https://site${i}.example`, icon: i % 69, tags: [], expired: i % 97 === 0, has_totp: i % 5 === 0,
  has_password: true, has_passkey: false, created: "2026-01-01T00:00:00Z", modified: "2026-01-02T00:00:00Z",
}));
const info = { name: "Tarnwick", version: "1.1.2", kdbxmill_version: "0.9", build_id: "b", os: "linux", quick_unlock_name: "x" };
const tree = { id: "root", name: "Root", entry_count: 0, children: [{ id: "big", name: "Big", entry_count: 10000, children: [] }] };
const openTable = { app_info: info, vault_status: { open: true, name: "Big", path: "/d/big.kdbx", recycle_bin: true },
                    tree, entries: [{ $each: [] }, { $each: summaries }], config_get: { settings: { entry_sort: "title" } } };
const { server, origin } = await startServer(dumpTool, outDir);
const { context } = await startBrowser();
const { page } = await openPage(context, origin, openTable);
await page.waitForSelector(".group-tree .name");
await page.waitForFunction(() => document.querySelector(".list-title")?.textContent === "Root" && document.querySelector(".pane.list .muted") !== null);
await page.evaluate(() => {
  window.__acc = {};
  const wrap = (obj, name, label) => { const f = obj[name]; obj[name] = function (...a) { const t = performance.now(); const r = f.apply(this, a); window.__acc[label] = (window.__acc[label] || 0) + performance.now() - t; return r; }; };
  wrap(JSON, "stringify", "stringify"); wrap(JSON, "parse", "parse"); wrap(TextEncoder.prototype, "encodeInto", "encodeInto");
  wrap(window.__TARNWICK__, "invokeText", "invokeText");
  const settle = Module => 0;
});
const cdp = await context.newCDPSession(page);
const events = [];
cdp.on("Tracing.dataCollected", (d) => events.push(...d.value));
const finished = new Promise((r) => cdp.on("Tracing.tracingComplete", r));
await cdp.send("Tracing.start", { categories: "devtools.timeline,v8,v8.wasm,blink,disabled-by-default-devtools.timeline", transferMode: "ReportEvents" });
const t = await page.evaluate(() => new Promise((resolve) => {
  const t0 = performance.now();
  [...document.querySelectorAll(".group-tree button")][1].click();
  const poll = () => (document.querySelector(".entry-list li[aria-setsize='10000']") ? requestAnimationFrame(() => resolve(performance.now() - t0)) : setTimeout(poll, 0));
  poll();
}));
await cdp.send("Tracing.end");
await finished;
console.log("list ms", t.toFixed(1), JSON.stringify(await page.evaluate(() => window.__acc)));
const names = new Map(events.filter((e) => e.ph === "M" && e.name === "thread_name").map((e) => [`${e.pid}:${e.tid}`, e.args.name]));
const main = events.filter((e) => names.get(`${e.pid}:${e.tid}`) === "CrRendererMain" && e.ph === "X" && e.dur);
const tops = main.filter((e) => e.name === "RunTask").sort((a, b) => a.ts - b.ts);
const t00 = tops.length ? tops[0].ts : 0;
for (const top of tops) {
  if (top.dur < 1000) continue;
  const kids = main.filter((e) => e !== top && e.ts >= top.ts && e.ts + e.dur <= top.ts + top.dur && e.dur > 1500 && e.name !== "RunTask");
  if (top === tops.find((x) => x.dur > 50000)) {
    const by = new Map(), cnt = new Map();
    for (const e of main) if (e !== top && e.ts >= top.ts && e.ts + e.dur <= top.ts + top.dur) { by.set(e.name, (by.get(e.name) || 0) + e.dur); cnt.set(e.name, (cnt.get(e.name) || 0) + 1); }
    console.log([...by.entries()].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([k, v]) => `${k} ${(v / 1000).toFixed(1)} (${cnt.get(k)})`).join("\n"));
    const ins = events.filter((e) => names.get(`${e.pid}:${e.tid}`) === "CrRendererMain" && e.ph !== "X" && e.ts >= top.ts && e.ts <= top.ts + top.dur);
    console.log("other phases:", [...new Set(ins.map((e) => e.ph + ":" + e.name))].slice(0, 30).join(", "));
  }
  console.log(`${((top.ts - t00) / 1000).toFixed(1).padStart(7)} +${(top.dur / 1000).toFixed(1)} ms: ` + kids.map((k) => `${k.name}${k.args?.data?.functionName ? "(" + k.args.data.functionName + ")" : ""} ${(k.dur / 1000).toFixed(1)}`).join(", "));
}
server.close(); await context.close();
