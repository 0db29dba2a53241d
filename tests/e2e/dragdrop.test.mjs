// Dragging in the sidebar on the real program, notes in a temporary folder: a note moved onto
// another folder on disk, a folder refused below itself, the system's files dropped onto a
// folder (refused kinds and names writing nothing, an empty note skipped, a folder imported
// after its question), and tracked folders reordered by dragging, kept after a restart.
// WebDriver's pointer actions start no HTML drag in this web view, so the page receives the
// drag events a real drag sends, built by a script: for the system's files, a transfer whose
// items hand out file-system entries over real `File` objects.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { screenshotThemes } from './lib/screens.mjs';
import { PresetProfile, Tevra, waitFor } from './lib/tevra.mjs';
import { recordedToasts, recordToasts } from './lib/page.mjs';
import { DRAG_SCRIPT } from './lib/drag.mjs';

// A profile whose folder dialog answers with `open`, which each launch may change.
class DragProfile extends PresetProfile {
  folder(name) {
    return path.join(this.root, 'home', name);
  }

  write(relative, text) {
    const file = path.join(this.root, 'home', relative);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
  }

  exists(relative) {
    return fs.existsSync(path.join(this.root, 'home', relative));
  }

  // Every file below home, relative to it, sorted.
  listing() {
    const home = path.join(this.root, 'home');
    return fs
      .readdirSync(home, { recursive: true, withFileTypes: true })
      .filter((e) => e.isFile())
      .map((e) => path.relative(home, path.join(e.parentPath ?? e.path, e.name)))
      .sort();
  }
}

const row = (label) => `document.querySelector('[role=tree] [aria-label="${label}"]')`;
const folderHeader = (name) =>
  `[...document.querySelectorAll('[data-folder-id]')].find((r) => r.querySelector('.name')?.textContent === ${JSON.stringify(name)})`;

async function button(app, text, within = '') {
  await waitFor(
    () =>
      app.execute(
        `const b = [...document.querySelectorAll('${within} button')].find((b) => b.textContent.trim() === arguments[0] && !b.disabled);
         if (b) b.setAttribute('data-e2e', 'target'); return !!b;`,
        [text]
      ),
    { what: `the button "${text}"` }
  );
  const found = await app.session.findElement('[data-e2e="target"]');
  await app.execute(`document.querySelector('[data-e2e="target"]').removeAttribute('data-e2e');`);
  return found;
}

async function addFolder(app, count) {
  await app.session.clickElement(await button(app, count === 1 ? 'Open folder' : 'Add folder…'));
  await waitFor(() => app.execute('return document.querySelectorAll("[data-folder-id]").length === arguments[0];', [count]), {
    timeoutMs: 30000,
    what: `${count} folder rows`
  });
}

// Expands a row by its label ("Expand x") when it is collapsed.
async function expand(app, name) {
  await waitFor(() => app.execute(`return !!(${row(`Expand ${name}`)} ?? ${row(`Collapse ${name}`)});`), { what: `the row ${name}` });
  await app.execute(`${row(`Expand ${name}`)}?.click();`);
  await waitFor(() => app.execute(`return !!${row(`Collapse ${name}`)};`), { what: `${name} expanded` });
}

const toasts = recordedToasts;

async function waitToast(app, message) {
  await waitFor(async () => (await toasts(app)).includes(message), {
    timeoutMs: 15000,
    what: `the toast "${message}" (seen ${JSON.stringify(await toasts(app))})`
  });
}

const dropFiles = (app, target, tree, options = {}) =>
  app.execute(`return window.__e2eDrag.files(${target}, arguments[0], arguments[1]);`, [tree, options]);

