// The sidebar search on the real program over a real folder: names, content and a front-matter
// field; a two-letter query; a content match kept in the tree under a matching folder; results
// opened by click and by Enter with "q" kept and the note jumping to its match; the address
// written once a query settles, the open note left alone meanwhile; Ctrl+F seeded
// with the query; Escape clearing the field and the address; a query cleared within the wait
// running nothing; the popup of field values under the caret; a note changed by another program
// found by its new words; an excluded folder left out of the results until its rule is removed.
// Screenshots, in both themes, land in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { painted } from './lib/page.mjs';
import { decodePng, distinctColours } from './lib/png.mjs';
import { Profile, repoRoot, Tevra, waitFor } from './lib/tevra.mjs';

const artifacts = path.join(repoRoot, 'tests', 'e2e', 'artifacts');
const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const CTRL = '\uE009';
const LONG = { timeoutMs: 30000 };

class NotesProfile extends Profile {
  constructor() {
    super();
    this.folder = path.join(this.root, 'home', 'notes');
  }

  get env() {
    return { ...super.env, TEVRA_DIALOG_PRESET: JSON.stringify({ open: this.folder, save: null, message: true }) };
  }

  put(relative, text) {
    const target = path.join(this.folder, relative);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.writeFileSync(target, text);
  }
}

async function shoot(app, name) {
  fs.mkdirSync(artifacts, { recursive: true });
  for (const dark of [false, true]) {
    await app.execute('document.documentElement.classList.toggle("dark", arguments[0]);', [dark]);
    await painted(app);
    const png = await app.session.screenshot();
    fs.writeFileSync(path.join(artifacts, `${name}-${dark ? 'dark' : 'light'}.png`), png);
    assert.ok(distinctColours(decodePng(png)) > 2, `${name} is blank`);
  }
  await app.execute('document.documentElement.classList.remove("dark");');
}

// Finds an element by a script, tags it and hands it to WebDriver.
async function pick(app, script, what, args = []) {
  const tag = `s${Math.random().toString(36).slice(2)}`;
  await waitFor(
    () =>
      app.execute(
        `const found = (() => { ${script} })();
         if (found) found.setAttribute('data-e2e', arguments[arguments.length - 1]);
         return !!found;`,
        [...args, tag]
      ),
    { ...LONG, what }
  );
  return app.session.findElement(`[data-e2e="${tag}"]`);
}

const field = (app) => pick(app, `return document.querySelector('input[placeholder="Search files..."]');`, 'the search field');
const groupHeader = (app, text) =>
  pick(
    app,
    `return [...document.querySelectorAll('[data-testid^=search-group] > button')].find((b) => b.textContent.includes(arguments[0]));`,
    `the group "${text}"`,
    [text]
  );
const sidebarText = (app) => app.execute(`return document.querySelector('.sidebar')?.innerText ?? '';`);
const address = (app) => app.execute('return location.pathname + location.search;');
// The note shown: the active tab's name, once its page holds the editor.
const shownNote = (app) =>
  app.execute(
    `return document.querySelector('[data-editor-area]') ? (document.querySelector('[role=tab][aria-selected=true] .text')?.textContent ?? '') : '';`
  );

async function waitSidebar(app, text) {
  let last = '';
  await waitFor(async () => (last = await sidebarText(app)).includes(text), LONG).catch(() => {
    throw new Error(`the sidebar never showed "${text}"; it shows:\n${last}`);
  });
}

// Replaces the field's text by typing, as a user would.
async function typeQuery(app, text) {
  const input = await field(app);
  await app.session.clickElement(input);
  await app.execute(`document.querySelector('input[placeholder="Search files..."]').select();`);
  await app.session.typeText(text);
}

// Adds the folder through the dialog unless an earlier test did, and shows its files.
async function showFolder(app) {
  const start = await waitFor(
    () =>
      app.execute(
        `return document.querySelector('[data-folder-id]') ? 'folder' : [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Open folder') ? 'empty' : null;`
      ),
    { ...LONG, what: 'the folder or the offer to add one' }
  );
  if (start === 'empty')
    await app.session.clickElement(
      await pick(app, `return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Open folder');`, 'Open folder')
    );
  await pick(app, `return document.querySelector('[data-folder-id]');`, 'the folder row');
  if ((await app.execute(`return document.querySelector('[data-folder-id]').getAttribute('aria-expanded');`)) !== 'true')
    await app.session.clickElement(await pick(app, `return document.querySelector('[data-folder-id]');`, 'the folder row'));
}

