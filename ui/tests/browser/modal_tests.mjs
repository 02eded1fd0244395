// Browser tests of the import modals and the SSH key editor against the stand-in bridge, with the
// records of the import and SSH commands. run.mjs passes in its fixtures and helpers.
export function modalTests({ openTable, lockedTable, view, recents, calls, waitText, same, check }) {
  const focusInModal = (page) => page.evaluate(() => !!document.activeElement?.closest(".backdrop"));
  const escape = (page) => page.keyboard.press("Escape");
  const gone = (page) => page.waitForSelector(".modal", { state: "detached" });
  const encrypted = { path: "/home/u/.ssh/id_enc", name: "id_enc", algorithm: "ED25519", fingerprint: "SHA256:enc",
                      comment: "", encrypted: true };
  const plain = { path: "/home/u/.ssh/id_rsa", name: "id_rsa", algorithm: "RSA", fingerprint: "SHA256:rsa",
                  comment: "me@host", encrypted: false };
  const pasted = "\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaA==\n-----END OPENSSH PRIVATE KEY-----\n\n";
  const plan = {
    databases: [
      { name: "main", local_path: "/home/u/main.kdbx", remote_url: "https://dav.example.org/main.kdbx", username: "u", key_file: null },
      { name: "work", local_path: "/home/u/work.kdbx", remote_url: "https://dav.example.org/work.kdbx", username: "u",
        key_file: "/home/u/keys/work.key" },
    ],
    existing: ["/home/u/work.kdbx"], unit_present: true,
  };
  const handover = {
    group_title: "Imported from Other 2026-12-16", entries: 3,
    counts: [{ kind: "note", count: 1 }, { kind: "login", count: 1 }, { kind: "custom", count: 1 }],
    titles: ["Mail", "Memo", "Odd"], passkeys_held: 0,
    refused: [{ title: "Site", kind: "passkey", reason: "the key cannot be read" }], dropped: [], passkeys_with_extensions: 0,
  };
  const openSshEditor = async (page) => {
    await page.evaluate(() => window.__emit("menu-action", "new-ssh-key"));
    await waitText(page, ".modal h2", "New SSH key");
  };

  const tests = {
    async "the SSH key editor saves a generated key and keeps a refused pasted one"(page) {
      await waitText(page, ".list-title", "Family");
      await openSshEditor(page);
      same(await page.evaluate(() => document.activeElement?.id), "k-title", "the title has the focus");
      same(await page.inputValue("#k-kind"), "ecdsa-p384", "the first kind");
      await page.fill("#k-title", " Server ");
      await page.selectOption("#k-kind", "ed25519");
      await page.fill("#k-comment", " me@laptop ");
      await page.press("#k-title", "Enter");
      await gone(page);
      same((await calls(page, "create_ssh_entry"))[0].args, { group: "root", new: { title: "Server", notes: "", passphrase: "" },
           source: { kind: "generate", algorithm: "ed25519", comment: "me@laptop" } }, "the generated key's request");
      await page.waitForFunction(() => window.__calls.some((c) => c.command === "entry" && c.args.id === "k9"));

      await openSshEditor(page);
      await page.fill("#k-title", "Pasted");
      await page.click("label.choice:has-text('Paste a key') input");
      same(await page.getAttribute("#k-private", "class"), "key-text masked", "the pasted key is masked");
      await page.fill("#k-private", pasted);
      await page.fill("#k-passphrase", "pp");
      await escape(page);
      await waitText(page, "[role=alertdialog] p", "You have unsaved changes.");
      await page.click("[role=alertdialog] button:has-text('Keep editing')");
      await page.click(".actions.top button.primary");
      await waitText(page, ".entry-form p.error[role=alert]", "the key cannot be read");
      same(await page.locator(".entry-form p.error").count(), 2, "two error lines");
      same(await page.inputValue("#k-private"), pasted, "the key is kept");
      const second = (await calls(page, "create_ssh_entry"))[1].args;
      same(second.source, { kind: "pasted", private: pasted, public: "" }, "the pasted key goes as pasted");
      same(second.new.passphrase, "pp", "its passphrase");
      same(second.new.title, "Pasted", "its title");
      await page.click("label.choice:has-text('Generate a new key') input");
      await page.click("label.choice:has-text('Paste a key') input");
      same(await page.inputValue("#k-private"), "", "switching away emptied the key");
      await page.click(".actions.bottom button:has-text('Cancel')");
      await gone(page);
    },

    async "the SSH key editor reads a key file and asks its passphrase only when encrypted"(page) {
      await waitText(page, ".list-title", "Family");
      await openSshEditor(page);
      await page.fill("#k-title", "Laptop");
      await page.click("label.choice:has-text('Add from a file') input");
      await page.press("#k-title", "Enter");
      await waitText(page, ".entry-form p.error[role=alert]", "choose the key's file");
      await page.click(".entry-form button:has-text('Choose…')");
      await waitText(page, ".entry-form .row .value", "id_enc");
      await waitText(page, ".entry-form p.muted", "ED25519 SHA256:enc");
      same(await page.locator(".entry-form p.error").count(), 0, "the error is cleared");
      await page.fill("#k-passphrase", "enc-pass");
      await page.click(".entry-form button:has-text('Choose…')");
      await waitText(page, ".entry-form .row .value", "id_rsa");
      same(await page.locator("#k-passphrase").count(), 0, "no passphrase for a plain key");
      await page.click(".actions.bottom button.primary");
      await gone(page);
      same((await calls(page, "create_ssh_entry"))[0].args, { group: "root", new: { title: "Laptop", notes: "", passphrase: "" },
           source: { kind: "file", path: "/home/u/.ssh/id_rsa" } }, "the file's request");
    },

    async "the daemon import takes over from the open screen and chooses the imported database"(page) {
      await waitText(page, ".import-offer p",
                     "The tarnwick daemon is set up on this machine with 2 databases. This app can take over from it.");
      await page.click(".import-offer button");
      await waitText(page, ".modal h2", "Import from the daemon");
      check(await focusInModal(page), "the dialog has the focus");
      same(await page.locator(".modal .import-list li").count(), 2, "one row per database");
      same(await page.locator(".modal .badge").allTextContents(), ["already known, will be updated"], "the known one");
      await page.keyboard.press("Enter");
      same((await calls(page, "import_daemon_apply")).length, 0, "Enter does not import");
      await escape(page);
      await gone(page);
      await page.click(".import-offer button");
      await page.click(".modal button.primary:has-text('Import and stop the daemon')");
      await waitText(page, ".modal p.error[role=alert]",
                     "The daemon could not be stopped: sync config: /usr/bin/systemctl --user disable --now tarnwick.service: Unit tarnwick.service not loaded.");
      await waitText(page, ".modal p", "1 database imported.");
      await waitText(page, ".modal pre.log", "systemctl --user disable --now tarnwick");
      await page.click(".modal button.primary:has-text('Done')");
      await gone(page);
      await waitText(page, ".unlock-current h2", "work.kdbx");
      same(await page.locator(".import-offer").count(), 0, "the offer is gone");
      same((await calls(page, "import_daemon_apply")).length, 1, "one import");
      same((await calls(page, "unlock_state")).at(-1).args, { path: "/home/u/work.kdbx" }, "the imported database is chosen");
    },

    async "the hand-over modal opens over the open database and every way out drops the staging"(page) {
      await waitText(page, ".modal h2", "Import from another password manager");
      await waitText(page, ".modal p.muted", "Into the group Imported from Other 2026-12-16.");
      same(await page.locator(".modal .import-list").first().locator(".name").allTextContents(), ["Logins", "Notes", "custom"],
           "kinds in order");
      await waitText(page, ".modal .import-list .path", "Passkeys: the key cannot be read");
      same(await page.locator(".modal details").getAttribute("open"), null, "the titles are collapsed");
      check(await focusInModal(page), "the dialog has the focus");
      await escape(page);
      await gone(page);
      same((await calls(page, "credential_import_cancel")).length, 1, "closing drops the staging");
      await page.evaluate(() => window.__emit("credential-import", null));
      await waitText(page, ".modal p.error[role=alert]", "nothing has been handed over");
      await page.click(".modal button.primary:has-text('Done')");
      await gone(page);
      same((await calls(page, "credential_import_cancel")).length, 2, "Done drops it too");
      same((await calls(page, "credential_import_apply")).length, 0, "nothing imported");
    },
  };

  const tables = {
    "the SSH key editor saves a generated key and keeps a refused pasted one": openTable({
      create_ssh_entry: [{ $each: "k9" }, { $each: { $reject: "the key cannot be read" } }], entry: { ...view, id: "k9" } }),
    "the SSH key editor reads a key file and asks its passphrase only when encrypted": openTable({
      pick_ssh_key_file: [{ $each: encrypted }, { $each: plain }], create_ssh_entry: "k10", entry: { ...view, id: "k10" } }),
    "the daemon import takes over from the open screen and chooses the imported database": lockedTable({
      recent_databases: [{ $each: [] }, { $each: recents }], import_daemon_plan: plan,
      import_daemon_apply: { imported: ["/home/u/work.kdbx"],
        unit_error: "sync config: /usr/bin/systemctl --user disable --now tarnwick.service: Unit tarnwick.service not loaded." } }),
    "the hand-over modal opens over the open database and every way out drops the staging": openTable({
      credential_import_pending: true, credential_import_cancel: null,
      credential_import_fetch: [{ $each: handover }, { $each: { $reject: "nothing has been handed over" } }] }),
  };
  return { tests, tables };
}
