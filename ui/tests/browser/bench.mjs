// Timings of the page in headless Chromium against a recorded 10,000-entry vault (a benchmark,
// not a test). Usage: bench.mjs SERVE_DUMP_TOOL OUT_DIR
// With TARNWICK_BENCH_BASELINE naming another build's ui_serve_dump, both pages are timed in the
// same run, in turns (TARNWICK_BENCH_ROUNDS rounds, 3 by default), each line with the machine's
// load, then the medians side by side.
import { loadavg } from "node:os";
import { openPage, startBrowser, startServer } from "./harness.mjs";

const [dumpTool, outDir] = process.argv.slice(2);
const baseline = process.env.TARNWICK_BENCH_BASELINE;
const rounds = Number(process.env.TARNWICK_BENCH_ROUNDS || (baseline ? 3 : 1));
const summaries = Array.from({ length: 10000 }, (_, i) => ({
  id: `e${i}`, group_id: "big", title: `Entry ${String(i).padStart(5, "0")}`, username: `user${i}`,
  url: `https://site${i}.example`, icon: i % 69, tags: [], expired: i % 97 === 0, has_totp: i % 5 === 0,
  has_password: true, has_passkey: false, created: "2026-01-01T00:00:00Z", modified: "2026-01-02T00:00:00Z",
}));
const view = {
  id: "e1", group_id: "big", title: "Entry 00001", icon: 1,
  fields: [{ name: "UserName", value: "user1", protected: false }, { name: "Password", protected: true },
           { name: "URL", value: "https://site1.example", protected: false }],
  tags: [], extra_urls: [], attachments: [], times: { creation: "c", last_modification: "m", expires: false },
  history_count: 0, has_totp: false,
};
const info = { name: "Tarnwick", version: "1.1.2", kdbxmill_version: "0.9", build_id: "b", os: "linux", quick_unlock_name: "x" };
const tree = { id: "root", name: "Root", entry_count: 0, children: [{ id: "big", name: "Big", entry_count: 10000, children: [] }] };

// Runs one named step in the page and answers the milliseconds until its result is in the DOM and
// the frame after it has come. A list holds its rows either as elements or, when it builds only
// the rows in view, as the count that every row carries for the screen reader.
const measure = (page, step) => page.evaluate((name) => new Promise((resolve) => {
  const rows = () => {
    const first = document.querySelector(".entry-list li");
    return first?.hasAttribute("aria-setsize") ? Number(first.getAttribute("aria-setsize"))
                                               : document.querySelectorAll(".entry-list li").length;
  };
  // The box that scrolls the rows: the list's own, or the pane's where the list has none.
  const scroller = () => {
    const list = document.querySelector(".entry-list");
    return getComputedStyle(list).overflowY === "auto" ? list : list.closest(".pane");
  };
  const shown = (title) => [...document.querySelectorAll(".entry-list li")].some((li) => {
    const r = li.getBoundingClientRect(), box = scroller().getBoundingClientRect();
    return li.querySelector(".title")?.textContent === title && r.top >= box.top - 1 && r.bottom <= box.bottom + 1;
  });
  const steps = {
    // The root holds no entries of its own, so the rows counted are the ones the click drew.
    list: [() => [...document.querySelectorAll(".group-tree button")][1].click(),
           () => rows() === 10000 && document.querySelector(".entry-list li .title")?.textContent === "Entry 00000"],
    search: [() => {
      const input = document.querySelector("input[type=search]");
      input.value = "0";
      input.dispatchEvent(new Event("input", { bubbles: true }));
    }, () => (document.querySelector(".list-title")?.textContent || "").endsWith("results")],
    detail: [() => document.querySelector(".entry-list li:nth-child(2) button").click(),
             () => document.querySelector(".entry-detail h2")?.textContent === "Entry 00001"],
    scroll: [() => { scroller().scrollTop = scroller().scrollHeight; }, () => shown("Entry 09999")],
  };
  const [act, done] = steps[name];
  // A step whose result is on the page already would measure nothing.
  if (done()) throw new Error(`the step "${name}" is done before it starts`);
  const t0 = performance.now();
  act();
  const poll = () => (done() ? requestAnimationFrame(() => resolve(performance.now() - t0)) : setTimeout(poll, 0));
  poll();
}), step);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const range = (xs) => `median ${median(xs).toFixed(1)} ms, max ${Math.max(...xs).toFixed(1)} ms`;

const lockedTable = { app_info: info, vault_status: { open: false }, recent_databases: [{ path: "/d/big.kdbx" }],
                      unlock_state: { state: "not_offered" } };
