// Browser tests of the page in headless Chromium: the main road through the open screen, the
// vault browser and the entry details, against the stand-in bridge. A page that violates the
// content-security policy fails its test. Usage: run.mjs SERVE_DUMP_TOOL OUT_DIR
import { rmSync } from "node:fs";
import { answer, calls, openPage, startBrowser, startServer, violations } from "./harness.mjs";

const [dumpTool, outDir] = process.argv.slice(2);

const info = {
  name: "Tarnwick", version: "1.1.2", kdbxmill_version: "0.9.0", build_id: "b1234", os: "linux",
  quick_unlock_name: "your login password", databases_dir: null, made_databases_dir: "/home/u/databases",
};
const locked = { open: false, name: null, path: null, is_kdbx3: false, recycle_bin: false };
const opened = { open: true, name: "Family", path: "/home/u/family.kdbx", is_kdbx3: false, recycle_bin: true };
const recents = [
  { path: "/home/u/family.kdbx", key_file: null, remote_url: "https://dav.example.org/family.kdbx", username: "u" },
  { path: "/home/u/work.kdbx", key_file: "/home/u/keys/work.key", remote_url: null, username: null },
];
const tree = {
  id: "root", name: "Family", icon: 48, entry_count: 1, is_recycle_bin: false, children: [
    { id: "bin", name: "Recycle Bin", icon: 43, entry_count: 0, is_recycle_bin: true, children: [] },
    { id: "mail", name: "Mail", icon: 19, entry_count: 2, is_recycle_bin: false, children: [] },
  ],
};
const summary = (id, title, extra = {}) => ({
  id, group_id: "root", title, username: "alice", url: "https://example.org", icon: 0, tags: [],
  expired: false, has_totp: false, has_password: true, has_passkey: false,
  created: "2026-01-01T00:00:00Z", modified: "2026-01-02T00:00:00Z", ...extra,
});
const view = {
  id: "e1", group_id: "root", title: "Bank", icon: 37,
  fields: [
    { name: "Title", value: "Bank", protected: false },
    { name: "UserName", value: "alice", protected: false },
    { name: "Password", protected: true },
    { name: "URL", value: "https://bank.example", protected: false },
    { name: "Notes", value: "", protected: false },
  ],
  tags: ["money"], extra_urls: [], attachments: [{ id: "0", name: "scan.pdf", size: 1536 }],
  times: { creation: "2026-01-01T00:00:00Z", last_modification: "2026-01-02T00:00:00Z", last_access: null, expiry: null, expires: false },
  history_count: 2, has_totp: true, passkey: null,
};
const config = { settings: { entry_sort: "title", password_check_days: 14 }, database: [], last_export: null };

function lockedTable(extra = {}) {
  return {
    credential_import_pending: false, app_info: info, vault_status: locked,
    storage_status: { problem: null, key_file_originals: [] }, recent_databases: recents,
    import_daemon_plan: null, unlock_state: { state: "not_offered" }, menu_state: null, config_get: config,
    ...extra,
  };
}
function openTable(extra = {}) {
  return lockedTable({ vault_status: opened, tree, entries: [summary("e1", "Bank"), summary("e2", "Mail", { username: null })],
                       entry: view, sync_status: null, ...extra });
}

