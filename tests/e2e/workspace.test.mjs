// The workspace on the real program: a folder picked through the dialog preset, its tree walked by
// keyboard, notes opened by click, Ctrl+click and middle click, tabs reordered, closed and found
// again after a restart, back and forward; files and folders created, renamed, trashed and
// removed from the sidebar; bad names refused; an open file excluded; and the open note edited
// by another program. Screenshots, in both themes, land in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { switchToEditing, typeAfter } from './lib/editing.mjs';
import { decodePng, distinctColours, inkIn } from './lib/png.mjs';
import { painted, resizeWindow } from './lib/screens.mjs';
import { Profile, repoRoot, Tevra, waitFor } from './lib/tevra.mjs';

const artifacts = path.join(repoRoot, 'tests', 'e2e', 'artifacts');

const KEY = {
  down: '\uE015',
  up: '\uE013',
  right: '\uE014',
  left: '\uE012',
  enter: '\uE007',
  ctrl: '\uE009',
  shift: '\uE008',
  del: '\uE017',
  f2: '\uE032',
  f10: '\uE03A',
  end: '\uE010',
  home: '\uE011',
  escape: '\uE00C'
};

class WorkspaceProfile extends Profile {
  constructor(folder) {
    super();
    this.folder = path.join(this.root, 'home', folder);
  }

  get env() {
    return { ...super.env, TEVRA_DIALOG_PRESET: JSON.stringify({ open: this.folder, save: null, message: true }) };
  }

  write(relative, text) {
    const file = path.join(this.folder, relative);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
  }

  read(relative) {
    return fs.readFileSync(path.join(this.folder, relative), 'utf8');
  }

  exists(relative) {
    return fs.existsSync(path.join(this.folder, relative));
  }
}

// Takes the screen in the light theme and again in the dark one.
async function screenshot(app, name) {
  fs.mkdirSync(artifacts, { recursive: true });
  for (const theme of ['light', 'dark']) {
    await app.execute('document.documentElement.classList.toggle("dark", arguments[0]);', [theme === 'dark']);
    await painted(app);
    const png = await app.session.screenshot();
    fs.writeFileSync(path.join(artifacts, `${name}-${theme}.png`), png);
    assert.ok(distinctColours(decodePng(png)) > 2, `the screenshot ${name} holds a single colour`);
  }
  await app.execute('document.documentElement.classList.remove("dark");');
}

// Opens an element's menu by keyboard (Shift+F10) and marks one of its items. The keys go to
// whatever holds focus when they arrive, and a note just opened may take focus back after the
// element was given it: the element is focused and the keys sent again until the menu shows.
async function menuItem(app, selector, item, what) {
  const found = `return document.querySelector('[data-menu-item="${item}"]');`;
  for (let attempt = 0; attempt < 5; attempt++) {
    await app.execute('document.querySelector(arguments[0]).focus();', [selector]);
    await app.session.pressKeys({ key: KEY.f10, modifiers: [KEY.shift] });
    try {
      return await mark(app, found, what, [], 3000);
    } catch {
      await app.session.pressKeys(KEY.escape);
    }
  }
  return mark(app, found, what);
}

// Marks the first element a script finds so that WebDriver can act on it.
async function mark(app, script, what, args = [], timeoutMs = 10000) {
  const tag = `e2e-${Math.random().toString(36).slice(2)}`;
  await waitFor(
    () =>
      app.execute(
        `const el = (() => { ${script} })(); if (!el) return false; el.setAttribute('data-e2e', arguments[arguments.length - 1]); return true;`,
        [...args, tag]
      ),
    { what, timeoutMs }
  );
  return app.session.findElement(`[data-e2e="${tag}"]`);
}

const button = (app, text) =>
  mark(
    app,
    `return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0] && !b.disabled);`,
    `the button "${text}"`,
    [text]
  );

const dialogButton = (app, text) =>
  mark(
    app,
    `return [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === arguments[0] && !b.disabled);`,
    `the dialog's button "${text}"`,
    [text]
  );

const fileRow = (app, name) =>
  mark(app, `return document.querySelector('[role=tree] [aria-label="Open ' + arguments[0] + '"]');`, `the row of ${name}`, [name]);