const openTable = { app_info: info, vault_status: { open: true, name: "Big", path: "/d/big.kdbx", recycle_bin: true },
                    tree, entries: { $by: ["group", { root: [], big: summaries }] },
                    search: summaries.filter((s) => s.title.includes("00")),
                    entry: view, config_get: { settings: { entry_sort: "title" } } };

async function pageStart(context, origin) {
  const starts = [];
  let phases = "";
  for (let i = 0; i < 5; i++) {
    const { page } = await openPage(context, origin, lockedTable);
    starts.push(await page.evaluate(() => new Promise((resolve) => {
      const poll = () => (document.querySelector(".unlock-current h2") ? resolve(performance.now()) : setTimeout(poll, 0));
      poll();
    })));
    phases = await page.evaluate(() => performance.getEntriesByType("resource").map((r) => `${r.name.split("/").pop()} ${r.responseEnd.toFixed(0)}`).join(", "));
    await page.close();
  }
  return { start: median(starts), phases };
}

// Opening the entry editor over the list: from the click to the editor drawn, and to the next
// frame; ten openings, each closed again with Escape.
const openEditor = (page) => page.evaluate(async () => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const add = [...document.querySelectorAll("button")].find((b) => b.textContent === "+ Entry");
  const drawn = [], framed = [];
  for (let i = 0; i < 10; i++) {
    const t0 = performance.now();
    add.click();
    await Promise.resolve();
    if (!document.getElementById("e-title")) throw new Error("the editor did not open");
    drawn.push(performance.now() - t0);
    await frame();
    framed.push(performance.now() - t0);
    document.querySelector(".backdrop").dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    await frame();
    if (document.getElementById("e-title")) throw new Error("the editor did not close");
  }
  return { drawn, framed };
});

async function vaultSteps(context, origin) {
  const { page } = await openPage(context, origin, openTable);
  await page.waitForSelector(".group-tree .name");
  await page.waitForFunction(() => document.querySelector(".list-title")?.textContent === "Root" &&
                                   document.querySelector(".pane.list .muted") !== null);
  const out = {};
  out.list = await measure(page, "list");
  out.search = await measure(page, "search");
  out.detail = await measure(page, "detail");
  // A search disables new entries, so it is emptied first.
  await page.fill("input[type=search]", "");
  await page.waitForFunction(() => {
    const first = document.querySelector(".entry-list li");
    return first && (first.getAttribute("aria-setsize") === "10000" || document.querySelectorAll(".entry-list li").length === 10000);
  });
  out.scroll = await measure(page, "scroll");
  out.overRows = await openEditor(page);
  await page.click(".group-tree button:has-text('Root')");
  await page.waitForFunction(() => document.querySelector(".list-title")?.textContent === "Root" &&
                                   document.querySelectorAll(".entry-list li").length === 0);
  out.overNone = await openEditor(page);
  await page.close();
  return out;
}

// Typing a new master password while a strength estimate is on its way: each keystroke's time in
// the page (its handler and the redraw it asks for), first with no estimate pending, then with one
// asked and answered in the middle of the typing; and how many estimates were asked for.
async function typingSteps(context, origin) {
  const { page: typing } = await openPage(context, origin, { ...lockedTable, password_strength: { $defer: true } });
  await typing.waitForSelector(".unlock-current h2");
  await typing.click("button:has-text('Create a new database…')");
  await typing.waitForSelector("#new-password");
  const strength = await typing.evaluate(async () => {
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const input = document.getElementById("new-password");
    const asked = () => window.__calls.filter((c) => c.command === "password_strength").length;
    const key = (ch) => {
      const t0 = performance.now();
      input.value += ch;
      input.dispatchEvent(new Event("input", { bubbles: true }));
      return new Promise((resolve) => setTimeout(() => resolve(performance.now() - t0), 0));
    };
    const idle = [], pending = [];
    for (const ch of "correcthor") { idle.push(await key(ch)); await sleep(60); }
    const askedWhileTyping = asked();
    await sleep(350);
    const askedAfterPause = asked();
    for (const [i, ch] of [..."sebattery!"].entries()) {
      if (i === 3) window.__answer("password_strength", {}, { score: 1, guesses_log10: 4, warning: null, suggestions: [] });
      pending.push(await key(ch));
      await sleep(60);
    }
    const staleShown = document.querySelector(".meter[role=meter]") !== null;
    await sleep(350);
    const t0 = performance.now();
    window.__answer("password_strength", {}, { score: 4, guesses_log10: 14, warning: null, suggestions: [] });
    await new Promise((resolve) => setTimeout(resolve, 0));
    const answerToMeter = performance.now() - t0;
    return { idle, pending, askedWhileTyping, askedAfterPause, asked: asked(), staleShown,
             meter: document.querySelector(".meter[role=meter]")?.getAttribute("aria-valuenow"), answerToMeter };
  });
  await typing.close();
  return strength;
}

