// Browser tests of faults seen in the window: records as the back end writes them, copies of
// secrets left in the page's memory, a reused input keeping another field's text, notices and long
// titles that move or push the layout, headings over rows they do not describe, the KDBX 3 banner,
// gaps between links, the tree's toolbar and scrolling, and a password typed for another database.
// run.mjs passes in its records, its tables and its helpers.
export function faultTests({ R, openTable, lockedTable, recents, opened, calls, answer, waitText, same, check }) {
  // The back end's own records (page_replies): the database "Family" with Bank, Mail and a bin.
  const vault = (extra = {}) => openTable({
    vault_status: R.vault_status_open, tree: R.tree, entries: R.entries_root, entry: R.entry_bank, ...extra });
  const bank = R.entries_root.find((e) => e.title === "Bank");
  // The back end offers an unlock without the password after a first unlock; the tests that
  // unlock here are about what follows, so they decline it in the reply.
  const opening = { ...R.vault_open, offer_unlock: false };
  const box = (page, selector) => page.locator(selector).first().boundingBox();
  const openBank = async (page) => {
    await waitText(page, ".list-title", "Family");
    await page.click(`.entry-list button:has-text('${bank.title}')`);
    await waitText(page, ".entry-detail h2", bank.title);
  };
  // Whether the bytes of the text are anywhere in the module's memory, freed parts included. A
  // freed block's first bytes hold the allocator's own links, so the text is known by its end.
  const inMemory = (page, text) => page.evaluate((t) => {
    const wanted = new TextEncoder().encode(t).slice(t.length > 24 ? 12 : 0);
    const memory = new Uint8Array(window.__wasmMemory.buffer);
    for (let i = memory.indexOf(wanted[0]); i >= 0; i = memory.indexOf(wanted[0], i + 1)) {
      let j = 1;
      while (j < wanted.length && memory[i + j] === wanted[j]) j++;
      if (j === wanted.length) return true;
    }
    return false;
  }, text);
  const gap = (a, b) => b.x - (a.x + a.width);

  const tests = {
    async "an entry with an attachment, as the back end writes it, shows its details"(page) {
      await openBank(page);
      await waitText(page, "ul.attachments li > span", "scan.pdf");
      await waitText(page, "ul.attachments .muted", "1.5 KB");
      same(await page.locator("p.error[role=alert]").count(), 0, "no decoding error");
      same((await calls(page, "entry")).at(-1).args, { id: R.ids.bank }, "entry arguments");
    },

    // Looked for as soon as each has gone by, before later drawing reuses the memory it was in.
    async "the master password and a fetched secret leave no copy in the page's memory"(page) {
      // A long passphrase: blocks this size are not taken again by the small ones the drawing uses.
      const master = "Tr0ub4dor&3 plum kettle quartz violin " + "lantern meadow ".repeat(60);
      await waitText(page, ".unlock-current h2", "family.kdbx");
      await page.fill("#password", master);
      await page.click("button[type=submit]");
      await page.waitForFunction(() => window.__pending.some((p) => p.command === "vault_open"));
      same((await calls(page, "vault_open"))[0].args.password, master, "the password was sent");
      check(!(await inMemory(page, master)), "the master password is still in the page's memory");
      await answer(page, "vault_open", {}, opening);
      await openBank(page);
      await page.click(".detail-head button:has-text('Edit')");
      await page.waitForFunction((s) => document.getElementById("e-password")?.value === s, R.secret_bank_password);
      check(!(await inMemory(page, R.secret_bank_password)), "the fetched password is still in the page's memory");
      check(await inMemory(page, bank.title), "the scan finds what the page holds");
      await page.keyboard.press("Escape");
      await page.waitForSelector(".modal", { state: "detached" });
    },

    async "the new-database modal's sync step starts with an empty address"(page) {
      await waitText(page, ".unlock-current h2", "family.kdbx");
      await page.click("button:has-text('Create a new database…')");
      await page.fill("#new-name", "Family");
      await page.fill("#new-password", "a long and strong master password");
      await page.fill("#new-again", "a long and strong master password");
      await page.click("label.check:has-text('I understand') input");
      await page.click(".modal button[type=submit]");
      await waitText(page, ".modal h2", "Nearly done");
      await page.waitForSelector("#sync-url");
      same(await page.inputValue("#sync-url"), "", "the address");
      same(await page.inputValue("#sync-user"), "", "the user name");
      same(await page.evaluate(() => document.getElementById("sync-url").matches(":invalid")), false, "no error border");
    },

    async "the copied notice leaves the buttons where they were"(page) {
      await openBank(page);
      const copy = "dd.protected button:has-text('Copy')";
      const before = await box(page, copy);
      await page.click(copy);
      await waitText(page, "p.notice[role=status]", "Password copied");
      same(await box(page, copy), before, "the Copy button's place");
    },

    async "a long unbroken title keeps the entry's actions in the window"(page) {
      await waitText(page, ".list-title", "Family");
      await page.click(".entry-list li:first-child button");
      await page.waitForSelector(".entry-detail h2");
      const width = page.viewportSize().width;
      const del = await box(page, ".detail-head button:has-text('Delete')");
      check(del.x + del.width <= width, `Delete ends at ${del.x + del.width} of ${width}`);
      const row = await box(page, ".entry-list li:first-child .title");
      const pane = await box(page, ".pane.list");
      check(row.x + row.width <= pane.x + pane.width, "the row's title stays in its pane");
    },

    async "while a search is on its way the heading names the rows it stands over"(page) {
      await waitText(page, ".list-title", "Family");
      await page.fill("input[type=search]", "bank");
      await page.waitForFunction(() => window.__pending.some((p) => p.command === "search"));
      same(await page.locator(".list-title").textContent(), "Family", "the heading over the group's rows");
      await answer(page, "search", { query: "bank" }, R.search_bank);
      await waitText(page, ".list-title", "1 result");
    },

    async "the KDBX 3 banner goes once the first change saved the file as KDBX 4"(page) {
      await waitText(page, "p.banner", "This is a KDBX 3 file; the first change saves it as KDBX 4.");
      await page.click(".toolbar button:has-text('+ Group')");
      await page.fill("#group-name", "Games");
      await page.press("#group-name", "Enter");
      await page.waitForSelector(".modal", { state: "detached" });
      await page.waitForSelector("p.banner", { state: "detached" });
    },

    async "adjacent links and buttons keep a gap"(page) {
      await waitText(page, ".unlock-current h2", "family.kdbx");
      const download = await box(page, ".add-database button:has-text('Download from a WebDAV server…')");
      const create = await box(page, ".add-database button:has-text('Create a new database…')");
      check(download.y !== create.y || gap(download, create) >= 8, "the open screen's links run together");
      await page.fill("#password", "x");
      await page.click("button[type=submit]");
      await openBank(page);
      const heading = await page.locator("h3:has-text('Attachments')").evaluate((h) => {
        const range = document.createRange();
        range.selectNodeContents(h.firstChild);
        const text = range.getBoundingClientRect(), link = h.querySelector("button").getBoundingClientRect();
        return link.x - (text.x + text.width);
      });
      check(heading >= 6, `"Attachments" and its link are ${heading}px apart`);
    },

    async "the sync panel's buttons keep a gap"(page) {
      await page.click(".sync-indicator");
      await page.waitForSelector(".sync-actions button");
      const buttons = await page.locator(".sync-actions button").evaluateAll((bs) => bs.map((b) => b.getBoundingClientRect()));
      for (let i = 1; i < buttons.length; i++)
        if (buttons[i].y === buttons[i - 1].y)
          check(gap(buttons[i - 1], buttons[i]) >= 4, `buttons ${i - 1} and ${i} touch`);
    },

    async "the group tree's toolbar stays on one line at the window's default size"(page) {
      await page.setViewportSize({ width: 1180, height: 610 });
      await waitText(page, ".list-title", "Family");
      const tops = await page.locator(".pane.tree .toolbar button").evaluateAll(
        (bs) => bs.map((b) => [b.getBoundingClientRect().top, b.getBoundingClientRect().height]));
      same(new Set(tops.map(([top]) => top)).size, 1, "one line of buttons");
      same(new Set(tops.map(([, height]) => height)).size, 1, "no button wraps its label");
    },

    // Past the tree's end too: the wheel does not go on to scroll the window's main area (which a
    // banner above the panes makes taller).
    async "the wheel over the tree scrolls the tree and not the page"(page) {
      await waitText(page, ".group-tree .name", "Group 40");
      await waitText(page, "p.banner", "This is a KDBX 3 file; the first change saves it as KDBX 4.");
      const tree = await box(page, ".pane.tree");
      await page.mouse.move(tree.x + tree.width / 2, tree.y + tree.height / 2);
      for (let i = 0; i < 12; i++) {
        await page.mouse.wheel(0, 400);
        await page.waitForTimeout(50);
      }
      await page.waitForFunction(() => document.querySelector(".pane.tree").scrollTop > 0);
      same(await page.evaluate(() => [document.scrollingElement.scrollTop, document.querySelector("main").scrollTop]),
           [0, 0], "the page's own scrolling");
    },

    async "a password typed for one database is cleared when another is chosen"(page) {
      await waitText(page, ".unlock-current h2", "family.kdbx");
      await page.fill("#password", "family's password");
      await page.locator("ul.recents li", { hasText: "work.kdbx" }).click();
      await waitText(page, ".unlock-current h2", "work.kdbx");
      same(await page.inputValue("#password"), "", "the field");
      await page.click("button[type=submit]");
      await page.waitForFunction(() => window.__calls.some((c) => c.command === "vault_open"));
      same((await calls(page, "vault_open"))[0].args, { path: recents[1].path, key_file: recents[1].key_file },
           "nothing typed goes to the other database");
    },
  };

  const manyGroups = { ...R.tree, children: [...R.tree.children, ...Array.from({ length: 60 }, (_, i) => ({
    ...R.tree.children.find((g) => !g.is_recycle_bin), id: `g${i}`, name: `Group ${i}`, children: [] }))] };
  const longTitle = "W".repeat(300);
  const tables = {
    "an entry with an attachment, as the back end writes it, shows its details": vault(),
    "the master password and a fetched secret leave no copy in the page's memory": vault({
      vault_status: R.vault_status_locked, vault_open: { $defer: true }, secret: R.secret_bank_password }),
    "the new-database modal's sync step starts with an empty address": lockedTable({
      password_strength: { score: 4, guesses_log10: 20, warning: null, suggestions: [] },
      create_database: { status: opened, offer_unlock: false } }),
    "the copied notice leaves the buttons where they were": vault({ copy_secret: null }),
    "a long unbroken title keeps the entry's actions in the window": vault({
      entries: R.entries_root.map((e) => (e.id === bank.id ? { ...e, title: longTitle } : e)),
      entry: { ...R.entry_bank, title: longTitle } }),
    "while a search is on its way the heading names the rows it stands over": vault({ search: { $defer: true } }),
    "the KDBX 3 banner goes once the first change saved the file as KDBX 4": vault({
      vault_status: [{ $each: { ...R.vault_status_open, is_kdbx3: true } }, { $each: R.vault_status_open }],
      create_group: R.ids.mail }),
    "adjacent links and buttons keep a gap": vault({
      vault_status: [{ $each: R.vault_status_locked }, { $each: R.vault_status_open }], vault_open: opening }),
    "the sync panel's buttons keep a gap": vault({
      sync_status: { state: "idle", last: null }, merge_log: [],
      config_get: { ...R.config_get, database: [{ path: R.ids.path, key_file: null,
                                                  remote_url: "https://dav.example.org/family.kdbx", username: "u" }] } }),
    "the group tree's toolbar stays on one line at the window's default size": vault(),
    "the wheel over the tree scrolls the tree and not the page": vault({
      tree: manyGroups, vault_status: { ...R.vault_status_open, is_kdbx3: true } }),
    "a password typed for one database is cleared when another is chosen": lockedTable({
      vault_open: { $defer: true } }),
  };
  return { tests, tables };
}