const text = (page, selector) => page.locator(selector).first().textContent();
async function waitText(page, selector, expected) {
  try {
    await page.waitForFunction(([s, t]) => [...document.querySelectorAll(s)].some((e) => e.textContent === t),
                               [selector, expected], { timeout: 5000 });
  } catch (e) {
    const seen = await page.locator(selector).allTextContents();
    throw new Error(`no ${selector} reads ${JSON.stringify(expected)}; seen ${JSON.stringify(seen)}`);
  }
}
function check(condition, message) {
  if (!condition) throw new Error(message);
}
function same(actual, expected, what) {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

const tests = {
  async "open screen lists the remembered databases and chooses the first"(page) {
    await waitText(page, ".unlock-current h2", "family.kdbx");
    same(await text(page, ".unlock-current .path"), "/home/u/family.kdbx", "path line");
    const rows = await page.locator("ul.recents li").count();
    same(rows, 2, "recent rows");
    same(await text(page, "ul.recents li.selected .name"), "family.kdbx", "selected row");
    same(await text(page, "ul.recents .badge.sync"), "syncs", "sync badge");
    await page.locator("ul.recents li", { hasText: "work.kdbx" }).click();
    await waitText(page, ".unlock-current h2", "work.kdbx");
    await waitText(page, ".row .path", "work.key");
    const states = await calls(page, "unlock_state");
    same(states.map((c) => c.args.path), ["/home/u/family.kdbx", "/home/u/work.kdbx"], "unlock_state paths");
  },

  async "a password opens the vault and shows the browser"(page) {
    await waitText(page, ".unlock-current h2", "family.kdbx");
    await page.fill("#password", "correct horse");
    await page.click("button[type=submit]");
    await waitText(page, "header h1", "Family");
    const open = await calls(page, "vault_open");
    same(open[0].args, { path: "/home/u/family.kdbx", password: "correct horse" }, "vault_open arguments");
    await waitText(page, ".group-tree .name", "Mail");
    same(await page.locator("header button", { hasText: "Lock" }).count(), 1, "lock button");
  },

  async "a wrong password shows the back end's text with the advice and selects it"(page) {
    await waitText(page, ".unlock-current h2", "family.kdbx");
    await page.fill("#password", "nope");
    await page.click("button[type=submit]");
    await waitText(page, "p.error[role=alert]",
                   "wrong password or key file. If the password was changed on another device, type the new one.");
    const selected = await page.evaluate(() => {
      const e = document.getElementById("password");
      return document.activeElement === e && e.selectionStart === 0 && e.selectionEnd === 4;
    });
    check(selected, "the password text is selected");
  },

  async "a key file alone opens without a password key"(page) {
    await waitText(page, ".unlock-current h2", "family.kdbx");
    await page.click("text=Choose…");
    await waitText(page, ".row .path", "file.key");
    check(await page.locator(".row button", { hasText: "Clear" }).count() === 1, "Clear button");
    await page.click("button[type=submit]");
    await waitText(page, "header h1", "Family");
    same((await calls(page, "vault_open"))[0].args, { path: "/home/u/family.kdbx", key_file: "/k/file.key" },
         "vault_open arguments");
    same((await calls(page, "unlock_forget")).length, 1, "unlock_forget after a new key file");
  },

  async "the tree and the list show the vault and a group click lists its entries"(page) {
    await waitText(page, ".list-title", "Family");
    same(await page.locator(".entry-list li[role=option]").count(), 2, "rows");
    same(await text(page, ".entry-list li:nth-child(2) .title"), "Mail", "second row title");
    const names = await page.locator(".group-tree .name").allTextContents();
    same(names, ["Family", "Mail", "Recycle Bin"], "tree order (the bin last)");
    same(await page.locator(".group-tree svg.icon").count(), 3, "group icons");
    await page.click(".group-tree button:has-text('Mail')");
    await waitText(page, ".list-title", "Mail");
    same((await calls(page, "entries")).map((c) => c.args), [{ group: "root" }, { group: "mail" }], "entries calls");
    same(await page.getAttribute(".group-tree li[aria-selected=true] > button", "class"), "group selected", "selected node");
  },

  async "search keeps the answer to the newest query"(page) {
    await waitText(page, ".list-title", "Family");
    await page.fill("input[type=search]", "ba");
    await page.fill("input[type=search]", "bank");
    await answer(page, "search", { query: "bank" }, [summary("e1", "Bank")]);
    await waitText(page, ".list-title", "1 result");
    await answer(page, "search", { query: "ba" }, [summary("e1", "Bank"), summary("e3", "Badminton")]);
    await page.waitForTimeout(200);
    same(await text(page, ".list-title"), "1 result", "title after the late reply");
    same(await page.locator(".entry-list li").count(), 1, "rows after the late reply");
  },

  async "details reveal and copy a secret and count the one-time code down"(page) {
    await waitText(page, ".list-title", "Family");
    await page.click(".entry-list button:has-text('Bank')");
    await waitText(page, ".entry-detail h2", "Bank");
    await waitText(page, "dd.protected .value", "••••••••");
    same(await text(page, "dd.notes .value"), "(empty)", "empty notes");
    same(await page.locator("dd.notes button").count(), 0, "no copy for an empty value");
    await page.click("dd.protected button:has-text('Show')");
    await waitText(page, "dd.protected .value", "s3cret!");
    same((await calls(page, "secret"))[0].args, { id: "e1", field: "Password" }, "secret arguments");
    await page.click("dd.protected button:has-text('Copy')");
    await waitText(page, "p.notice[role=status]", "Password copied");
    same((await calls(page, "copy_secret"))[0].args, { id: "e1", field: "Password" }, "copy arguments");
    await waitText(page, "ul.attachments .muted", "1.5 KB");
    await waitText(page, "dl.times button", "2 versions");
    await page.click("text=Show code");
    await waitText(page, ".value.code", "123456");
    await waitText(page, ".countdown", "7s");
    await page.waitForFunction(() => document.querySelector(".countdown.urgent")?.textContent === "5s", null, { timeout: 5000 });
    await page.click(".totp button:has-text('Copy')");
    await waitText(page, "p.notice[role=status]", "Code copied");
  },

  async "a reply that does not decode shows the command and the decoder's message"(page) {
    await waitText(page, "p.error[role=alert]", "recent_databases: invalid type: expected a list, found an object");
  },

  async "the About dialog shows the notices and Escape closes it"(page) {
    await waitText(page, "footer button.link", "About");
    same(await page.locator("footer").evaluate((f) => f.firstChild.textContent), "Tarnwick 1.1.2 (b1234), kdbxmill 0.9.0 · ", "footer");
    await page.click("footer button.link");
    await page.waitForSelector(".modal[role=dialog] pre.notices");
    check((await text(page, "pre.notices")).includes("lucide"), "the notices name Lucide");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".modal", { state: "detached" });
    const menu = await calls(page, "menu_state");
    check(menu.some((c) => c.args.state.dialog_open) && !menu.at(-1).args.state.dialog_open,
          "menu_state follows the dialog");
  },

  async "a menu action deletes an entry through the confirmation"(page) {
    await waitText(page, ".list-title", "Family");
    await page.click(".entry-list button:has-text('Bank')");
    await waitText(page, ".entry-detail h2", "Bank");
    await page.evaluate(() => window.__emit("menu-action", "delete-item"));
    await waitText(page, ".modal p", "Move this entry to the recycle bin?");
    await page.click(".modal button.danger");
    await page.waitForSelector(".modal", { state: "detached" });
    same((await calls(page, "delete_entry"))[0].args, { id: "e1" }, "delete arguments");
    await waitText(page, ".pane.detail .placeholder", "Select an entry.");
  },

  async "the owner showing the window lets quick unlock open the database by itself"(page) {
    await waitText(page, ".unlock-current h2", "family.kdbx");
    await waitText(page, ".unlock-line button", "Use your login password");
    same((await calls(page, "unlock_with_key")).length, 0, "no attempt before the window is shown");
    await page.evaluate(() => window.__emit("window-shown", { cause: "program" }));
    await page.waitForTimeout(100);
    same((await calls(page, "unlock_with_key")).length, 0, "no attempt for the program's showing");
    await page.evaluate(() => window.__emit("window-shown", { cause: "owner" }));
    await waitText(page, "header h1", "Family");
    same((await calls(page, "unlock_with_key"))[0].args, { path: "/home/u/family.kdbx", cause: "owner" }, "attempt");
  },

  async "the policy refuses a script the build did not admit, and the harness sees it"(page, errors) {
    await waitText(page, ".unlock-current h2", "family.kdbx");
    await page.evaluate(() => {
      const s = document.createElement("script");
      s.textContent = "window.__ran = true";
      document.body.appendChild(s);
    });
    await page.waitForFunction(() => window.__violations.length > 0);
    check(!(await page.evaluate(() => window.__ran)), "the injected script did not run");
    same((await violations(page))[0].split(" ")[0], "script-src-elem", "violated directive");
    // Seen, so this page's one refusal is not a failure of the test.
    await page.evaluate(() => { window.__violations = []; });
    check(errors.some((e) => e.includes("Content Security Policy")), "the refusal reached the console");
    errors.length = 0;
  },
};

