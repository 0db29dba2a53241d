// A tour of the program's screens at three window sizes, light and dark: the empty start, the tree
// with a long folder name, a note with a diagram, a table, code and tasks read and edited, find,
// the link and block source dialogs, the code block's language list, front matter with its
// suggestions, the version rail and the compare viewer, the sidebar search with its filters, the
// export menus and the widest and narrowest sidebar. Each screen is measured (lib/layout.mjs)
// and photographed into tests/e2e/artifacts/tour.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { gitIn } from './lib/git.mjs';
import { click, clickText, openFromTree, tour, until } from './lib/layout.mjs';
import { PresetProfile, Tevra } from './lib/tevra.mjs';

const CONTROL = '\uE009';
const ESCAPE = '\uE00C';

const LONG_FOLDER = 'Quarterly planning archive kept for the whole research team since the first year';

const NOTE_V1 = `# Field notes

The first paragraph stays as it is.

| Site | Visits | Notes |
| --- | --- | --- |
| North ridge | 4 | Windy, clear |
| River bend | 7 | Flooded path |

\`\`\`js
function visits(sites) {
  return sites.reduce((sum, site) => sum + site.visits, 0);
}
\`\`\`
`;

const NOTE_V2 = `${NOTE_V1}
\`\`\`mermaid
graph LR
  Plan --> Walk --> Record
\`\`\`

- [x] Pack the maps
- [ ] Check the tide table
- [ ] Send the photos

<!-- status: draft -->
`;

const NOTE_NOW = `${NOTE_V2}
An alpha line, edited but not committed, with a [link](https://example.com).
`;

/** A tracked folder under git: the tour's note with two commits and a change on top. */
function writeFolder(root) {
  const notes = path.join(root, 'home', 'notes');
  fs.mkdirSync(path.join(notes, LONG_FOLDER), { recursive: true });
  fs.mkdirSync(path.join(notes, 'meta'), { recursive: true });
  const git = gitIn(notes);
  git('init', '-q', '-b', 'main');
  fs.writeFileSync(path.join(notes, 'tour.md'), NOTE_V1);
  git('add', '.');
  git('commit', '-q', '-m', 'Start the field notes');
  fs.writeFileSync(path.join(notes, 'tour.md'), NOTE_V2);
  git('commit', '-q', '-am', 'Add the diagram and the tasks');
  fs.writeFileSync(path.join(notes, 'tour.md'), NOTE_NOW);
  fs.writeFileSync(
    path.join(notes, LONG_FOLDER, 'a note whose own file name is long enough to be cut as well.md'),
    '# Long\n\nText.\n'
  );
  for (const [name, status] of [['a', 'draft'], ['b', 'done'], ['c', 'draft']])
    fs.writeFileSync(path.join(notes, 'meta', `${name}.md`), `---\nstatus: ${status}\n---\n\n# ${name}\n`);
  fs.writeFileSync(path.join(notes, 'meta', 'status.md'), '---\nstatus: draft\ntags: [walk]\n---\n\n# Status\n\nBody.\n');
  return notes;
}

/** The header's buttons at every size: the path gets the room the buttons leave free. */
async function headerRoom(app) {
  const state = await app.execute(`
    const header = document.querySelector('[data-editor-header]');
    const crumbs = [...(header?.querySelectorAll('.breadcrumbs .crumb') ?? [])];
    const cut = crumbs.filter((c) => c.scrollWidth > c.clientWidth + 1).map((c) => c.textContent.trim());
    const row = header?.querySelector('.header-row');
    if (!row) return { cut, free: 0 };
    const kids = [...row.children].map((k) => k.getBoundingClientRect());
    const used = kids.reduce((sum, r) => sum + r.width, 0);
    return { cut, free: Math.round(row.getBoundingClientRect().width - used) };`);
  return state.cut.length > 0 && state.free > 24
    ? [`the path is cut (${state.cut.join(', ')}) with ${state.free} px free in the header`]
    : [];
}

