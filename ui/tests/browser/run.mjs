// Browser tests of the page in headless Chromium: the main road through the open screen, the
// vault browser and the entry details, against the stand-in bridge. A page that violates the
// content-security policy fails its test. Usage: run.mjs SERVE_DUMP_TOOL OUT_DIR REPLIES
import { settingsSuite } from "./settings.mjs";
import { rmSync } from "node:fs";
import { answer, calls, openPage, startBrowser, startServer, violations } from "./harness.mjs";
import { modalTests } from "./modal_tests.mjs";
import { faultTests } from "./fault_tests.mjs";
import { listTests } from "./list_tests.mjs";
import { readFileSync } from "node:fs";

// REPLIES is what the back end's own commands answered on a real database (page_replies).
const [dumpTool, outDir, repliesFile] = process.argv.slice(2);
const R = JSON.parse(readFileSync(repliesFile, "utf8"));

const info = {
  name: "Tarnwick", version: "1.1.2", kdbxmill_version: "0.9.0", build_id: "b1234", os: "linux",
  quick_unlock_name: "your login password", databases_dir: null, made_databases_dir: "/home/u/databases",
};
const locked = R.vault_status_locked;
// The records the tests share are the back end's own (R), under the short ids and paths the tests
// name; only what a test is about is changed.
const opened = { ...R.vault_status_open, name: "Family", path: "/home/u/family.kdbx" };
const recents = [
  { ...R.recent_databases[0], path: "/home/u/family.kdbx", remote_url: "https://dav.example.org/family.kdbx", username: "u" },
  { ...R.recent_databases[0], path: "/home/u/work.kdbx", key_file: "/home/u/keys/work.key" },
];
const group = (name) => R.tree.children.find((g) => g.name === name);
const tree = {
  ...R.tree, id: "root", children: [{ ...group("Recycle Bin"), id: "bin" }, { ...group("Mail"), id: "mail" }],
};
const rootRow = R.entries_root.find((e) => e.title === "Bank");
const summary = (id, title, extra = {}) => ({
  ...rootRow, id, group_id: "root", title, username: "alice", url: "https://example.org", icon: 0, tags: [],
  has_totp: false, ...extra,
});
const view = { ...R.entry_bank, id: "e1", group_id: "root" };
const config = { ...R.config_get, database: [] };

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
    same((await calls(page, "entries")).map((c) => c.args), [{ group: "root", first: 0, count: 200 }, { group: "mail", first: 0, count: 200 }], "entries calls");
    same(await page.getAttribute(".group-tree li[aria-selected=true] > button", "class"), "group selected", "selected node");
  },

  // The reply outgrows the page's memory as it is written into it, and its texts reach beyond
  // ASCII, so their bytes and the room taken for them differ.
  async "a reply larger than the page's memory arrives whole, texts beyond ASCII included"(page) {
    await waitText(page, ".list-title", "Family");
    same(await page.locator(".entry-list li[role=option]").count(), 3, "rows");
    same(await page.locator(".entry-list .title").allTextContents(), ["Bänk 🔑", "Mail", "Zoë"], "row titles");
    same(await page.locator(".entry-list .sub").allTextContents(), ["ålice", "", "ü".repeat(20)], "row users");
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

const editorTests = {
  async "the entry editor creates an entry with a generated password"(page) {
    await waitText(page, ".list-title", "Family");
    const started = await page.evaluate(() => performance.now());
    await page.click("button:has-text('+ Entry')");
    await page.waitForSelector(".modal form.entry-form #e-title");
    const opened = await page.evaluate((t) => performance.now() - t, started);
    console.log(`# opening the entry editor: ${opened.toFixed(1)} ms`);
    check(await page.evaluate(() => document.activeElement?.id) === "e-title", "the title has the focus");
    await page.fill("#e-title", "Forum");
    await page.fill("#e-username", "bob");
    await page.click("button:has-text('Generate…')");
    await page.fill(".generator input[type=number]", "0");
    same(await page.inputValue(".generator input[type=number]"), "1", "a typed 0 becomes 1");
    await page.fill(".generator input[type=number]", "24");
    await page.click(".generator label:has-text('symbols') input");
    await page.click(".generator button:has-text('Generate')");
    await page.waitForFunction(() => document.getElementById("e-password").value === "Gen3rated!pw");
    same(await page.getAttribute("#e-password", "type"), "text", "the generated password is shown");
    same((await calls(page, "generate_password"))[0].args.spec,
         { length: 24, lower: true, upper: true, digits: true, symbols: true, exclude_ambiguous: false }, "spec");
    await page.click("button:has-text('+ Field')");
    await page.fill(".custom-rows input[placeholder=Name]", "PIN");
    await page.press(".custom-rows input[placeholder=Name]", "Tab");
    await page.fill(".custom-rows input[placeholder=Value]", "4321");
    await page.press("#e-username", "Enter");
    await page.waitForSelector(".modal", { state: "detached" });
    const created = await calls(page, "create_entry");
    same(created.length, 1, "one create_entry");
    same(created[0].args, { group: "root", edit: {
      title: "Forum", username: "bob", password: "Gen3rated!pw", url: "", notes: "", otp: "", tags: [], extra_urls: [],
      icon: null, expiry: { kind: "never" }, fields: [{ name: "PIN", value: "4321", protected: false }], remove_fields: [] } },
      "create_entry arguments");
    same((await calls(page, "entry")).at(-1).args, { id: "e9" }, "the new entry is shown");
  },

  async "editing an entry fills its secrets, keeps its code and asks before a dirty close"(page) {
    await waitText(page, ".list-title", "Family");
    await page.click(".entry-list button:has-text('Bank')");
    await waitText(page, ".entry-detail h2", "Bank");
    await page.click(".detail-head button:has-text('Edit')");
    await waitText(page, ".modal h2", "Edit Bank");
    await page.waitForFunction(() => !document.getElementById("e-password").disabled);
    same(await page.inputValue("#e-password"), "s3cret!", "password filled");
    same(await page.inputValue("#e-title"), "Bank", "title");
    same(await page.getAttribute("#e-password", "type"), "password", "hidden");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".modal", { state: "detached" });
    await page.click(".detail-head button:has-text('Edit')");
    await page.waitForFunction(() => !document.getElementById("e-password")?.disabled);
    await page.fill("#e-notes", "changed");
    await page.keyboard.press("Escape");
    await waitText(page, "[role=alertdialog] p", "You have unsaved changes.");
    await page.click("[role=alertdialog] button:has-text('Keep editing')");
    await page.click(".actions.top button.primary");
    await page.waitForSelector(".modal", { state: "detached" });
    const updated = await calls(page, "update_entry");
    same(updated[0].args.id, "e1", "id");
    same(updated[0].args.edit.otp, null, "the code is kept");
    same(updated[0].args.edit.notes, "changed", "notes");
    same(updated[0].args.edit.password, "s3cret!", "password");
    same(await page.evaluate(() => document.getElementById("e-password")), null, "the inputs are gone");
  },

  async "a refused save stays open with the message next to both bars"(page) {
    await waitText(page, ".list-title", "Family");
    await page.click("button:has-text('+ Entry')");
    await page.fill("#e-title", "X");
    await page.click(".actions.bottom button.primary");
    await waitText(page, ".entry-form p.error[role=alert]", "the vault is locked");
    same(await page.locator(".entry-form p.error").count(), 2, "two error lines");
    same(await page.inputValue("#e-title"), "X", "typing kept");
  },

  async "groups are created, and the move picker keeps a group out of itself"(page) {
    await waitText(page, ".list-title", "Family");
    await page.click(".toolbar button:has-text('+ Group')");
    await waitText(page, ".modal h2", "New group");
    await page.fill("#group-name", "  Games ");
    await page.click(".icon-picker .icon-current");
    same(await page.locator(".icon-grid [role=option]").count(), 69, "icon cells");
    await page.click(".icon-grid [title=Star]");
    await page.press("#group-name", "Enter");
    await page.waitForSelector(".modal", { state: "detached" });
    same((await calls(page, "create_group"))[0].args, { parent: "root", edit: { name: "Games", notes: "", icon: 61 } },
         "create_group arguments");
    await page.click(".group-tree button:has-text('Mail')");
    await page.click(".toolbar button:has-text('Move…')");
    await waitText(page, ".modal h2", "Move Mail to");
    const options = await page.locator("select.picker option").evaluateAll(
      (os) => os.map((o) => [o.textContent, o.disabled, o.selected]));
    same(options, [["Family", false, true], ["\u00a0\u00a0\u00a0Recycle Bin", false, false],
                   ["\u00a0\u00a0\u00a0Mail", true, false], ["\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0Inbox", true, false]], "rows");
    await page.click(".modal button.primary:has-text('Move')");
    await waitText(page, ".modal p.error", "cannot move a group into itself");
    await page.click(".modal button:has-text('Cancel')");
    await page.waitForSelector(".modal", { state: "detached" });
    same((await calls(page, "move_group"))[0].args, { id: "mail", to: "root" }, "move_group arguments");
  },

  async "the generator window keeps twenty passwords and copies the newest"(page) {
    await waitText(page, ".modal h2", "Password generator");
    await waitText(page, "ul.generated li code", "pw1");
    await waitText(page, "ul.generated .badge", "copied");
    for (let i = 2; i <= 20; i++) await page.click("button:has-text('Generate and copy')");
    await page.evaluate(() => window.__emit("generator-generate", null));
    await page.waitForFunction(() => document.querySelectorAll("ul.generated li").length === 20 &&
                                     document.querySelector("ul.generated li code").textContent === "pw21");
    same(await text(page, "ul.generated li:last-child code"), "pw2", "the oldest is pushed out");
    same((await calls(page, "copy_text")).at(-1).args, { text: "pw21" }, "the newest is copied");
    await page.click(".generator label:has-text('a-z') input");
    await page.click(".generator label:has-text('A-Z') input");
    await page.click(".generator label:has-text('0-9') input");
    await page.click("button:has-text('Generate and copy')");
    await waitText(page, "p.error[role=alert]", "choose at least one character class");
    same(await page.locator("ul.generated li").count(), 20, "nothing added");
    await page.click(".actions button:has-text('Close')");
    await page.waitForFunction(() => window.__calls.some((c) => c.command === "window_request"));
    same((await calls(page, "window_request"))[0].args, { request: { do: "close" } }, "close request");
  },

  async "the prompt window arms after a second and answers once"(page) {
    await waitText(page, "main.prompt-window h1", "Allow an SSH key?");
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+Enter");
    same((await calls(page, "ssh_answer")).length, 0, "no answer before it is armed");
    await page.waitForSelector("button:has-text('Deny (Esc)'):not([disabled])");
    await page.keyboard.press("Enter");
    same((await calls(page, "ssh_answer")).length, 0, "Enter alone does not answer");
    await page.keyboard.press("Control+Enter");
    await page.keyboard.press("Escape");
    await page.waitForTimeout(100);
    same((await calls(page, "ssh_answer")).map((c) => c.args), [{ allow: true }], "one answer");
  },

  async "the sync panel sets up a remote and follows the status events"(page) {
    await waitText(page, ".sync-indicator", "Sync off");
    await page.click(".sync-indicator");
    await waitText(page, ".modal h2", "Sync");
    await page.fill("#sync-url", "http://dav.example.org/family.kdbx");
    await page.focus("#sync-user");
    await waitText(page, "p.field-error[role=alert]",
                   "the address must start with https://; http:// would send the password in the clear");
    same(await page.getAttribute("#sync-url", "aria-invalid"), "true", "invalid address marked");
    await page.fill("#sync-url", "https://dav.example.org/family.kdbx");
    await page.fill("#sync-user", "u");
    await page.fill("#sync-password", "dav-secret");
    await page.press("#sync-password", "Enter");
    await waitText(page, ".fields .value", "https://dav.example.org/family.kdbx");
    same(await page.locator("p.field-error").count(), 0, "the address message is gone");
    same((await calls(page, "sync_configure"))[0].args,
         { path: "/home/u/family.kdbx", remote_url: "https://dav.example.org/family.kdbx", username: "u", password: "dav-secret" },
         "sync_configure arguments");
    await waitText(page, ".sync-indicator", "Syncing…");
    same(await page.getAttribute(".sync-indicator", "data-state"), "syncing", "indicator state");
    check(await page.locator("button:has-text('Sync now')").isDisabled(), "Sync now is off during a pass");
    await page.evaluate(() => window.__emit("sync-status", { path: "/home/u/family.kdbx", state: "idle",
      last: { remote_version: "v1", local_sha256: "00", synced_at: "20240131T120000Z" } }));
    await waitText(page, ".sync-indicator", "Synced earlier");
    await waitText(page, ".modal p", "Synced earlier.");
    await waitText(page, "pre.log", "merged 1 entry\nuploaded");
    check((await calls(page, "merge_log")).length >= 2, "the merge log is read again after a status change");
    await page.click(".modal button:has-text('Sync now')");
    await page.waitForFunction(() => window.__calls.some((c) => c.command === "sync_now"));
    await page.click(".modal .actions button:has-text('Close')");
    await page.waitForFunction(() => !document.querySelector(".modal"));
  },

  async "a conflict in the sync panel is settled with one side"(page) {
    await waitText(page, ".sync-indicator", "Sync conflict");
    await page.click(".sync-indicator");
    await waitText(page, ".conflict code", "/home/u/family.remote.kdbx");
    await waitText(page, ".fields .value", "https://dav.example.org/family.kdbx");
    await page.click(".conflict button:has-text('Take theirs')");
    await waitText(page, "p.error[role=alert]", "the remote copy is gone");
    same((await calls(page, "sync_resolve")).map((c) => c.args), [{ choice: "theirs" }], "sync_resolve arguments");
    await page.click(".conflict button:has-text('Keep mine')");
    await page.waitForFunction(() => !document.querySelector("p.error[role=alert]"));
    same((await calls(page, "sync_resolve")).at(-1).args, { choice: "mine" }, "the second choice");
  },
};
Object.assign(tests, editorTests);