describe('dragging in the sidebar', () => {
  const profile = new DragProfile();
  profile.open = profile.folder('notes');
  profile.write('notes/inbox.md', '# Inbox\n\nMove me.\n');
  profile.write('notes/archive/old.md', '# Old\n');
  profile.write('notes/a/b/deep.md', '# Deep\n');
  after(() => profile.remove());

  test('moves a note onto another folder, refuses a folder below itself, and imports dropped notes', async () => {
    const app = await Tevra.launch(profile);
    try {
      await addFolder(app, 1);
      await app.execute(DRAG_SCRIPT);
      await recordToasts(app);
      await app.execute(`${folderHeader('notes')}.getAttribute('aria-expanded') === 'true' || ${folderHeader('notes')}.click();`);
      await expand(app, 'archive');
      await expand(app, 'a');
      await expand(app, 'b');

      // A note onto its own directory is no drop; onto "archive" the row is marked, then moved.
      const own = await app.execute(`return window.__e2eDrag.internal(${row('Open inbox.md')}, ${folderHeader('notes')});`);
      assert.equal(own.accepted, false);
      const over = await app.execute(
        `return window.__e2eDrag.internal(${row('Open inbox.md')}, ${row('Collapse archive')}, { stop: true });`
      );
      assert.deepEqual(over, { accepted: true, effect: 'move' });
      assert.equal(await app.execute(`return ${row('Collapse archive')}.classList.contains('drag-over');`), true);
      await screenshotThemes(app, 'dragdrop-over-folder');
      await app.execute('window.__e2eDrag.finish();');
      await waitFor(() => profile.exists('notes/archive/inbox.md') && !profile.exists('notes/inbox.md'), {
        timeoutMs: 15000,
        what: 'inbox.md moved into archive on disk'
      });
      assert.equal(fs.readFileSync(path.join(profile.folder('notes'), 'archive', 'inbox.md'), 'utf8'), '# Inbox\n\nMove me.\n');

      // "a" onto "a/b" is refused and changes nothing.
      const before = profile.listing();
      const refused = await app.execute(`return window.__e2eDrag.internal(${row('Collapse a')}, ${row('Collapse b')});`);
      assert.equal(refused.accepted, false);
      await app.executeAsync('setTimeout(arguments[0], 500);');
      assert.deepEqual(profile.listing(), before);

      // The system's files: a .txt alone, and a folder whose only note hides below "..".
      const txt = await dropFiles(app, row('Collapse b'), [{ name: 'notes.txt', text: 'plain' }]);
      assert.deepEqual(txt, { accepted: true, effect: 'copy' });
      await waitToast(app, ".txt files aren't imported into tracked folders yet (tracked folders index .md) — see #876");
      await dropFiles(app, row('Collapse b'), [{ name: 'pack', children: [{ name: '..', children: [{ name: 'evil.md', text: '# Evil' }] }] }]);
      await waitToast(app, 'No .md or .txt files found in this folder');
      // Elsewhere in the sidebar a drop of files is refused.
      const elsewhere = await dropFiles(app, `document.querySelector('.sidebar .bottom')`, [{ name: 'stray.md', text: '# Stray' }]);
      assert.equal(elsewhere.effect, 'none');
      await app.executeAsync('setTimeout(arguments[0], 500);');
      assert.deepEqual(profile.listing(), before);

      // An empty note beside a valid one: the valid one comes in, the empty one is counted.
      await dropFiles(app, row('Collapse b'), [
        { name: 'draft.md', text: '' },
        { name: 'valid.md', text: '# Valid\n' }
      ]);
      await waitFor(() => profile.exists('notes/a/b/valid.md'), { timeoutMs: 15000, what: 'valid.md imported' });
      await waitToast(app, '1 file skipped');
      assert.equal(profile.exists('notes/a/b/draft.md'), false);
      assert.equal(fs.readFileSync(path.join(profile.folder('notes'), 'a', 'b', 'valid.md'), 'utf8'), '# Valid\n');

      // A folder asks first; "Import" writes its notes below the target.
      await dropFiles(app, row('Collapse archive'), [
        {
          name: 'Trip',
          children: [
            { name: 'day1.md', text: '# Day 1\n' },
            { name: 'empty.md', text: '' },
            { name: 'list.txt', text: 'x' },
            { name: 'photo.png', text: 'x' },
            { name: 'node_modules', children: [{ name: 'dep.md', text: '# Dep' }] },
            { name: 'more', children: [{ name: 'day2.md', text: '# Day 2\n' }] }
          ]
        }
      ]);
      const message =
        'Import 2 files from "Trip" into "archive"? 1 file will be skipped (too large or empty). ' +
        '1 .txt file will be skipped — not imported into tracked folders yet (see #876). ' +
        '2 entries in the folder were not a supported file and were not counted above.';
      await waitFor(
        () => app.execute(`return document.querySelector('[role=dialog] .message')?.textContent === arguments[0];`, [message]),
        { what: 'the import question' }
      );
      assert.equal(await app.execute(`return document.querySelector('[role=dialog] h2')?.textContent;`), 'Import Folder');
      await screenshotThemes(app, 'dragdrop-import-folder');
      assert.equal(profile.exists('notes/archive/day1.md'), false, 'nothing is written before "Import"');
      await app.session.clickElement(await button(app, 'Import', '[role=dialog]'));
      await waitFor(() => profile.exists('notes/archive/day1.md') && profile.exists('notes/archive/more/day2.md'), {
        timeoutMs: 15000,
        what: 'the folder imported'
      });
      assert.equal(profile.exists('notes/archive/empty.md'), false);
      assert.equal(profile.exists('notes/archive/node_modules'), false);
    } finally {
      await app.dispose();
    }
  });
});