describe('screen tour', () => {
  const profile = new PresetProfile();
  const notes = writeFolder(profile.root);
  profile.open = notes;
  let app;

  before(async () => {
    app = await Tevra.launch(profile);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('the empty start', async () => {
    await until(
      app,
      'return document.body.innerText.includes("Open folders and watch them for changes.");',
      'the empty start'
    );
    assert.deepEqual(await tour(app, 'empty-start'), []);
  });

  test('the tree with a long folder name, ellipsised with its full name in a tip', async () => {
    await clickText(app, 'button', 'Open folder');
    await until(
      app,
      `const shown = !!document.querySelector('[role=tree] [aria-label="Collapse ' + arguments[0] + '"]');
       if (shown) return true;
       document.querySelector('[role=tree] [aria-label="Expand notes"], [role=tree] [aria-label="Expand ' + arguments[0] + '"]')?.click();
       return false;`,
      'the long folder open',
      30000,
      [LONG_FOLDER]
    );
    const problems = await tour(app, 'tree-long-name', {
      check: async (app) => {
        const rows = await app.execute(`
          return [...document.querySelectorAll('[role=tree] [data-tree-key]')].map((row) => {
            const name = [...row.querySelectorAll('*')].find((el) => el.textContent.trim() === arguments[0] || el.textContent.trim().startsWith('a note whose'));
            return name ? { text: name.textContent.trim(), cut: name.scrollWidth > name.clientWidth + 1, tip: name.dataset.tooltip ?? name.getAttribute('title') ?? row.getAttribute('title') ?? '' } : null;
          }).filter(Boolean);`.replace('arguments[0]', JSON.stringify(LONG_FOLDER)));
        return rows
          .filter((row) => row.cut && !row.tip.includes(row.text))
          .map((row) => `the cut name "${row.text}" has no tip with the full name`);
      }
    });
    assert.deepEqual(problems, []);
  });

  test('a note read: diagram, table, code, tasks, the version rail and a tip', async () => {
    // The first tip (the editing switch) is due again, so a dialog can be measured over it.
    // The folder added before opened this note already, and its tips were read then: the note is
    // opened again from an empty tab, where its tips are read afresh.
    await app.execute(`localStorage.setItem('desktop-editor-hints-shown', '[2,3,4]'); return true;`);
    await click(app, 'button[aria-label="New tab"]');
    await until(app, `return !document.querySelector('.local-markdown-read-section');`, 'an empty tab');
    await openFromTree(app, 'tour.md');
    await until(
      app,
      `return !!document.querySelector('.local-markdown-read-section .note-content svg') &&
        !!document.querySelector('.version-rail') && !!document.querySelector('.editor-tip:not(.unplaced)');`,
      'the note with its diagram, rail and tip',
      30000
    );
    assert.deepEqual(await tour(app, 'note-reading', { check: headerRoom }), []);
  });

  test('find in the note', async () => {
    await app.session.pressChord([CONTROL, 'f']);
    await until(app, `return document.activeElement === document.querySelector('.find-bar input');`, 'the find bar');
    await app.session.sendKeys(await app.session.findElement('.find-bar input'), 'alpha');
    await until(app, `return document.querySelector('.find-count')?.textContent === '1 match';`, 'one match');
    const problems = await tour(app, 'find');
    await app.session.pressChord([ESCAPE]);
    await app.session.pressChord([ESCAPE]);
    assert.deepEqual(problems, []);
  });

  test('the export menus', async () => {
    const problems = [];
    for (const label of ['Copy', 'Download']) {
      await click(app, `[data-export-menu="${label}"] .export-menu-button`);
      await until(app, `return !!document.querySelector('[data-export-menu="${label}"] [role=menu]');`, `the ${label} menu`);
      problems.push(...(await tour(app, `menu-${label.toLowerCase()}`)));
      await app.execute(`document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })); return true;`);
      await until(app, `return !document.querySelector('[data-export-menu] [role=menu]');`, 'the menu to close');
    }
    assert.deepEqual(problems, []);
  });

  test('the compare viewer, side by side', async () => {
    await click(app, '.version-rail button[aria-label="Compare versions"]');
    await until(app, `return !!document.querySelector('.diff-viewer .diff-insert');`, 'the compare viewer');
    await clickText(app, '.layout-switch button', 'Side-by-side');
    await until(app, `return !!document.querySelector('.diff-viewer table, .diff-viewer .side-by-side');`, 'side by side');
    const problems = await tour(app, 'compare');
    await click(app, '.diff-viewer button[aria-label="Close diff viewer"]');
    await until(app, `return !document.querySelector('.diff-viewer');`, 'the viewer to close');
    assert.deepEqual(problems, []);
  });

  test('the note edited, and the toolbar on one row beside the widest sidebar', async () => {
    await click(app, '[data-edit-mode-toggle]');
    await until(app, `return !!document.querySelector('.ProseMirror[contenteditable="true"]');`, 'the editor');
    const oneRow = async () => {
      const tops = await app.execute(`
        const bar = document.querySelector('.tipex-wrapper [data-button-type]')?.parentElement?.closest('[class*="toolbar"], [role="toolbar"]');
        return [...document.querySelectorAll('.tipex-wrapper [data-button-type]')]
          .filter((b) => b.getBoundingClientRect().width > 0)
          .map((b) => Math.round(b.getBoundingClientRect().top));`);
      return new Set(tops).size > 1 ? [`the toolbar wraps onto ${new Set(tops).size} rows`] : [];
    };
    const problems = await tour(app, 'note-editing', { check: oneRow });
    // The widest sidebar: 600 px, reached with the resize handle's keys.
    await app.execute(`const handle = document.querySelector('aside.panel [role=separator]');
      for (let i = 0; i < 25; i++) handle.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
      return true;`);
    await until(app, `return document.querySelector('aside.panel').getBoundingClientRect().width >= 599;`, 'a 600 px sidebar');
    problems.push(...(await tour(app, 'sidebar-widest', { check: oneRow })));
    await app.execute(`const handle = document.querySelector('aside.panel [role=separator]');
      for (let i = 0; i < 25; i++) handle.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true }));
      return true;`);
    await until(app, `return document.querySelector('aside.panel').getBoundingClientRect().width <= 201;`, 'a 200 px sidebar');
    // Every tree row keeps some of its own name, however long its counts and location.
    const namesShown = async () =>
      app.execute(`return [...document.querySelectorAll('[data-tree-key] .name')]
          .filter((name) => name.getBoundingClientRect().width < 24)
          .map((name) => 'the tree name "' + name.textContent + '" is ' + Math.round(name.getBoundingClientRect().width) + ' px wide');`);
    problems.push(...(await tour(app, 'sidebar-narrowest', { check: namesShown })));
    await app.execute(`const handle = document.querySelector('aside.panel [role=separator]');
      for (let i = 0; i < 5; i++) handle.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
      return true;`);
    assert.deepEqual(problems, []);
  });

  test("the code block's language list", async () => {
    await app.execute(`const scroller = document.querySelector('.prompt-editor'); scroller.scrollTop = scroller.scrollHeight; return true;`);
    await click(app, '.code-block-language');
    await until(app, `return !!document.querySelector('.code-block-language-menu');`, 'the language list');
    const problems = await tour(app, 'code-language');
    await app.session.pressChord([ESCAPE]);
    await app.execute(`document.querySelector('.code-block-language-menu') && document.body.click(); return true;`);
    assert.deepEqual(problems, []);
  });

  test('the link dialog', async () => {
    await app.execute(`const b = document.querySelector('.tipex-wrapper [data-button-type="link"]');
      b.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 })); return true;`);
    await until(app, `return !!document.querySelector('dialog.link-modal[open]');`, 'the link dialog');
    const problems = await tour(app, 'link-dialog');
    await clickText(app, 'dialog.link-modal button', 'Cancel');
    await until(app, `return !document.querySelector('dialog.link-modal[open]');`, 'the link dialog to close');
    assert.deepEqual(problems, []);
  });

  test('the block source dialog', async () => {
    await click(app, '.durable-block-edit-btn');
    await until(app, `return !!document.querySelector('dialog.edit-source-modal[open]');`, 'the block source dialog');
    const problems = await tour(app, 'block-source');
    await clickText(app, 'dialog.edit-source-modal button', 'Cancel');
    await until(app, `return !document.querySelector('dialog.edit-source-modal');`, 'the dialog to close');
    assert.deepEqual(problems, []);
  });

  test('front matter with its value suggestions', async () => {
    await openFromTree(app, 'status.md', ['meta']);
    await until(app, `return !!document.querySelector('[data-frontmatter-panel] textarea') || !!document.querySelector('[data-edit-mode-toggle]');`, 'the note');
    // Suggestions are offered while editing: the note goes to editing, the panel opens from its header.
    await until(
      app,
      `if (!document.querySelector('.ProseMirror[contenteditable="true"]')) {
         document.querySelector('[data-edit-mode-toggle]')?.click(); return false;
       }
       if (document.querySelector('[data-frontmatter-panel] textarea')) return true;
       document.querySelector('[data-frontmatter-panel] .panel-header[aria-expanded="false"]')?.click(); return false;`,
      'the front matter panel while editing'
    );
    const area = await app.session.findElement('[data-frontmatter-panel] textarea');
    await app.execute(`const t = document.querySelector('[data-frontmatter-panel] textarea'); t.focus(); t.setSelectionRange(8, 13); return true;`);
    await app.session.sendKeys(area, 'd');
    const suggest = () =>
      until(
        app,
        `const t = document.querySelector('[data-frontmatter-panel] textarea');
         if (document.activeElement !== t) { t.focus(); t.setSelectionRange(9, 9); }
         t.dispatchEvent(new KeyboardEvent('keyup', { key: 'd', bubbles: true }));
         return [...document.querySelectorAll('[data-frontmatter-panel] [role=option]')].length > 0;`,
        'the suggestions',
        30000
      );
    await suggest();
    const problems = await tour(app, 'front-matter', { prepare: suggest });
    await app.session.pressChord([ESCAPE]);
    assert.deepEqual(problems, []);
  });

  test('the sidebar search with its filters', async () => {
    // Typed as a person would: the field pressed, its text chosen, the keys sent to the page.
    await app.session.clickElement(await app.session.findElement('input[placeholder="Search files..."]'));
    await app.execute(`document.querySelector('input[placeholder="Search files..."]').select(); return true;`);
    // A file's name: the names group answers from the records, without waiting for the index.
    await app.session.typeText('tour');
    // textContent: the group headings are drawn in capitals, which innerText would report.
    await until(app, `return document.body.textContent.includes('Matches in');`, 'the results', 30000).catch(async (error) => {
      const seen = await app.execute(`const f = document.querySelector('input[placeholder="Search files..."]');
        return { value: f?.value, focused: document.activeElement?.outerHTML.slice(0, 120), sidebar: document.querySelector('aside.panel')?.textContent.slice(0, 600) };`);
      throw new Error(`${error.message}; the page shows ${JSON.stringify(seen)}`);
    });
    await click(app, 'button[aria-label="Search filters"]');
    await until(app, `return !!document.querySelector('[role=menu][aria-label="Filters"]');`, 'the Filters menu');
    const problems = await tour(app, 'search-filters');
    await click(app, 'button[aria-label="Search filters"]');
    await click(app, 'button[aria-label="Clear search"]');
    assert.deepEqual(problems, []);
  });
});