const tabNames = (app) => app.execute(`return [...document.querySelectorAll('[role=tab] .text')].map((t) => t.textContent);`);
const activeTab = (app) => app.execute(`return document.querySelector('[role=tab][aria-selected=true] .text')?.textContent ?? null;`);
const noteText = (app) => app.execute(`return document.querySelector('[data-editor-area]')?.innerText ?? '';`);
const focusedLabel = (app) =>
  app.execute(`return document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent ?? '';`);
const toasts = (app) =>
  app.execute(
    'let s; window.__tevraAutomation.toastStore.subscribe((v) => (s = v))(); return s.toasts.map((t) => t.message);'
  );

// Keeps every toast the page shows from now on, so a toast that came and went while the test
// waited for something else (a slow run) is still seen.
async function recordToasts(app) {
  await app.execute(
    'const seen = (window.__e2eToastsSeen = []); window.__tevraAutomation.toastStore.subscribe((v) => { for (const t of v.toasts) if (!seen.some((s) => s.id === t.id)) seen.push({ id: t.id, message: t.message }); });'
  );
}

const toastsSeen = (app) => app.execute('return (window.__e2eToastsSeen ?? []).map((t) => t.message);');

async function waitTabs(app, names, active) {
  await waitFor(
    async () => {
      const shown = await tabNames(app);
      return JSON.stringify(shown) === JSON.stringify(names) && (await activeTab(app)) === active;
    },
    { what: `tabs ${JSON.stringify(names)} with ${active} active (have ${JSON.stringify(await tabNames(app))})` }
  );
}

async function addFolder(app) {
  await app.session.clickElement(await button(app, 'Open folder'));
  await waitFor(() => app.execute('return document.querySelectorAll("[data-folder-id]").length === 1;'), {
    timeoutMs: 30000,
    what: 'the folder row'
  });
  // A folder just added opens one of its notes; the keys that follow go to the tree only once
  // that note is shown, or its opening would take the focus from under them.
  await waitFor(() => app.execute(`return location.pathname.startsWith('/edit/') && !!document.querySelector('.local-markdown-read-section');`), {
    timeoutMs: 30000,
    what: 'the note the new folder opens'
  });
}

async function focusTree(app) {
  await app.execute('document.querySelector("[role=tree] [tabindex=\\"0\\"]").focus();');
}

// Every tree row in sight shows its name: the screenshot has ink where each drawn row's name
// lies (a row laid out but left unpainted shows as an empty bar).
async function assertTreeRowsPainted(app) {
  await painted(app);
  const png = await app.session.screenshot();
  const rows = await app.execute(`
    const scale = window.devicePixelRatio || 1;
    let view = document.querySelector('[role=tree]').parentElement;
    while (view && !/(auto|scroll)/.test(getComputedStyle(view).overflowY)) view = view.parentElement;
    const sight = view ? view.getBoundingClientRect() : { top: 0, bottom: innerHeight };
    return [...document.querySelectorAll('[role=tree] [data-tree-key] .name')].flatMap((name) => {
      const box = name.getBoundingClientRect();
      if (box.top < sight.top || box.bottom > sight.bottom || box.width === 0) return [];
      return [{ text: name.textContent, x: box.x * scale, y: box.y * scale, width: box.width * scale, height: box.height * scale }];
    });`);
  assert.ok(rows.length > 0, 'no tree row in sight');
  const image = decodePng(png);
  const blank = rows.filter((row) => inkIn(image, row) < 8).map((row) => row.text);
  assert.deepEqual(blank, [], `tree rows drawn without their text (of ${rows.length} in sight)`);
  return rows.length;
}

async function waitText(app, text) {
  await waitFor(async () => (await noteText(app)).includes(text), { timeoutMs: 15000, what: `the note showing "${text}"` });
}