describe('the sidebar search', () => {
  const profile = new NotesProfile();
  profile.put('garden-log.md', '# Garden log\n\nTomatoes planted.\n');
  profile.put('plans/budget.md', '# Budget\n\nQuarterly numbers for the garden project.\n');
  profile.put('meeting.md', '---\nstatus: draft\n---\n# Meeting\n\nWe talked about the garden fence.\n');
  profile.put('ideas.md', '---\nstatus: done\n---\n# Ideas\n\nA greenhouse, say my notes.\n');
  profile.put('archive/garden/old.md', '# Old\n\nCompost heaps behind the shed.\n');
  profile.put('other/<b>bold.md', '# Escaped\n\nA <i>compost</i> recipe.\n');
  after(() => profile.remove());

  test('finds by name, content and field, opens results with "q" kept, seeds find, and clears', async () => {
    const app = await Tevra.launch(profile);
    try {
      await showFolder(app);
      // The search runs from a note's page.
      await app.session.clickElement(await pick(app, `return document.querySelector('[aria-label="Open ideas.md"]');`, 'ideas.md'));
      await waitFor(async () => (await shownNote(app)) === 'ideas.md', { ...LONG, what: 'ideas.md open' });

      await typeQuery(app, 'garden');
      // garden-log.md by its name, archive/garden/old.md by its path; two notes by their words.
      await waitSidebar(app, 'MATCHES IN NAMES · 2');
      await waitSidebar(app, 'MATCHES IN CONTENT · 2');
      assert.match(await address(app), /\?q=garden&jump=true$/);
      assert.ok(await app.execute(`return !!document.querySelector('[role=tree] [aria-label="Open old.md"]');`));
      await app.session.clickElement(await groupHeader(app, 'Matches in content'));
      const marks = await app.execute(
        `return [...document.querySelectorAll('[data-testid=search-group-content] mark')].map((m) => m.textContent.toLowerCase());`
      );
      assert.ok(marks.length >= 2 && marks.every((m) => m === 'garden'), JSON.stringify(marks));
      await shoot(app, 'search-names-content');

      // A click opens the note with the query; the note marks and counts its match.
      await app.session.clickElement(
        await pick(app, `return [...document.querySelectorAll('[data-testid=search-group-content] [data-testid=search-result]')].find((r) => r.textContent.includes('budget.md'));`, 'the budget result')
      );
      await waitFor(async () => (await shownNote(app)) === 'budget.md', { ...LONG, what: 'budget.md open' });
      assert.match(await address(app), /\/edit\/[^?]+\?q=garden&jump=true$/);
      await waitFor(() => app.execute(`return document.querySelector('.search-strip')?.textContent.includes('1') ?? false;`), {
        ...LONG,
        what: 'the note counting its match'
      });

      // Typing on in the sidebar writes the address once the query settles, not with each
      // letter, and leaves the open note's marks and place alone.
      await app.execute(`
        window.__addresses = [];
        window.__noteChanges = [];
        const replace = history.replaceState.bind(history);
        history.replaceState = (state, unused, url) => {
          window.__addresses.push(new URL(url ?? location.href, location.href).searchParams.get('q'));
          return replace(state, unused, url);
        };
        const scrollTo = Element.prototype.scrollTo;
        Element.prototype.scrollTo = function (...args) {
          window.__noteChanges.push('scroll');
          return scrollTo.apply(this, args);
        };
        const marks = (nodes) => [...nodes].some((n) => n instanceof Element && (n.matches('.search-highlight') || n.querySelector('.search-highlight')));
        new MutationObserver((records) => {
          if (records.some((r) => marks(r.addedNodes) || marks(r.removedNodes))) window.__noteChanges.push('marks');
        }).observe(document.querySelector('[data-editor-area]'), { childList: true, subtree: true });`);
      await app.session.clickElement(await field(app));
      await app.execute(`const f = document.querySelector('input[placeholder="Search files..."]'); f.setSelectionRange(f.value.length, f.value.length);`);
      for (const letter of ' project') {
        await app.session.typeText(letter);
        await new Promise((resolve) => setTimeout(resolve, 150));
      }
      await app.session.typeText(' status:draft');
      await waitFor(() => app.execute(`return window.__addresses.includes('garden project status:draft');`), {
        ...LONG,
        what: 'the address taking the settled query'
      });
      await new Promise((resolve) => setTimeout(resolve, 600));
      // A slow machine may let the wait pass within the word now and then, never at each letter.
      const written = await app.execute('return window.__addresses;');
      assert.ok(written.length < ' project'.length, JSON.stringify(written));
      assert.deepEqual(await app.execute('return window.__noteChanges;'), []);
      assert.equal(await app.execute(`return document.querySelector('[data-editor-area] .search-highlight')?.textContent.toLowerCase();`), 'garden');
      await typeQuery(app, 'garden');
      await waitSidebar(app, 'MATCHES IN CONTENT · 2');

      await app.session.pressKeys({ key: 'f', modifiers: [CTRL] });
      await waitFor(() => app.execute(`return document.querySelector('input[aria-label="Find in note"]')?.value === 'garden';`), {
        ...LONG,
        what: 'the find bar seeded with the query'
      });
      await app.session.pressKeys(ESCAPE);

      // A field filter lists the matching file under its own heading.
      await typeQuery(app, 'status:draft');
      await waitSidebar(app, 'FILES MATCHING FILTERS · 1');
      assert.match(await sidebarText(app), /meeting\.md/);
      // Enter on a result opens it.
      await app.execute(`document.querySelector('[data-testid=search-group-content] [data-testid=search-result]').focus();`);
      await app.session.pressKeys(ENTER);
      await waitFor(async () => (await shownNote(app)) === 'meeting.md', { ...LONG, what: 'meeting.md open by Enter' });
      assert.match(await address(app), /\?q=status%3Adraft&jump=true$/);

      // The filter shows as a chip; its key's values are offered after "status:"; removing the
      // chip leaves the rest of the query and searches again.
      await typeQuery(app, 'status:draft garden');
      await waitSidebar(app, 'FILES MATCHING FILTERS · 1');
      await app.session.clickElement(
        await pick(app, `return document.querySelector('button[aria-label="Remove filter status: draft"]');`, 'the chip')
      );
      await waitSidebar(app, 'MATCHES IN CONTENT · 2');
      assert.equal(await app.execute(`return document.querySelector('input[placeholder="Search files..."]').value;`), 'garden');
      await typeQuery(app, 'status:');
      await waitFor(
        () =>
          app.execute(
            `return [...document.querySelectorAll('[role=option]')].map((o) => o.textContent.replace(/\\s+/g, ' ').trim()).join('|') === 'done 1 note|draft 1 note';`
          ),
        { ...LONG, what: 'the values of status' }
      );
      // The popup hangs under the caret, after "status:", not at the field's start.
      const offset = await app.execute(
        `return document.querySelector('[role=listbox]').getBoundingClientRect().left - document.querySelector('input[placeholder="Search files..."]').getBoundingClientRect().left;`
      );
      assert.ok(offset > 30, `the popup starts ${offset} px into the field`);
      await shoot(app, 'search-suggestions');
      await app.session.pressKeys('\uE015', ENTER);
      await waitSidebar(app, 'FILES MATCHING FILTERS · 1');
      assert.equal(await app.execute(`return document.querySelector('input[placeholder="Search files..."]').value;`), 'status:draft');

      // A content match inside the watched folder whose name matches stays in the tree only.
      await typeQuery(app, 'notes');
      await waitFor(() => app.execute(`return !!document.querySelector('[role=tree] [aria-label="Open ideas.md"]');`), {
        ...LONG,
        what: 'ideas.md in the tree'
      });
      assert.doesNotMatch(await sidebarText(app), /MATCHES IN CONTENT/);

      // Two letters search names only; names reach the page as text.
      await typeQuery(app, 'ga');
      await waitSidebar(app, 'Type 3 or more characters to search file contents');
      await typeQuery(app, '<b>');
      await waitSidebar(app, 'MATCHES IN NAMES · 1');
      assert.equal(
        await app.execute(`return document.querySelector('[data-testid=search-group-names] mark')?.textContent;`),
        '<b>'
      );
      await shoot(app, 'search-short-and-escaped');

      // Escape in the field clears it, the results and the address.
      await app.session.clickElement(await field(app));
      await app.session.pressKeys(ESCAPE);
      await waitSidebar(app, 'RECENT');
      assert.equal(await app.execute(`return document.querySelector('input[placeholder="Search files..."]').value;`), '');
      assert.doesNotMatch(await address(app), /q=/);

      // A query cleared within the wait leaves no "q" and no results (one action: no pause between).
      await app.session.clickElement(await field(app));
      await app.session.pressKeys(...'fence', ESCAPE);
      await new Promise((resolve) => setTimeout(resolve, 1000));
      assert.doesNotMatch(await address(app), /q=/);
      assert.doesNotMatch(await sidebarText(app), /MATCHES IN|Searching/);
    } finally {
      await app.dispose();
    }
  });

  test('finds an outside edit by its new words, and leaves out an excluded folder until its rule goes', async () => {
    const app = await Tevra.launch(profile);
    const searchUntil = async (query, text) => {
      // The watcher's refresh comes when it comes: search again, as a user would, until it shows.
      await waitFor(
        async () => {
          await typeQuery(app, query);
          return waitFor(async () => (await sidebarText(app)).includes(text), { timeoutMs: 4000 }).catch(() => false);
        },
        { timeoutMs: 60000, intervalMs: 0, what: `"${query}" to show "${text}"` }
      );
    };
    // The content group's rows, opened first when an earlier run left the group closed.
    const contentRows = async () => {
      const header = await groupHeader(app, 'Matches in content');
      if ((await app.execute(`return document.querySelector('[data-testid=search-group-content] > button').getAttribute('aria-expanded');`)) !== 'true')
        await app.session.clickElement(header);
      return app.execute(`return [...document.querySelectorAll('[data-testid=search-group-content] [data-testid=search-result]')].map((r) => r.innerText).join('\\n');`);
    };
    try {
      await showFolder(app);
      await app.session.clickElement(await pick(app, `return document.querySelector('[aria-label="Open garden-log.md"]');`, 'garden-log.md'));
      await waitFor(async () => (await shownNote(app)) === 'garden-log.md', { ...LONG, what: 'garden-log.md open' });

      // Another program writes new words into a note that is not open.
      profile.put('ideas.md', '---\nstatus: done\n---\n# Ideas\n\nA trellis of zucchini along the wall.\n');
      await searchUntil('zucchini', 'MATCHES IN CONTENT · 1');
      assert.match(await contentRows(), /ideas\.md/);

      // Excluding "archive" takes old.md out of the results; removing the rule brings it back.
      await searchUntil('compost', 'MATCHES IN CONTENT · 2');
      assert.match(await contentRows(), /^old\.md$/m);
      const settings = async () => {
        // The folder's menu is on its row, which a search may narrow away: clear the search first.
        await app.session.clickElement(await field(app));
        await app.session.pressKeys(ESCAPE);
        await pick(app, `return document.querySelector('[data-folder-id]');`, 'the folder row');
        await app.execute(`document.querySelector('[data-folder-id]').focus();`);
        await app.session.pressKeys({ key: '\uE03A', modifiers: ['\uE008'] });
        await app.session.clickElement(await pick(app, `return document.querySelector('[data-menu-item="settings"]');`, 'Exclude settings'));
        await pick(app, `return document.querySelector('[role=dialog] input');`, 'the rule field');
      };
      const exitSettings = async () =>
        app.session.clickElement(
          await pick(app, `return [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === 'Exit');`, 'Exit')
        );
      await settings();
      await app.session.typeText('archive');
      await app.session.pressKeys(ENTER);
      await pick(app, `return document.querySelector('[role=dialog] button[aria-label="Remove archive"]');`, 'the rule listed');
      await exitSettings();
      await searchUntil('compost', 'MATCHES IN CONTENT · 1');
      assert.doesNotMatch(await contentRows(), /^old\.md$/m);

      await settings();
      await app.session.clickElement(await pick(app, `return document.querySelector('[role=dialog] button[aria-label="Remove archive"]');`, 'the rule'));
      await waitFor(() => app.execute(`return document.querySelector('[role=dialog]')?.textContent.includes('No excluded paths');`), {
        ...LONG,
        what: 'the rule removed'
      });
      await exitSettings();
      await searchUntil('compost', 'MATCHES IN CONTENT · 2');
      assert.match(await contentRows(), /^old\.md$/m);
    } finally {
      await app.dispose();
    }
  });
});
