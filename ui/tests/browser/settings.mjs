// Browser tests of the preferences window and its settings against the stand-in bridge: the save
// sequence and where it stops, the modal's focus, Enter and Escape, the import requests, the rows
// that follow the open database, the password change opened from here and the SSH section.
import { calls } from "./harness.mjs";

// The arguments are run.mjs's own helpers (waitText, same, check), its shared records (info,
// opened, locked, recents) and its main-window table, so that these tests read like the others.
export function settingsSuite({ waitText, same, check, info, opened, locked, recents, lockedTable }) {
  const settings = {
    lock_after_secs: 300, lock_on_hide: true, clipboard_clear_secs: 30, backups_to_keep: 5, poll_interval_secs: 60,
    password_check_days: 14, browser_integration: false, entry_sort: "title", ssh_agent: false, lock_memory: false,
  };
  const config = (extra = {}) => ({ settings: { ...settings, ...extra }, database: recents, last_export: null });
  const socket = "/run/user/1000/tarnwick/agent.sock";
  const table = (extra = {}) => ({
    app_info: info, vault_status: opened, config_get: config(), autostart_get: false,
    browser_status: { enabled: false, holder: "nothing" }, import_daemon_plan: null, memory_lock_status: { state: "off" },
    ssh_status: { socket, keys: [] }, unlock_state: { state: "not_offered" }, config_set: config(), autostart_set: null,
    browser_set: { enabled: true, holder: "ours" }, unlock_set: null, window_request: null, copy_text: null,
    import_files_pick: null, ...extra,
  });
  const loaded = (page) => page.waitForSelector(".modal form #s-lock");
  const commands = async (page) => (await calls(page)).map((c) => c.command);
  const windowRequested = (page) => page.waitForFunction(() => window.__calls.some((c) => c.command === "window_request"));
  const unlockLabel = " Unlock family.kdbx with your login password";

  const tests = {
    async "the main window's Settings button opens the preferences window"(page) {
      await waitText(page, ".unlock-current h2", "family.kdbx");
      await page.click("header button:has-text('Settings')");
      await windowRequested(page);
      same((await calls(page, "window_request"))[0].args, { request: { do: "open", name: "preferences" } }, "open request");
    },

    async "the preferences window saves the settings in order and closes"(page) {
      await waitText(page, ".modal h2", "Settings");
      await loaded(page);
      same(await page.inputValue("#s-lock"), "300", "lock field");
      same(await page.inputValue("#s-check"), "14", "check interval");
      await page.check("label:has-text('Start Tarnwick at login') input");
      await page.fill("#s-lock", "-5");
      await page.waitForTimeout(50);
      same(await page.inputValue("#s-lock"), "-5", "the field keeps what was typed");
      await page.fill("#s-lock", "60");
      await page.press("#s-lock", "Enter");
      await windowRequested(page);
      const sent = (await commands(page)).filter((c) => ["config_get", "config_set", "autostart_set", "browser_set",
                                                       "unlock_set", "memory_lock_status", "window_request"].includes(c));
      same(sent, ["config_get", "memory_lock_status", "config_get", "config_set", "autostart_set", "window_request"],
           "commands in order");
      same((await calls(page, "config_set"))[0].args, { settings: { ...settings, lock_after_secs: 60 } }, "config_set");
      same((await calls(page, "autostart_set"))[0].args, { enabled: true }, "autostart_set");
      same((await calls(page, "window_request"))[0].args, { request: { do: "close" } }, "close request");
    },

    async "the settings save stops at its first failure"(page) {
      await loaded(page);
      await waitText(page, "label.check", unlockLabel);
      await page.check("label:has-text('Start Tarnwick at login') input");
      await page.check("label:has-text('KeePassXC-Browser') input");
      await page.check(`label:has-text('${unlockLabel.trim()}') input`);
      await page.click(".modal .actions button:has-text('Save')");
      await waitText(page, "p.error[role=alert]", "could not point Firefox at the app: permission denied");
      same((await calls(page, "unlock_set")).length, 0, "no unlock_set after the failure");
      same((await calls(page, "window_request")).length, 0, "the window stays");
      same((await calls(page, "autostart_set")).length, 1, "the earlier step ran");
      check(!(await page.locator(".modal button:has-text('Save')").isDisabled()), "Save is free again");
      await page.keyboard.press("Escape");
      await waitText(page, "[role=alertdialog] p", "You have unsaved changes.");
    },

    async "the settings dialog takes the focus and follows the Enter and Escape rules"(page) {
      await loaded(page);
      await page.waitForFunction(() => document.activeElement?.classList.contains("backdrop"));
      await page.fill("#s-poll", "90");
      await page.keyboard.press("Escape");
      await waitText(page, "[role=alertdialog] p", "You have unsaved changes.");
      await page.keyboard.press("Escape");
      await page.waitForSelector("[role=alertdialog]", { state: "detached" });
      same((await calls(page, "window_request")).length, 0, "a dirty form is not closed by Escape");
      await page.evaluate(() => document.querySelector(".backdrop").focus());
      await page.keyboard.press("Enter");
      await windowRequested(page);
      same((await calls(page, "config_set"))[0].args.settings.poll_interval_secs, 90, "Enter saved the form");
    },

    async "Escape closes clean settings and the window"(page) {
      await loaded(page);
      await page.keyboard.press("Escape");
      await windowRequested(page);
      same((await calls(page, "config_set")).length, 0, "nothing saved");
    },

    async "a preferences window opened for an import opens the file dialog at once and on each request"(page) {
      await page.addInitScript(() => { window.__IMPORT__ = true; });
      await page.reload();
      await loaded(page);
      await page.waitForFunction(() => window.__calls.filter((c) => c.command === "import_files_pick").length === 1);
      await page.evaluate(() => window.__emit("preferences-import", null));
      await page.evaluate(() => window.__emit("preferences-import", null));
      await page.waitForFunction(() => window.__calls.filter((c) => c.command === "import_files_pick").length === 3);
      await page.click("button:has-text('Import attachments from 1Password…')");
      await waitText(page, "p.error[role=alert]", "open a database first");
    },

    async "the database rows appear once the window regains the focus after an unlock"(page) {
      await loaded(page);
      same(await page.locator("button:has-text('Change the password…')").count(), 0, "no password row while locked");
      same((await calls(page, "unlock_state")).length, 0, "no unlock state without a database");
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      await waitText(page, "button", "Change the password…");
      await waitText(page, "label.check", unlockLabel);
      same((await calls(page, "unlock_state"))[0].args, { path: "/home/u/family.kdbx" }, "unlock_state");
      await page.evaluate(() => window.__emit("vault-locked", null));
      await page.waitForSelector("button:has-text('Change the password…')", { state: "detached" });
    },

    async "the password change opens from the settings and reports the change"(page) {
      await loaded(page);
      await page.click("button:has-text('Change the password…')");
      await waitText(page, ".modal h2", "Change the password");
      await page.waitForFunction(() => document.activeElement?.id === "pw-old");
      await page.fill("#pw-old", "old secret");
      await page.fill("#pw-new", "new secret words");
      await page.fill("#pw-again", "new secret words");
      await page.press("#pw-again", "Enter");
      await waitText(page, "p[role=status]", "Changed.");
      await waitText(page, "p[role=status].muted", "This database is not synced. Other copies still need the old password.");
      same((await calls(page, "change_password"))[0].args,
           { path: "/home/u/family.kdbx", old: "old secret", new: "new secret words" }, "change_password");
      await page.click(".modal button:has-text('Done')");
      await page.waitForFunction(() => document.querySelectorAll(".modal").length === 1);
      same(await page.locator(".modal h2").textContent(), "Settings", "the settings stay");
      await page.waitForFunction(() => document.activeElement?.classList.contains("backdrop"));
      same((await calls(page, "window_request")).length, 0, "the window stays");
    },

    async "a lock closes an open password change and empties its fields"(page) {
      await loaded(page);
      await page.click("button:has-text('Change the password…')");
      await waitText(page, ".modal h2", "Change the password");
      await page.click("button:has-text('Show')");
      for (const id of ["pw-old", "pw-new", "pw-again"]) await page.fill(`#${id}`, "typed master password");
      await page.evaluate(() => { window.__typed = ["pw-old", "pw-new", "pw-again"].map((id) => document.getElementById(id)); });
      await page.evaluate(() => window.__emit("vault-locked", null));
      await page.waitForSelector("#pw-old", { state: "detached" });
      same(await page.evaluate(() => window.__typed.map((input) => input.value)), ["", "", ""], "the fields were emptied");
      same(await page.locator(".modal h2").allTextContents(), ["Settings"], "only the settings stay");
    },

    async "the SSH section copies the agent line and a public key"(page) {
      await loaded(page);
      await page.click("details.ssh summary");
      await waitText(page, "details.ssh .row code", `export SSH_AUTH_SOCK="${socket}"`);
      await page.click("details.ssh .row button:has-text('Copy')");
      await waitText(page, "p.notice[role=status]", "Copied.");
      same((await calls(page, "copy_text"))[0].args, { text: `export SSH_AUTH_SOCK="${socket}"` }, "the agent line");
      await page.click(".ssh-keys button[title='Copy the public key']");
      await page.waitForFunction(() => window.__calls.filter((c) => c.command === "copy_text").length === 2);
      same((await calls(page, "copy_text"))[1].args, { text: "ssh-ed25519 AAAAC3 work@laptop" }, "the public key");
      await page.waitForSelector("p.notice", { state: "detached", timeout: 3000 });
      await page.uncheck("label:has-text('Act as the SSH agent') input");
      await page.waitForSelector("details.ssh", { state: "detached" });
    },

    async "a memory-lock problem after switching locking on keeps the settings open"(page) {
      await loaded(page);
      await page.click("details.advanced summary");
      await page.check("label:has-text('Keep this app') input");
      await page.click(".modal .actions button:has-text('Save')");
      await page.waitForFunction(() => document.querySelector("p.error[role=alert]")?.textContent.includes("lock 64 KiB and"));
      check((await page.locator("p.error[role=alert]").textContent()).endsWith("and save again."), "the advice ends the text");
      same((await calls(page, "config_set"))[0].args.settings.lock_memory, true, "saved with locking on");
      same((await calls(page, "window_request")).length, 0, "the window stays");
    },
  };

  const mainWindow = "the main window's Settings button opens the preferences window";
  const kinds = Object.fromEntries(Object.keys(tests).filter((name) => name !== mainWindow).map((name) => [name, "preferences"]));
  const tables = {
    [mainWindow]: lockedTable({ window_request: null }),
    "the preferences window saves the settings in order and closes": table({ vault_status: locked }),
    "the settings save stops at its first failure": table({
      browser_set: { $reject: "could not point Firefox at the app: permission denied" } }),
    "the settings dialog takes the focus and follows the Enter and Escape rules": table(),
    "Escape closes clean settings and the window": table(),
    "a preferences window opened for an import opens the file dialog at once and on each request": table({
      import_files_pick: [{ $each: null }, { $each: null }, { $each: null }, { $each: { $reject: "open a database first" } }] }),
    "the database rows appear once the window regains the focus after an unlock": table({
      vault_status: [{ $each: locked }, { $each: opened }, { $each: locked }] }),
    "the password change opens from the settings and reports the change": table({
      change_password: true, sync_status: null, password_strength: { score: 4, guesses_log10: 14, warning: null, suggestions: [] } }),
    "a lock closes an open password change and empties its fields": table({
      vault_status: [{ $each: opened }, { $each: locked }] }),
    "the SSH section copies the agent line and a public key": table({
      config_get: config({ ssh_agent: true }),
      ssh_status: { socket, keys: [{ title: "Work", line: "ssh-ed25519 AAAAC3 work@laptop", fingerprint: "SHA256:abc",
                                     problem: null, passphrase: false }] } }),
    "a memory-lock problem after switching locking on keeps the settings open": table({
      memory_lock_status: [{ $each: { state: "off" } }, { $each: { state: "limit_too_low", limit_kib: 64 } }] }),
  };
  return { tests, tables, kinds };
}