const tables = {
  "open screen lists the remembered databases and chooses the first": lockedTable(),
  "a password opens the vault and shows the browser": openTable({
    vault_status: locked, vault_open: { status: opened, offer_unlock: false } }),
  "a wrong password shows the back end's text with the advice and selects it": lockedTable({
    vault_open: { $reject: "wrong password or key file" } }),
  "a key file alone opens without a password key": openTable({
    vault_status: locked, pick_key_file: "/k/file.key", vault_open: { status: opened, offer_unlock: false } }),
  "the tree and the list show the vault and a group click lists its entries": openTable(),
  "search keeps the answer to the newest query": openTable({ search: { $defer: true } }),
  "details reveal and copy a secret and count the one-time code down": openTable({
    secret: "s3cret!", totp: { code: "123456", seconds_left: 7, period: 30 } }),
  "a reply that does not decode shows the command and the decoder's message": lockedTable({ recent_databases: { path: 1 } }),
  "the About dialog shows the notices and Escape closes it": lockedTable(),
  "a menu action deletes an entry through the confirmation": openTable(),
  "the owner showing the window lets quick unlock open the database by itself": openTable({
    vault_status: [{ $each: locked }, { $each: opened }], unlock_state: { state: "ready" },
    unlock_with_key: { outcome: "unlocked" } }),
  "the policy refuses a script the build did not admit, and the harness sees it": lockedTable(),
};

const { server, origin } = await startServer(dumpTool, outDir);
const { context, profile } = await startBrowser();
let passed = 0, failed = 0;
for (const [name, test] of Object.entries(tests)) {
  const { page, errors } = await openPage(context, origin, tables[name]);
  try {
    await test(page, errors);
    const v = await violations(page);
    if (v.length) throw new Error(`policy violations: ${v.join(", ")}`);
    const bad = errors.filter((e) => !e.includes("Failed to load resource"));
    if (bad.length) throw new Error(`console errors: ${bad.join(" | ")}`);
    passed++;
    console.log(`ok - ${name}`);
  } catch (e) {
    failed++;
    console.log(`not ok - ${name}\n  ${String(e.message || e).split("\n").join("\n  ")}`);
  } finally {
    await page.close();
  }
}
await context.close();
server.close();
rmSync(profile, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