function report(name, r) {
  const v = r.vault, s = r.strength;
  console.log(`${name}:`);
  console.log(`  page start to the open screen: ${r.start.toFixed(0)} ms (median of 5)`);
  console.log(`    resources loaded by: ${r.phases}`);
  console.log(`  10,000 rows shown (goal 150 ms): ${v.list.toFixed(0)} ms`);
  console.log(`  a typed search character to the updated list (goal 50 ms): ${v.search.toFixed(0)} ms`);
  console.log(`  a selected entry to its details: ${v.detail.toFixed(0)} ms`);
  console.log(`  scrolled to the end of 10,000 rows, to the last row painted: ${v.scroll.toFixed(0)} ms`);
  console.log(`  opening the entry editor over 10,000 rows (goal 30 ms): drawn ${range(v.overRows.drawn)}; ` +
              `to the next frame ${range(v.overRows.framed)}`);
  console.log(`  opening the entry editor over an empty group: drawn ${range(v.overNone.drawn)}; ` +
              `to the next frame ${range(v.overNone.framed)}`);
  console.log(`  a keystroke in the new password, no estimate pending: ${range(s.idle)}`);
  console.log(`  a keystroke while an estimate is asked and answered: ${range(s.pending)}`);
  console.log(`  estimates asked: ${s.askedWhileTyping} while typing, ${s.askedAfterPause} after the 300 ms pause, ` +
              `${s.asked} in all; the older answer ${s.staleShown ? "was shown (wrong)" : "was dropped"}; ` +
              `the newest answer to the bar: ${s.answerToMeter.toFixed(1)} ms (score ${s.meter})`);
}

const builds = [{ name: "this build", tool: dumpTool, out: outDir }];
if (baseline) builds.push({ name: "baseline", tool: baseline, out: `${outDir}-baseline` });
const { context } = await startBrowser();
const seen = new Map(builds.map((b) => [b.name, []]));
for (let round = 0; round < rounds; round++) {
  // In turns, the first of each round changing, so that neither build always meets the machine after the other.
  const order = round % 2 ? [...builds].reverse() : builds;
  for (const b of order) {
    const { server, origin } = await startServer(b.tool, b.out);
    const load = loadavg()[0];
    const r = { ...(await pageStart(context, origin)), vault: await vaultSteps(context, origin),
                strength: await typingSteps(context, origin), load };
    server.close();
    seen.get(b.name).push(r);
    if (rounds > 1 || baseline) console.log(`round ${round + 1}, ${b.name}, load ${load.toFixed(1)}: rows ${r.vault.list.toFixed(0)} ms, ` +
                                             `search ${r.vault.search.toFixed(0)} ms, start ${r.start.toFixed(0)} ms`);
    else report(b.name, r);
  }
}
if (rounds > 1 || baseline) {
  for (const [name, runs] of seen) {
    const pick = (f) => runs.map(f);
    console.log(`${name}, median of ${runs.length} (load ${Math.min(...pick((r) => r.load)).toFixed(1)}–${Math.max(...pick((r) => r.load)).toFixed(1)}):` +
                ` 10,000 rows shown ${median(pick((r) => r.vault.list)).toFixed(0)} ms` +
                ` (${Math.min(...pick((r) => r.vault.list)).toFixed(0)}–${Math.max(...pick((r) => r.vault.list)).toFixed(0)}),` +
                ` search keystroke ${median(pick((r) => r.vault.search)).toFixed(0)} ms` +
                ` (${Math.min(...pick((r) => r.vault.search)).toFixed(0)}–${Math.max(...pick((r) => r.vault.search)).toFixed(0)}),` +
                ` details ${median(pick((r) => r.vault.detail)).toFixed(0)} ms, scroll to the end ${median(pick((r) => r.vault.scroll)).toFixed(0)} ms,` +
                ` editor over the rows to its frame ${median(pick((r) => median(r.vault.overRows.framed))).toFixed(1)} ms,` +
                ` page start ${median(pick((r) => r.start)).toFixed(0)} ms`);
  }
  report(`${builds[0].name}, last round`, seen.get(builds[0].name).at(-1));
}
await context.close();
