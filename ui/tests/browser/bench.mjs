// Timings of the page in headless Chromium against a recorded 10,000-entry vault (a benchmark,
// not a test). Usage: bench.mjs SERVE_DUMP_TOOL OUT_DIR
import { openPage, startBrowser, startServer } from "./harness.mjs";

const [dumpTool, outDir] = process.argv.slice(2);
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

const { server, origin } = await startServer(dumpTool, outDir);
const { context } = await startBrowser();
// Runs one named step in the page and answers the milliseconds until its result is in the DOM.
const measure = (page, step) => page.evaluate((name) => new Promise((resolve) => {
  const steps = {
    // The root holds no entries of its own, so the rows counted are the ones the click drew.
    list: [() => [...document.querySelectorAll(".group-tree button")][1].click(),
           () => document.querySelectorAll(".entry-list li").length === 10000 &&
                 document.querySelector(".entry-list li .title")?.textContent === "Entry 00000"],
    search: [() => {
      const input = document.querySelector("input[type=search]");
      input.value = "0";
      input.dispatchEvent(new Event("input", { bubbles: true }));
    }, () => (document.querySelector(".list-title")?.textContent || "").endsWith("results")],
    detail: [() => document.querySelector(".entry-list li:nth-child(2) button").click(),
             () => document.querySelector(".entry-detail h2")?.textContent === "Entry 00001"],
  };
  const [act, done] = steps[name];
  // A step whose result is on the page already would measure nothing.
  if (done()) throw new Error(`the step "${name}" is done before it starts`);
  const t0 = performance.now();
  act();
  const poll = () => (done() ? requestAnimationFrame(() => resolve(performance.now() - t0)) : setTimeout(poll, 0));
  poll();
}), step);

const lockedTable = { app_info: info, vault_status: { open: false }, recent_databases: [{ path: "/d/big.kdbx" }],
                      unlock_state: { state: "not_offered" } };
const starts = [], phases = [];
for (let i = 0; i < 5; i++) {
  const { page } = await openPage(context, origin, lockedTable);
  starts.push(await page.evaluate(() => new Promise((resolve) => {
    const poll = () => (document.querySelector(".unlock-current h2") ? resolve(performance.now()) : setTimeout(poll, 0));
    poll();
  })));
  phases.push(await page.evaluate(() => performance.getEntriesByType("resource").map((r) => `${r.name.split("/").pop()} ${r.responseEnd.toFixed(0)}`).join(", ")));
  await page.close();
}
const openTable = { app_info: info, vault_status: { open: true, name: "Big", path: "/d/big.kdbx", recycle_bin: true },
                    tree, entries: [{ $each: [] }, { $each: summaries }, { $each: summaries }, { $each: [] }], search: summaries.filter((s) => s.title.includes("00")),
                    entry: view, config_get: { settings: { entry_sort: "title" } } };
const { page } = await openPage(context, origin, openTable);
await page.waitForSelector(".group-tree .name");
await page.waitForFunction(() => document.querySelector(".list-title")?.textContent === "Root" &&
                                 document.querySelector(".pane.list .muted") !== null);
const list = await measure(page, "list");
const search = await measure(page, "search");
const detail = await measure(page, "detail");
const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`page start to the open screen: ${median(starts).toFixed(0)} ms (median of 5)`);
console.log(`  resources loaded by: ${phases.at(-1)}`);
console.log(`10,000 rows shown: ${list.toFixed(0)} ms`);
console.log(`a typed search character to the updated list: ${search.toFixed(0)} ms`);
console.log(`a selected entry to its details: ${detail.toFixed(0)} ms`);

// Opening the entry editor over the 10,000-row list: from the click to the editor drawn, and to
// the next frame; ten openings, each closed again with Escape. A search disables new entries, so
// it is emptied first.
await page.fill("input[type=search]", "");
await page.waitForFunction(() => document.querySelectorAll(".entry-list li").length === 10000);
const openEditor = () => page.evaluate(async () => {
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
const range = (xs) => `median ${median([...xs]).toFixed(1)} ms, max ${Math.max(...xs).toFixed(1)} ms`;
const overRows = await openEditor();
console.log(`opening the entry editor over 10,000 rows (goal 30 ms): drawn ${range(overRows.drawn)}; ` +
            `to the next frame ${range(overRows.framed)}`);
await page.click(".group-tree button:has-text('Root')");
await page.waitForFunction(() => document.querySelector(".list-title")?.textContent === "Root" &&
                                 document.querySelectorAll(".entry-list li").length === 0);
const overNone = await openEditor();
console.log(`opening the entry editor over an empty group: drawn ${range(overNone.drawn)}; ` +
            `to the next frame ${range(overNone.framed)}`);
await page.close();

// Typing a new master password while a strength estimate is on its way: each keystroke's time in
// the page (its handler and the redraw it asks for), first with no estimate pending, then with one
// asked and answered in the middle of the typing; and how many estimates were asked for.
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
  let answeredAt = 0;
  for (const [i, ch] of [..."sebattery!"].entries()) {
    if (i === 3) {
      window.__answer("password_strength", {}, { score: 1, guesses_log10: 4, warning: null, suggestions: [] });
      answeredAt = performance.now();
    }
    pending.push(await key(ch));
    await sleep(60);
  }
  const staleShown = document.querySelector(".meter[role=meter]") !== null;
  await sleep(350);
  const t0 = performance.now();
  window.__answer("password_strength", {}, { score: 4, guesses_log10: 14, warning: null, suggestions: [] });
  await new Promise((resolve) => setTimeout(resolve, 0));
  const answerToMeter = performance.now() - t0;
  return { idle, pending, askedWhileTyping, askedAfterPause, asked: asked(), staleShown, answeredAt: answeredAt > 0,
           meter: document.querySelector(".meter[role=meter]")?.getAttribute("aria-valuenow"), answerToMeter };
});
console.log(`a keystroke in the new password, no estimate pending: ${range(strength.idle)}`);
console.log(`a keystroke while an estimate is asked and answered: ${range(strength.pending)}`);
console.log(`estimates asked: ${strength.askedWhileTyping} while typing, ${strength.askedAfterPause} after the 300 ms pause, ` +
            `${strength.asked} in all; the older answer ${strength.staleShown ? "was shown (wrong)" : "was dropped"}; ` +
            `the newest answer to the bar: ${strength.answerToMeter.toFixed(1)} ms (score ${strength.meter})`);
await context.close();
server.close();