const generated = Array.from({ length: 21 }, (_, i) => ({ $each: `pw${i + 1}` }));
const treeWithInbox = { ...tree, children: [tree.children[0], { ...tree.children[1], children: [
  { id: "inbox", name: "Inbox", icon: 19, entry_count: 0, is_recycle_bin: false, children: [] }] }] };
const windowKinds = { "the generator window keeps twenty passwords and copies the newest": "generator",
                      "the prompt window arms after a second and answers once": "prompt" };

const conflict = { state: "conflict", sidecar_path: "/home/u/family.remote.kdbx", detected_at: "20240131T120000.000Z", rekeyed: false };
const tables = {
  "the sync panel sets up a remote and follows the status events": openTable({
    sync_configure: { state: "syncing" }, merge_log: ["merged 1 entry", "uploaded"], sync_now: null }),
  "a conflict in the sync panel is settled with one side": openTable({
    sync_status: conflict, config_get: { ...config, database: recents }, merge_log: [],
    sync_resolve: [{ $each: { $reject: "the remote copy is gone" } }, { $each: null }] }),
  "the entry editor creates an entry with a generated password": openTable({
    generate_password: "Gen3rated!pw", create_entry: "e9", entry: { ...view, id: "e9" } }),
  "editing an entry fills its secrets, keeps its code and asks before a dirty close": openTable({
    secret: "s3cret!", update_entry: null }),
  "a refused save stays open with the message next to both bars": openTable({
    create_entry: { $reject: "the vault is locked" } }),
  "groups are created, and the move picker keeps a group out of itself": openTable({
    tree: treeWithInbox, create_group: "g-new", move_group: { $reject: "cannot move a group into itself" } }),
  "the prompt window arms after a second and answers once": {
    prompt_question: { kind: "ssh", question: { id: 1, peer: { program: "/usr/bin/ssh", pid: 7 }, title: "Work key",
                       comment: "me@laptop", source: "Work.kdbx", timeout_ms: 30000 } },
    prompt_ready: null, ssh_answer: null },
  "the generator window keeps twenty passwords and copies the newest": {
    generate_password: [...generated, { $each: { $reject: "choose at least one character class" } }], copy_text: null },
  "open screen lists the remembered databases and chooses the first": lockedTable(),
  "a password opens the vault and shows the browser": openTable({
    vault_status: locked, vault_open: { status: opened, offer_unlock: false } }),
  "a wrong password shows the back end's text with the advice and selects it": lockedTable({
    vault_open: { $reject: "wrong password or key file" } }),
  "a key file alone opens without a password key": openTable({
    vault_status: locked, pick_key_file: "/k/file.key", vault_open: { status: opened, offer_unlock: false } }),
  "the tree and the list show the vault and a group click lists its entries": openTable(),
  "a reply larger than the page's memory arrives whole, texts beyond ASCII included": openTable({
    entries: [summary("e1", "Bänk 🔑", { username: "ålice", url: "https://example.org/" + "é".repeat(16e6) }),
              summary("e2", "Mail", { username: null }), summary("e3", "Zoë", { username: "ü".repeat(20) })] }),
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

const modals = modalTests({ openTable, lockedTable, view, recents, calls, waitText, same, check });
Object.assign(tests, modals.tests);
Object.assign(tables, modals.tables);
const faults = faultTests({ R, openTable, lockedTable, recents, opened, calls, answer, waitText, same, check });
Object.assign(tests, faults.tests);
Object.assign(tables, faults.tables);
const lists = listTests({ openTable, summary, tree, calls, waitText, same, check });
Object.assign(tests, lists.tests);
Object.assign(tables, lists.tables);

const { server, origin } = await startServer(dumpTool, outDir);
const { context, profile } = await startBrowser();
const settings = settingsSuite({ waitText, same, check, info, opened, locked, recents, lockedTable });
Object.assign(tests, settings.tests);
Object.assign(tables, settings.tables);
Object.assign(windowKinds, settings.kinds);

// TARNWICK_BROWSER_ONLY, a regular expression, runs only the tests whose names it matches.
const only = process.env.TARNWICK_BROWSER_ONLY ? new RegExp(process.env.TARNWICK_BROWSER_ONLY) : null;
let passed = 0, failed = 0;
for (const [name, test] of Object.entries(tests)) {
  if (only && !only.test(name)) continue;
  const { page, errors } = await openPage(context, origin, tables[name], windowKinds[name]);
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