describe('the workspace', () => {
  const profile = new WorkspaceProfile('notes');
  profile.write('alpha.md', '# Alpha\n\nFirst note.\n');
  profile.write('beta.md', '# Beta\n\nSecond note.\n');
  profile.write('gamma.md', '# Gamma\n\nThird note.\n');
  profile.write('sub/delta.md', '# Delta\n\nNested note.\n');
  profile.write('a/b/last.md', '# Last\n');

  after(() => profile.remove());

  test('walks the tree by keyboard, opens notes in tabs, goes back and forward, and finds the tabs after a restart', async () => {
    const app = await Tevra.launch(profile);
    try {
      await addFolder(app);
      await focusTree(app);
      await app.session.pressKeys(KEY.right, KEY.down, KEY.down);
      assert.equal(await focusedLabel(app), 'Expand sub');
      await app.session.pressKeys(KEY.right, KEY.right);
      assert.equal(await focusedLabel(app), 'Open delta.md');
      await app.session.pressKeys(KEY.enter);
      await waitText(app, 'Nested note.');
      await waitTabs(app, ['delta.md'], 'delta.md');
      await screenshot(app, 'workspace-tree');
      await assertTreeRowsPainted(app);

      await app.session.clickElement(await fileRow(app, 'alpha.md'));
      await waitTabs(app, ['alpha.md'], 'alpha.md');
      await waitText(app, 'First note.');
      await app.session.clickWith(await fileRow(app, 'beta.md'), { modifiers: [KEY.ctrl] });
      await waitTabs(app, ['alpha.md', 'beta.md'], 'beta.md');
      await app.session.clickWith(await fileRow(app, 'gamma.md'), { button: 1 });
      await waitTabs(app, ['alpha.md', 'beta.md', 'gamma.md'], 'gamma.md');

      // Tab 1 showed delta, then alpha: back and forward move within it.
      await app.session.clickElement(await mark(app, `return document.querySelectorAll('[role=tab]')[0];`, 'the first tab'));
      await waitTabs(app, ['alpha.md', 'beta.md', 'gamma.md'], 'alpha.md');
      await app.session.pressKeys({ key: '[', modifiers: [KEY.ctrl] });
      await waitTabs(app, ['delta.md', 'beta.md', 'gamma.md'], 'delta.md');
      await waitText(app, 'Nested note.');
      await app.session.pressKeys({ key: ']', modifiers: [KEY.ctrl] });
      await waitTabs(app, ['alpha.md', 'beta.md', 'gamma.md'], 'alpha.md');

      await app.execute(`document.querySelector('[role=tab][aria-selected=true]').focus();`);
      await app.session.pressKeys({ key: KEY.right, modifiers: [KEY.ctrl, KEY.shift] });
      await waitTabs(app, ['beta.md', 'alpha.md', 'gamma.md'], 'alpha.md');
      await app.session.clickElement(
        await mark(app, `return document.querySelector('[aria-label="Close gamma.md tab"]');`, 'the close button')
      );
      await waitTabs(app, ['beta.md', 'alpha.md'], 'alpha.md');
      await screenshot(app, 'workspace-tabs');
    } finally {
      await app.dispose();
    }

    const again = await Tevra.launch(profile);
    try {
      await waitTabs(again, ['beta.md', 'alpha.md'], 'alpha.md');
      await waitText(again, 'First note.');
      // Left on an empty tab, the next run starts on it too, with no note opened by itself.
      await again.session.clickElement(await mark(again, `return document.querySelector('[aria-label="New tab"]');`, 'the new tab button'));
      await waitTabs(again, ['beta.md', 'alpha.md', 'New tab'], 'New tab');
    } finally {
      await again.dispose();
    }

    const third = await Tevra.launch(profile);
    try {
      await waitTabs(third, ['beta.md', 'alpha.md', 'New tab'], 'New tab');
      await waitFor(() => third.execute(`return document.querySelector('main h2')?.textContent === 'No file open';`), {
        what: 'the empty state on the restored empty tab'
      });
      // Give a reopened note the time to show before saying none was.
      await third.executeAsync('setTimeout(arguments[0], 1500);');
      assert.equal(await activeTab(third), 'New tab');
      assert.doesNotMatch(await noteText(third), /First note\.|Second note\./);
    } finally {
      await third.dispose();
    }
  });

  test('creates, renames, trashes and removes from the sidebar, refusing bad names', async () => {
    const app = await Tevra.launch(profile);
    try {
      await waitFor(() => app.execute('return document.querySelectorAll("[data-folder-id]").length === 1;'), { what: 'the folder' });
      // The last file of a/b goes: b stays as an empty folder.
      fs.rmSync(path.join(profile.folder, 'a', 'b', 'last.md'));
      await focusTree(app);
      await app.execute(`document.querySelector('[data-folder-id]').focus();`);
      if ((await app.execute(`return document.querySelector('[data-folder-id]').getAttribute('aria-expanded');`)) !== 'true')
        await app.session.pressKeys(KEY.right);
      await waitFor(() => app.execute(`return !document.querySelector('[aria-label="Open last.md"]');`), {
        timeoutMs: 15000,
        what: 'the deleted file to leave the tree'
      });
      await app.session.clickElement(await mark(app, `return document.querySelector('[aria-label="Expand a"]');`, 'folder a'));
      await app.session.clickElement(await mark(app, `return document.querySelector('[aria-label="Expand b"]');`, 'folder b'));
      await waitFor(() => app.execute(`return document.body.innerText.includes('No .md or .yaml files');`), {
        what: 'b shown empty'
      });

      // New File from the folder's menu.
      await app.session.clickElement(await menuItem(app, `[data-folder-id]`, 'newfile', 'New File'));
      await app.session.typeText('../x');
      await app.session.pressKeys(KEY.enter);
      await waitFor(() => app.execute(`return document.querySelector('[role=alert]')?.textContent === 'Path traversal is not allowed';`), {
        what: 'the traversal refusal'
      });
      await app.execute(`const i = document.querySelector('[role=dialog] input[placeholder="my-notes"]'); i.select();`);
      await app.session.typeText('fresh');
      await app.session.pressKeys(KEY.enter);
      await waitFor(() => profile.exists('fresh.md'), { what: 'fresh.md on disk' });
      await waitFor(async () => (await activeTab(app)) === 'fresh.md', { what: 'fresh.md opened in a tab' });

      // New Subfolder refuses a path and a reserved name, then creates one.
      await app.session.clickElement(await menuItem(app, `[data-folder-id]`, 'newsubfolder', 'New Subfolder'));
      for (const [name, message] of [
        ['a/b', 'Folder name cannot contain a path'],
        ['a:b', 'Invalid characters in "a:b"'],
        ['con.txt', '"con.txt" is a reserved name']
      ]) {
        await app.execute(`document.querySelector('[role=dialog] input').select();`);
        await app.session.typeText(name);
        await app.session.pressKeys(KEY.enter);
        await waitFor(() => app.execute(`return document.querySelector('[role=alert]')?.textContent === arguments[0];`, [message]), {
          what: `the refusal of ${name}`
        });
      }
      assert.equal(profile.exists('a:b'), false);
      await app.execute(`document.querySelector('[role=dialog] input').select();`);
      await app.session.typeText('made');
      await app.session.pressKeys(KEY.enter);
      await waitFor(() => profile.exists('made'), { what: 'the new subfolder' });

      // F2 renames the subfolder; Delete moves it to the Trash.
      const made = await mark(app, `return document.querySelector('[aria-label="Expand made"]');`, 'the made row');
      await app.execute(`document.querySelector('[aria-label="Expand made"]').focus();`);
      await app.session.pressKeys(KEY.f2);
      await mark(app, `return document.querySelector('[role=dialog] input');`, 'the rename dialog');
      await app.execute(`document.querySelector('[role=dialog] input').select();`);
      await app.session.typeText('renamed');
      await app.session.pressKeys(KEY.enter);
      await waitFor(() => profile.exists('renamed') && !profile.exists('made'), { what: 'the renamed folder' });
      assert.ok(made);
      await mark(app, `return document.querySelector('[aria-label="Expand renamed"]');`, 'the renamed row');
      await app.execute(`document.querySelector('[aria-label="Expand renamed"]').focus();`);
      await app.session.pressKeys(KEY.del);
      await mark(app, `return [...document.querySelectorAll('[role=dialog] p')].find((p) => p.textContent.includes('will be moved to the Trash. You can put it back from there.'));`, 'the delete confirmation');
      await app.session.clickElement(await dialogButton(app, 'Delete'));
      await waitFor(() => !profile.exists('renamed'), { what: 'the folder gone' });
      assert.ok(fs.existsSync(path.join(profile.root, 'data', 'Trash', 'files', 'renamed')), 'the folder lies in the Trash');

      // A wildcard-only rule is refused in Exclude Settings.
      await app.session.clickElement(await menuItem(app, `[data-folder-id]`, 'settings', 'Exclude settings'));
      await mark(app, `return document.querySelector('[role=dialog] input');`, 'the rule field');
      await app.session.typeText('*/**');
      await app.session.pressKeys(KEY.enter);
      await waitFor(() => app.execute(`return document.querySelector('[role=alert]')?.textContent.startsWith('Include a literal character');`), {
        what: 'the wildcard refusal'
      });
      await app.session.clickElement(await button(app, 'Exit'));

      // Excluding the open file closes its tab and leaves the file on disk.
      await app.session.clickElement(await fileRow(app, 'beta.md'));
      await waitFor(async () => (await activeTab(app)) === 'beta.md', { what: 'beta open' });
      await app.session.clickElement(await menuItem(app, `[role=tree] [aria-label="Open beta.md"]`, 'exclude', 'Exclude from watching'));
      await app.session.clickElement(await dialogButton(app, 'Exclude'));
      await waitFor(async () => !(await tabNames(app)).includes('beta.md'), { what: 'the tab of beta to close' });
      assert.equal(await app.execute(`return !!document.querySelector('[aria-label="Open beta.md"]');`), false);
      assert.equal(profile.read('beta.md'), '# Beta\n\nSecond note.\n');
      await screenshot(app, 'workspace-ops');

      // Remove folder: it leaves the sidebar, the files stay.
      await app.execute(`document.querySelector('[data-folder-id]').focus();`);
      await app.session.pressKeys(KEY.del);
      await app.session.clickElement(await dialogButton(app, 'Remove'));
      await waitFor(() => app.execute('return document.querySelectorAll("[data-folder-id]").length === 0;'), {
        timeoutMs: 30000,
        what: 'the folder removed'
      }).catch(async (error) => {
        await screenshot(app, 'workspace-remove-failed');
        throw new Error(`${error.message}; toasts: ${JSON.stringify(await toasts(app))}`);
      });
      assert.ok(profile.exists('alpha.md') && profile.exists('fresh.md') && profile.exists('sub/delta.md'));
    } finally {
      await app.dispose();
    }
  });
});