describe('reordering tracked folders', () => {
  const profile = new DragProfile();
  profile.write('alpha/one.md', '# One\n');
  profile.write('zeta/two.md', '# Two\n');
  after(() => profile.remove());

  const order = (app) => app.execute(`return [...document.querySelectorAll('[data-folder-id] .name')].map((n) => n.textContent);`);

  test('a folder dragged before another keeps its place after a restart', async () => {
    profile.open = profile.folder('alpha');
    let app = await Tevra.launch(profile);
    try {
      await addFolder(app, 1);
    } finally {
      await app.dispose();
    }
    profile.open = profile.folder('zeta');
    app = await Tevra.launch(profile);
    try {
      await waitFor(() => app.execute('return document.querySelectorAll("[data-folder-id]").length === 1;'), { timeoutMs: 30000, what: 'alpha' });
      await addFolder(app, 2);
      assert.deepEqual(await order(app), ['alpha', 'zeta']);
      await app.execute(DRAG_SCRIPT);
      const over = await app.execute(
        `return window.__e2eDrag.internal(${folderHeader('zeta')}, ${folderHeader('alpha')}, { upper: true, stop: true });`
      );
      assert.deepEqual(over, { accepted: true, effect: 'move' });
      assert.equal(await app.execute(`return ${folderHeader('alpha')}.classList.contains('insert-before');`), true);
      await screenshotThemes(app, 'dragdrop-reorder-marker');
      await app.execute('window.__e2eDrag.finish();');
      await waitFor(async () => JSON.stringify(await order(app)) === '["zeta","alpha"]', { what: 'zeta first' });
      const said = await app.execute(`return [...document.querySelectorAll('[aria-live=polite]')].map((r) => r.textContent);`);
      assert.ok(said.includes('Moved "zeta" to position 1 of 2'), `the live regions say ${JSON.stringify(said)}`);
    } finally {
      await app.dispose();
    }
    app = await Tevra.launch(profile);
    try {
      await waitFor(() => app.execute('return document.querySelectorAll("[data-folder-id]").length === 2;'), { timeoutMs: 30000, what: 'both folders' });
      assert.deepEqual(await order(app), ['zeta', 'alpha']);

      // The folder menu's "Move down" says the new place the same way.
      await app.execute(`${folderHeader('zeta')}.focus();`);
      await app.session.pressKeys({ key: '\uE03A', modifiers: ['\uE008'] });
      await waitFor(() => app.execute(`return !!document.querySelector('[data-menu-item="movedown"]');`), { what: 'Move down' });
      await app.execute(`document.querySelector('[data-menu-item="movedown"]').click();`);
      await waitFor(async () => JSON.stringify(await order(app)) === '["alpha","zeta"]', { what: 'zeta last' });
      const said = await app.execute(`return [...document.querySelectorAll('[aria-live=polite]')].map((r) => r.textContent);`);
      assert.ok(said.includes('Moved "zeta" to position 2 of 2'), `the live regions say ${JSON.stringify(said)}`);
    } finally {
      await app.dispose();
    }
  });
});
