// Browser tests of a long entry list, of which the page builds only the rows in view: every row is
// reached by scrolling and by the keys, the selection, a drag and a context menu work on rows
// built late, and the count (the heading, the scroll bar, the screen reader's) covers every row.
// run.mjs passes in its fixtures and helpers.
export function listTests({ openTable, summary, tree, calls, waitText, same, check }) {
  const count = 3000;
  const pad = (i) => String(i).padStart(5, "0");
  const rows = Array.from({ length: count }, (_, i) => summary(`e${i}`, `Entry ${pad(i)}`, { username: `user${i}` }));
  const results = rows.filter((_, i) => i % 5 === 0);

  // What the page holds of the list: the rows built, their places, and whether a row is in view.
  const state = (page) => page.evaluate(() => {
    const list = document.querySelector("ul.entry-list");
    const box = list.getBoundingClientRect();
    const shown = [...list.querySelectorAll("li")].filter((li) => {
      const r = li.getBoundingClientRect();
      return r.bottom > box.top + 1 && r.top < box.bottom - 1;
    });
    const place = (li) => Number(li.getAttribute("aria-posinset"));
    return {
      built: list.querySelectorAll("li").length,
      sizes: [...new Set([...list.querySelectorAll("li")].map((li) => li.getAttribute("aria-setsize")))],
      shown: shown.map(place),
      titles: shown.map((li) => li.querySelector(".title")?.textContent),
      scrollHeight: list.scrollHeight, rowHeight: list.querySelector("li").getBoundingClientRect().height,
      focused: document.activeElement?.id || "",
    };
  });
  // Each row built stands at its place in the whole list: the title names its number.
  const placesRight = async (page) => {
    await page.waitForFunction(() => !document.querySelector("ul.entry-list li.waiting"), null, { timeout: 5000 });
    const wrong = await page.evaluate(() => [...document.querySelectorAll("ul.entry-list li")]
      .filter((li) => Number(li.querySelector(".title").textContent.replace(/\D/g, "")) + 1 !==
                      Number(li.getAttribute("aria-posinset")))
      .map((li) => li.textContent));
    same(wrong, [], "rows out of place");
  };
  const scrollTo = (page, top) => page.evaluate((t) => {
    const list = document.querySelector("ul.entry-list");
    list.scrollTop = t === "end" ? list.scrollHeight : t;
  }, top);
  const shownIncludes = (page, title) => page.waitForFunction((t) => {
    const list = document.querySelector("ul.entry-list");
    const box = list.getBoundingClientRect();
    return [...list.querySelectorAll("li")].some((li) => {
      const r = li.getBoundingClientRect();
      return li.querySelector(".title")?.textContent === t && r.top >= box.top - 1 && r.bottom <= box.bottom + 1;
    });
  }, title, { timeout: 5000 });
  const focusedOn = (page, id) => page.waitForFunction((i) => document.activeElement?.id === i, id, { timeout: 5000 })
    .catch(async () => { throw new Error(`the focus is on ${await page.evaluate(() => document.activeElement?.id)}, not ${id}`); });
  const row = (page, title) => page.locator("ul.entry-list button.entry", { hasText: title });

  const tests = {
    async "a long list builds the rows in view, counts every row and reaches the last by scrolling"(page) {
      await waitText(page, ".list-title", "Family");
      await shownIncludes(page, "Entry 00000");
      let s = await state(page);
      check(s.built < 150, `only the rows in view and a margin are built (${s.built})`);
      same(s.sizes, [String(count)], "the screen reader's count on every row");
      same(s.shown[0], 1, "the first row's place");
      check(Math.abs(s.scrollHeight - count * s.rowHeight) < 2,
            `the scroll bar covers every row: ${s.scrollHeight} for ${count} rows of ${s.rowHeight}`);
      same(await page.locator(".group-tree .count").first().textContent(), String(count), "the group's count");
      await scrollTo(page, "end");
      await shownIncludes(page, `Entry ${pad(count - 1)}`);
      s = await state(page);
      same(s.shown.at(-1), count, "the last row's place");
      await placesRight(page);
      await scrollTo(page, 40000);
      await page.waitForFunction((t) => [...document.querySelectorAll("ul.entry-list li")].some(
        (li) => Math.abs(li.getBoundingClientRect().top - document.querySelector("ul.entry-list").getBoundingClientRect().top) < 60 &&
                li.getAttribute("aria-posinset") === String(t)), Math.floor(40000 / s.rowHeight) + 1, { timeout: 5000 });
      await placesRight(page);
    },

    async "the keys reach the last row and back, the selection and the focus following"(page) {
      await waitText(page, ".list-title", "Family");
      await row(page, "Entry 00000").click();
      await focusedOn(page, "entry-e0");
      await page.keyboard.press("End");
      await focusedOn(page, `entry-e${count - 1}`);
      await shownIncludes(page, `Entry ${pad(count - 1)}`);
      same(await page.getAttribute(`#entry-e${count - 1}`, "class"), "entry selected", "the last row is selected");
      await page.waitForFunction((id) => window.__calls.some((c) => c.command === "entry" && c.args.id === id),
                                 `e${count - 1}`);
      const perPage = await page.evaluate(() => {
        const list = document.querySelector("ul.entry-list");
        return Math.floor(list.clientHeight / list.querySelector("li").getBoundingClientRect().height);
      });
      await page.keyboard.press("PageUp");
      await focusedOn(page, `entry-e${count - 1 - perPage}`);
      await page.keyboard.press("ArrowUp");
      await focusedOn(page, `entry-e${count - 2 - perPage}`);
      await shownIncludes(page, `Entry ${pad(count - 2 - perPage)}`);
      await page.keyboard.press("Home");
      await focusedOn(page, "entry-e0");
      await shownIncludes(page, "Entry 00000");
      await page.keyboard.press("PageDown");
      await focusedOn(page, `entry-e${perPage}`);
      await page.keyboard.press("ArrowDown");
      await focusedOn(page, `entry-e${perPage + 1}`);
      await shownIncludes(page, `Entry ${pad(perPage + 1)}`);
      same(await page.locator("ul.entry-list [aria-selected=true]").count(), 1, "one row selected");
      // Only one row is in the tab order: Tab leaves the list.
      same(await page.locator("ul.entry-list button[tabindex='0']").count(), 1, "one tab stop");
    },

    async "a key right after another goes on from the row the first one reached"(page) {
      await waitText(page, ".list-title", "Family");
      const perPage = await page.evaluate(() => {
        const list = document.querySelector("ul.entry-list");
        return Math.floor(list.clientHeight / list.querySelector("li").getBoundingClientRect().height);
      });
      // Pressed back to back, the second before the first one's row is drawn; and two keys in one
      // task, before the page has drawn anything.
      const pairs = [
        { keys: ["PageDown", "ArrowDown"], to: perPage + 1 },
        { keys: ["End", "ArrowUp"], to: count - 2 },
        { keys: ["PageDown", "PageDown"], to: 2 * perPage, oneTask: true },
      ];
      for (const { keys, to, oneTask } of pairs) {
        await row(page, "Entry 00000").click();
        await focusedOn(page, "entry-e0");
        if (oneTask) {
          await page.evaluate((ks) => {
            for (const key of ks)
              document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
          }, keys);
        } else {
          await page.keyboard.press(keys[0]);
          await page.keyboard.press(keys[1]);
        }
        const pair = keys.join(" then ");
        await focusedOn(page, `entry-e${to}`).catch((e) => { throw new Error(`${pair}: ${e.message}`); });
        await shownIncludes(page, `Entry ${pad(to)}`).catch(async () => {
          throw new Error(`${pair}: the row reached is not in view (${JSON.stringify((await state(page)).shown)})`);
        });
        same(await page.getAttribute(`#entry-e${to}`, "class"), "entry selected", `${pair}: the row reached is selected`);
        same(await page.locator("ul.entry-list [aria-selected=true]").count(), 1, "one row selected");
        await page.keyboard.press("Home");
        await focusedOn(page, "entry-e0");
        await shownIncludes(page, "Entry 00000");
      }
    },

    async "the selection stays while its row is scrolled away and back"(page) {
      await waitText(page, ".list-title", "Family");
      await row(page, "Entry 00003").click();
      await waitText(page, ".entry-detail h2", "Bank");
      await scrollTo(page, 60000);
      await page.waitForFunction(() => !document.getElementById("entry-e3"), null, { timeout: 5000 });
      same(await page.locator("ul.entry-list [aria-selected=true]").count(), 0, "no row of those built is selected");
      await scrollTo(page, 0);
      await shownIncludes(page, "Entry 00003");
      same(await page.getAttribute("#entry-e3", "class"), "entry selected", "selected again once built");
      same(await page.locator("#entry-e3").evaluate((b) => b.closest("li").getAttribute("aria-selected")), "true",
           "aria-selected");
      await waitText(page, ".entry-detail h2", "Bank");
      same((await calls(page, "entry")).map((c) => c.args.id), ["e3"], "the details were not fetched again");
    },

    async "a row deep in the list is dragged onto a group"(page) {
      await waitText(page, ".list-title", "Family");
      await scrollTo(page, "end");
      await shownIncludes(page, `Entry ${pad(count - 2)}`);
      await row(page, `Entry ${pad(count - 2)}`).dragTo(page.locator(".group-tree button", { hasText: "Mail" }));
      await page.waitForFunction(() => window.__calls.some((c) => c.command === "move_entry"), null, { timeout: 5000 });
      same((await calls(page, "move_entry"))[0].args, { id: `e${count - 2}`, to: "mail" }, "move_entry arguments");
    },

    async "a row scrolled into view opens its context menu"(page) {
      await waitText(page, ".list-title", "Family");
      await scrollTo(page, 70000);
      // The rows there are built at the scroll event's redraw: a row inside the view, not at its top.
      const title = await (await page.waitForFunction(() => {
        const list = document.querySelector("ul.entry-list");
        const box = list.getBoundingClientRect();
        const li = [...list.querySelectorAll("li")].find((l) => {
          const r = l.getBoundingClientRect();
          return r.top >= box.top + 100 && r.bottom <= box.bottom;
        });
        return li?.querySelector(".title")?.textContent;
      }, null, { timeout: 5000 })).jsonValue();
      check(Number(title.replace(/\D/g, "")) > 1000, `a row deep in the list (${title})`);
      await row(page, title).click({ button: "right" });
      await page.waitForFunction(() => window.__calls.some((c) => c.command === "show_context_menu"), null, { timeout: 5000 });
      const menu = (await calls(page, "show_context_menu"))[0].args;
      same([menu.kind, menu.at], ["entry", null], "menu kind and place");
      check(menu.state.entry && menu.state.entry.has_password, "the menu knows the entry");
      const id = `e${Number(title.replace(/\D/g, ""))}`;
      same(await page.getAttribute(`#entry-${id}`, "class"), "entry selected", "the row is selected");
      await page.waitForFunction((i) => window.__calls.some((c) => c.command === "entry" && c.args.id === i), id);
    },

    async "a group shown after an empty one builds its rows once, for the box they appear in"(page) {
      await waitText(page, ".list-title", "Family");
      await page.waitForSelector(".pane.list .muted");
      // Every row element the page adds from the click on, and the frames after the rows appear
      // (a list that measured its box only once drawn would build again in them).
      await page.evaluate(() => {
        window.__rowsAdded = 0;
        new MutationObserver((seen) => {
          for (const m of seen) for (const n of m.addedNodes)
            if (n.nodeType === 1) window.__rowsAdded += n.matches("li") ? 1 : n.querySelectorAll("li").length;
        }).observe(document.querySelector(".pane.list"), { childList: true, subtree: true });
      });
      await page.click(".group-tree button:has-text('Mail')");
      await shownIncludes(page, "Entry 00000");
      await page.evaluate(() => new Promise((resolve) => {
        let frames = 0;
        const next = () => (++frames === 5 ? setTimeout(resolve, 100) : requestAnimationFrame(next));
        requestAnimationFrame(next);
      }));
      const s = await state(page);
      const added = await page.evaluate(() => window.__rowsAdded);
      same(added, s.built, "the rows built once, none built again");
      // The rows in view and a margin of as many below them, the first row at the top.
      check(s.built >= s.shown.length && s.built <= 2 * s.shown.length + 2,
            `the rows built fit the box: ${s.built} for ${s.shown.length} in view`);
    },

    async "a search's rows are counted and every one is reached"(page) {
      await waitText(page, ".list-title", "Family");
      await scrollTo(page, 50000);
      await page.fill("input[type=search]", "entry");
      await waitText(page, ".list-title", `${results.length} results`);
      await shownIncludes(page, "Entry 00000");
      let s = await state(page);
      same(s.sizes, [String(results.length)], "the screen reader's count");
      same(s.shown[0], 1, "the results start at the top");
      await page.locator("#entry-e0").focus();
      await page.keyboard.press("End");
      const last = results.at(-1);
      await focusedOn(page, `entry-${last.id}`);
      await shownIncludes(page, last.title);
      s = await state(page);
      same(s.shown.at(-1), results.length, "the last result's place");
    },
  };
  const tables = {};
  for (const name of Object.keys(tests)) {
    tables[name] = openTable({ tree: { ...tree, entry_count: count }, entries: rows, search: results,
                               show_context_menu: null, move_entry: null });
  }
  // The root holds no entries of its own; the group clicked holds them all.
  tables["a group shown after an empty one builds its rows once, for the box they appear in"].entries =
    [{ $each: [] }, { $each: rows }];
  return { tests, tables };
}