describe('the open note edited by another program', () => {
  const profile = new WorkspaceProfile('outside');
  profile.write('note.md', '# Note\n\nOriginal text.\n');
  after(() => profile.remove());

  test('a clean note takes the new text and says so', async () => {
    const app = await Tevra.launch(profile);
    try {
      await addFolder(app);
      await app.session.clickElement(await mark(app, `return document.querySelector('[data-folder-id]');`, 'the folder row'));
      await app.session.clickElement(await fileRow(app, 'note.md'));
      await waitText(app, 'Original text.');

      await recordToasts(app);
      profile.write('note.md', '# Note\n\nChanged elsewhere.\n');
      await waitText(app, 'Changed elsewhere.');
      await waitFor(async () => (await toastsSeen(app)).includes('File updated externally'), {
        timeoutMs: 30000,
        what: 'the update toast'
      });

      await screenshot(app, 'workspace-outside-edit');
    } finally {
      await app.dispose();
    }
  });
});

describe('a note with unsaved text edited by another program', () => {
  const profile = new WorkspaceProfile('drafts');
  profile.write('draft.md', '# Draft\n\nMine.\n');
  profile.write('second.md', '# Second\n\nOurs.\n');
  after(() => profile.remove());

  test('keeps the text, shows the two notices, and writes nothing until the user saves', async () => {
    const app = await Tevra.launch(profile);
    const theirs = '# Draft\n\nTheirs.\n';
    const refused =
      'This file changed externally, but your unsaved text is still open. Select the text and copy it before reloading.';
    const unsaved = async () => (await app.execute('return document.title;')).startsWith('• ');
    try {
      await addFolder(app);
      await app.session.clickElement(await mark(app, `return document.querySelector('[data-folder-id]');`, 'the folder row'));
      await app.session.clickElement(await fileRow(app, 'draft.md'));
      await waitText(app, 'Mine.');
      await switchToEditing(app);
      await recordToasts(app);

      // The outside change has to meet unsaved text: when the autosave was quicker, type again.
      for (let round = 1; ; round++) {
        const disk = profile.read('draft.md');
        await typeAfter(app, 'Mine.', ` Typed ${round}.`);
        if (profile.read('draft.md') === disk) break;
        assert.ok(round < 5, 'the autosave always came before the outside edit');
      }
      profile.write('draft.md', theirs);

      await waitFor(
        async () => {
          const seen = await toastsSeen(app);
          return seen.includes(refused) && seen.includes('File updated externally');
        },
        { timeoutMs: 30000, what: 'the two notices of the refused change' }
      );
      assert.match(await noteText(app), /Mine\. Typed \d\./);
      assert.ok(await unsaved(), 'the note is still marked unsaved');
      assert.equal(profile.read('draft.md'), theirs);
      await screenshot(app, 'workspace-outside-edit-unsaved');

      // Still held after more typing; Ctrl+S is the user's choice and writes the note's text.
      await typeAfter(app, 'Mine.', ' More.');
      assert.equal(profile.read('draft.md'), theirs);
      assert.deepEqual(
        (await toastsSeen(app)).filter((t) => t === refused),
        [refused],
        'the refusal is told once for one disk state'
      );
      await app.session.pressKeys({ key: 's', modifiers: [KEY.ctrl] });
      await waitFor(() => profile.read('draft.md').includes('Mine. More.'), { timeoutMs: 15000, what: 'the saved note' });
      await waitFor(async () => !(await unsaved()), { what: 'the saved title' });
    } finally {
      await app.dispose();
    }
  });

  test('takes the disk text from the notice, which then goes, and saves by itself again', async () => {
    const app = await Tevra.launch(profile);
    const theirs = '# Second\n\nTheirs instead.\n';
    const unsaved = async () => (await app.execute('return document.title;')).startsWith('• ');
    try {
      // The folder was added by the test before, unless this one runs alone.
      const start = await waitFor(
        () =>
          app.execute(
            `return document.querySelector('[data-folder-id]') ? 'folder' : [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Open folder') ? 'empty' : null;`
          ),
        { timeoutMs: 30000, what: 'the folder or the offer to add one' }
      );
      if (start === 'empty') await addFolder(app);
      if (!(await app.execute(`return !!document.querySelector('[role=tree] [aria-label="Open second.md"]');`)))
        await app.session.clickElement(await mark(app, `return document.querySelector('[data-folder-id]');`, 'the folder row'));
      await app.session.clickElement(await fileRow(app, 'second.md'));
      await waitText(app, 'Ours.');
      await switchToEditing(app);
      for (let round = 1; ; round++) {
        const disk = profile.read('second.md');
        await typeAfter(app, 'Ours.', ` Kept ${round}.`);
        if (profile.read('second.md') === disk) break;
        assert.ok(round < 5, 'the autosave always came before the outside edit');
      }
      profile.write('second.md', theirs);

      const reload = await mark(
        app,
        `return [...document.querySelectorAll('.toast-action')].find((b) => b.textContent.trim() === 'Reload from disk');`,
        'the offer of the disk text'
      );
      await screenshot(app, 'workspace-outside-edit-offer');
      await app.session.clickElement(reload);
      await waitText(app, 'Theirs instead.');
      assert.doesNotMatch(await noteText(app), /Kept \d\./);
      await waitFor(async () => !(await unsaved()), { what: 'the note shown as saved' });
      assert.equal(profile.read('second.md'), theirs);
      // The offer goes once the hold is lifted, which the page does just after the reload.
      await waitFor(
        async () => (await app.execute(`return document.querySelectorAll('.toast-action').length;`)) === 0,
        { timeoutMs: 15000, what: 'the offer to go' }
      );

      // Saving by itself again: the next edit reaches the disk.
      await typeAfter(app, 'Theirs instead.', ' And mine.');
      await waitFor(() => profile.read('second.md').includes('Theirs instead. And mine.'), {
        timeoutMs: 15000,
        what: 'the autosave after the disk text was taken'
      });
    } finally {
      await app.dispose();
    }
  });
});

describe('a narrow window', () => {
  const profile = new WorkspaceProfile('narrow');
  profile.write('one.md', '# One\n\nFirst narrow note.\n');
  profile.write('two.md', '# Two\n\nSecond narrow note.\n');
  after(() => profile.remove());

  const panel = (app) =>
    app.execute(`const p = document.querySelector('aside[aria-label="Recent files"]');
      if (!p) return null;
      const main = document.querySelector('main').getBoundingClientRect();
      return { overlay: p.classList.contains('overlay'), left: p.getBoundingClientRect().left, mainLeft: main.left, inert: document.querySelector('main').inert };`);

  test('the sidebar lies over the note, goes when a note is picked, and its wide choice comes back', async () => {
    const app = await Tevra.launch(profile);
    try {
      await addFolder(app);
      await app.session.clickElement(await mark(app, `return document.querySelector('[data-folder-id]');`, 'the folder row'));
      await app.session.clickElement(await fileRow(app, 'one.md'));
      await waitText(app, 'First narrow note.');

      // Narrow over a note: the panel closes; the header's button brings it back over the note.
      await resizeWindow(app.session, 700, 760);
      await waitFor(async () => (await panel(app)) === null, { what: 'the panel to close in a narrow window' });
      await screenshot(app, 'workspace-narrow-closed');
      await app.session.clickElement(await mark(app, `return document.querySelector('[data-editor-header] button[aria-label="Open sidebar"]');`, 'the sidebar button'));
      const shown = await waitFor(() => panel(app), { what: 'the panel over the note' });
      assert.deepEqual(shown, { overlay: true, left: 0, mainLeft: 0, inert: true });
      await screenshot(app, 'workspace-narrow-overlay');

      // Picking a note puts the panel away; the shade and Escape do too.
      await app.session.clickElement(await fileRow(app, 'two.md'));
      await waitText(app, 'Second narrow note.');
      await waitFor(async () => (await panel(app)) === null, { what: 'the panel to go after a pick' });
      for (const away of ['shade', 'escape']) {
        await app.session.clickElement(await mark(app, `return document.querySelector('[data-editor-header] button[aria-label="Open sidebar"]');`, 'the sidebar button'));
        await waitFor(() => panel(app), { what: 'the panel again' });
        if (away === 'shade')
          await app.session.clickElement(await mark(app, `return document.querySelector('button.shade');`, 'the shade'));
        else {
          await app.execute(`document.querySelector('[role=tree] [tabindex="0"]').focus();`);
          await app.session.pressKeys('\uE00C');
        }
        await waitFor(async () => (await panel(app)) === null, { what: `the panel to go by the ${away}` });
      }
      assert.equal(await app.execute('return localStorage.getItem("sidebar-open");'), 'true');

      // Wide again: the panel stands beside the note as it was chosen there.
      await resizeWindow(app.session, 1280, 800);
      const beside = await waitFor(() => panel(app), { what: 'the panel beside the note' });
      assert.equal(beside.overlay, false);
      assert.ok(beside.mainLeft > 150, JSON.stringify(beside));
    } finally {
      await app.dispose();
    }
  });
});

describe('a long tree', () => {
  const profile = new WorkspaceProfile('long');
  for (let i = 0; i < 100; i++) profile.write(`big/n${String(i).padStart(3, '0')}.md`, `# Big ${i}\n`);
  for (let i = 0; i < 40; i++) profile.write(`top-${String(i).padStart(2, '0')}.md`, `# Top ${i}\n`);

  after(() => profile.remove());

  const inSight = (app) =>
    app.execute(`
      const row = document.activeElement;
      let view = row.parentElement;
      while (view && !/(auto|scroll)/.test(getComputedStyle(view).overflowY)) view = view.parentElement;
      const box = row.getBoundingClientRect();
      const sight = view.getBoundingClientRect();
      return box.top >= sight.top && box.bottom <= sight.bottom;`);

  test('draws the rows in sight, walks by key to rows not drawn yet, and pages at the sentinel', async () => {
    const app = await Tevra.launch(profile);
    try {
      await addFolder(app);
      await focusTree(app);
      await app.session.pressKeys(KEY.right, KEY.down, KEY.right);
      assert.equal(await focusedLabel(app), 'Collapse big');
      // The folder, big, 60 of its notes, the sentinel and the 40 notes at the top.
      const counts = () =>
        app.execute(`const tree = document.querySelector('[role=tree]');
          return { rows: Number(tree.dataset.rows), drawn: tree.querySelectorAll('[data-tree-key]').length };`);
      await waitFor(async () => (await counts()).rows >= 103, { what: 'the first page of big' });
      assert.ok((await counts()).drawn < (await counts()).rows, JSON.stringify(await counts()));
      await assertTreeRowsPainted(app);

      // Down over every note of big: the rows below come into sight, the second page loads.
      await app.session.pressKeys(KEY.down, ...Array(60).fill(KEY.down));
      assert.equal(await focusedLabel(app), 'Open n060.md');
      assert.ok(await inSight(app), 'the next page came into sight');
      assert.equal((await counts()).rows, 2 + 100 + 40);
      await assertTreeRowsPainted(app);

      await app.session.pressKeys(KEY.end);
      assert.equal(await focusedLabel(app), 'Open top-39.md');
      assert.ok(await inSight(app), 'the last row was scrolled into sight');
      await screenshot(app, 'workspace-long-tree');
      await assertTreeRowsPainted(app);

      await app.session.pressKeys(KEY.home);
      assert.equal(await focusedLabel(app), 'Collapse long');
      assert.ok(await inSight(app), 'the first row was scrolled into sight');
    } finally {
      await app.dispose();
    }
  });
});
