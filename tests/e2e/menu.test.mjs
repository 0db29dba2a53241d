// The native menu bar on the real program, reached as a user reaches it: F10, the arrow keys
// and Return typed through xdotool, shortcuts typed to the window, and the menu tree the
// program reports under automation read back for labels, enabled states and accelerators.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { switchToEditing } from './lib/editing.mjs';
import {
  closeMenus,
  entriesAt,
  focusProgramWindow,
  labelsOf,
  menuTree,
  pressKeys,
  screenPng,
  waitForMenuBar,
  walkMenu
} from './lib/menus.mjs';
import { painted, recordedToasts, recordToasts } from './lib/page.mjs';
import { decodePng, distinctColours } from './lib/png.mjs';
import { screenshotThemes } from './lib/screens.mjs';
import { PresetProfile, Profile, repoRoot, Tevra, waitFor } from './lib/tevra.mjs';

const artifacts = path.join(repoRoot, 'tests', 'e2e', 'artifacts');
const execFileAsync = promisify(execFile);
const CONTROL = '\uE009';
const ENTER = '\uE007';
const ESCAPE = '\uE00C';

const FILE_MENU = [
  'New File',
  'Open…',
  'Open Recent',
  '—',
  'Edit File',
  '—',
  'Save',
  'Save As…',
  '—',
  'Rename…',
  'Move to Trash',
  'Reveal in File Manager',
  '—',
  'Check for Updates…',
  '—',
  'New Tab',
  'Close Tab',
  'Next Tab',
  'Previous Tab',
  'Tab 1',
  'Tab 2',
  'Tab 3',
  'Tab 4',
  'Tab 5',
  'Tab 6',
  'Tab 7',
  'Tab 8',
  'Last Tab',
  'Close Note',
  'Close Window',
  'Quit'
];

// The shortcuts the bar shows, as GTK writes them.
const SHORTCUTS = [
  ['File > New File', 'Ctrl+N'],
  ['File > Open…', 'Ctrl+O'],
  ['File > Save As…', 'Shift+Ctrl+S'],
  ['File > New Tab', 'Ctrl+T'],
  ['File > Close Tab', 'Ctrl+W'],
  ['File > Next Tab', 'Ctrl+Tab'],
  ['File > Previous Tab', 'Shift+Ctrl+Tab'],
  ['File > Quit', 'Ctrl+Q'],
  ['View > Zoom In', 'Ctrl+='],
  ['View > Zoom Out', 'Ctrl+-'],
  ['View > Actual Size', 'Ctrl+0']
];

// Every entry of the bar with its path, depth first.
function flatten(entries, prefix = []) {
  return entries.flatMap((entry) => {
    const here = { ...entry, path: [...prefix, entry.label] };
    return [here, ...flatten(entry.items ?? [], here.path)];
  });
}

const tabs = (app) =>
  app.execute(
    `return [...document.querySelectorAll('[role="tab"]')].map(
       (tab) => tab.textContent.trim() + (tab.getAttribute('aria-selected') === 'true' ? ' *' : ''));`
  );

// How often each item was chosen, by its path ("File > Save As…"), for the items chosen at all.
async function choices(app) {
  const chosen = flatten(await menuTree(app)).filter((entry) => entry.chosen);
  return Object.fromEntries(chosen.map((entry) => [entry.path.join(' > '), entry.chosen]));
}

// The save dialogs the page has asked for (the test mode logs each answer).
const saveDialogs = (profile) => profile.logText().split('answering the `save` dialog').length - 1;

async function screen(name) {
  fs.mkdirSync(artifacts, { recursive: true });
  const file = await screenPng(path.join(artifacts, `${name}.png`));
  assert.ok(distinctColours(decodePng(fs.readFileSync(file))) > 2, `the screenshot ${name} holds a single colour`);
}

describe('the native menu bar', () => {
  const profile = new PresetProfile();
  const folder = path.join(profile.root, 'notes');
  fs.mkdirSync(folder);
  const notes = ['alpha', 'beta', 'gamma'].map((name) => {
    const file = path.join(folder, `${name}.md`);
    fs.writeFileSync(file, `# ${name}\n\nText of ${name}.\n`);
    return file;
  });
  let app;

  before(async () => {
    // All three named at once: each opens in a tab of its own, in order, the last one active.
    app = await Tevra.launch(profile, notes);
    await waitForMenuBar(app);
  });
  after(async () => {
    // The last test quits the program: its session may be gone already.
    await app?.dispose().catch(() => {});
    profile.remove();
  });

  test('three notes named at launch open in three tabs, the last one active', async () => {
    const want = ['alpha.md ×', 'beta.md ×', 'gamma.md × *'];
    let seen = [];
    await waitFor(
      async () => {
        seen = await tabs(app);
        return JSON.stringify(seen) === JSON.stringify(want);
      },
      { timeoutMs: 20000, what: 'three tabs' }
    ).catch(() => assert.deepEqual(seen, want));
  });

  test("the File menu in order, showing the desktop's shortcuts", async () => {
    const tree = await menuTree(app);
    assert.deepEqual(labelsOf(tree), ['File', 'Edit', 'View', 'Window', 'Help']);
    assert.deepEqual(labelsOf(entriesAt(tree, ['File'])), FILE_MENU);
    assert.deepEqual(
      flatten(tree)
        .filter((entry) => entry.accelerator)
        .map((entry) => [entry.path.join(' > '), entry.accelerator]),
      SHORTCUTS
    );
    // The "+" button's tip names the same key.
    assert.equal(await app.execute(`return document.querySelector('[aria-label="New tab"]').title;`), 'New tab (Ctrl+T)');
    assert.deepEqual(labelsOf(entriesAt(tree, ['Help'])), [
      'Tevra Documentation',
      'Welcome to Tevra',
      'Send Feedback…'
    ]);
    assert.deepEqual(labelsOf(entriesAt(tree, ['View'])), ['Full Screen', '—', 'Zoom In', 'Zoom Out', 'Actual Size']);

    await walkMenu(app, ['File']);
    await screen('menu-file-light');
    await closeMenus();
  });

  test('the opened notes appear under Open Recent, most recent first, and choosing one opens it', async () => {
    const recent = await waitFor(
      async () => {
        const entries = entriesAt(await menuTree(app), ['File', 'Open Recent']);
        return entries.length === 3 ? entries : null;
      },
      { timeoutMs: 15000, what: 'three recent notes' }
    );
    assert.deepEqual(labelsOf(recent), ['gamma.md', 'beta.md', 'alpha.md']);
    await walkMenu(app, ['File', 'Open Recent', 'alpha.md'], { choose: true });
    await waitFor(async () => (await tabs(app)).some((tab) => tab.startsWith('alpha') && tab.endsWith('*')), {
      timeoutMs: 15000,
      what: 'alpha.md to be the active tab'
    });
  });

  test('Zoom In zooms the page', async () => {
    const zoom = () => app.execute('return localStorage.getItem("interface-zoom");');
    const before = Number((await zoom()) ?? 1);
    await walkMenu(app, ['View', 'Zoom In'], { choose: true });
    await waitFor(async () => Number((await zoom()) ?? 1) > before, { what: 'the zoom to grow' });
    await walkMenu(app, ['View', 'Actual Size'], { choose: true });
    await waitFor(async () => Number((await zoom()) ?? 1) === 1, { what: 'the zoom to come back' });
  });

  test('an open dialog greys the items; the Help menu opens the welcome dialog', async () => {
    await walkMenu(app, ['Help', 'Welcome to Tevra'], { choose: true });
    await waitFor(() => app.execute('return !!document.querySelector("#onboarding-heading");'), {
      what: 'the welcome dialog'
    });
    const greyed = ['New File', 'Open…', 'Open Recent', 'New Tab', 'Tab 1', 'Check for Updates…'];
    await waitFor(
      async () => {
        const file = entriesAt(await menuTree(app), ['File']);
        return greyed.every((label) => file.find((entry) => entry.label === label)?.enabled === false);
      },
      { what: 'the File items to grey' }
    );
    const help = entriesAt(await menuTree(app), ['Help']);
    assert.ok(help.every((entry) => !entry.enabled), JSON.stringify(help));
    await app.skipOnboarding();
    await waitFor(
      async () => entriesAt(await menuTree(app), ['File']).find((entry) => entry.label === 'New File')?.enabled,
      { what: 'the File items to come back' }
    );
  });

  test('Ctrl+Shift+S on selected text starts Save As… once and only that; S, Alt+S and Ctrl+Z choose nothing', async () => {
    const editing = await app.execute(
      `return !!document.querySelector('.ProseMirror[contenteditable="true"]');`
    );
    if (!editing) await switchToEditing(app);
    await app.execute(
      `window.__keys = [];
       window.addEventListener('keydown', (event) => window.__keys.push(
         (event.ctrlKey ? 'Ctrl+' : '') + (event.altKey ? 'Alt+' : '') + (event.shiftKey ? 'Shift+' : '') + event.key), true);
       document.querySelector('.ProseMirror').focus();
       return true;`
    );
    await focusProgramWindow(app);
    const before = await choices(app);
    const dialogsBefore = saveDialogs(profile);
    const pageSaw = (key) =>
      waitFor(() => app.execute('return window.__keys.includes(arguments[0]);', [key]), {
        what: `the page to see ${key}`
      });

    const onDisk = () => notes.map((file) => fs.readFileSync(file, 'utf8')).join('\n');
    const disk = onDisk();
    await pressKeys('ctrl+a');
    await pageSaw('Ctrl+a');
    await pressKeys('ctrl+shift+s');
    await waitFor(() => saveDialogs(profile) > dialogsBefore, { what: 'the Save As dialog' });
    // The menu took the press: the editor never saw it, and the selection is not struck through.
    assert.equal(await app.execute('return window.__keys.includes("Ctrl+Shift+S");'), false);
    assert.doesNotMatch(await app.execute(`return document.querySelector('.ProseMirror').innerHTML;`), /<s>/);
    await app.executeAsync('setTimeout(arguments[0], 2500);');
    assert.equal(onDisk(), disk);
    await pressKeys('Right');
    for (const key of ['s', 'alt+s', 'ctrl+z']) await pressKeys(key);
    await pageSaw('Ctrl+z');
    // Every press has been through the window's accelerators by the time the page sees the last
    // one; a round trip through the page's bridge lets a late Save As reach the log.
    await app.invoke('automation_menu_tree');
    const after = await choices(app);
    const saveAs = 'File > Save As…';
    assert.deepEqual(after, { ...before, [saveAs]: (before[saveAs] ?? 0) + 1 });
    assert.equal(saveDialogs(profile), dialogsBefore + 1);
  });

  test("the desktop's shortcuts act, typed to the window", async () => {
    const zoom = async () => Number((await app.execute('return localStorage.getItem("interface-zoom");')) ?? 1);
    const active = async () => (await tabs(app)).find((tab) => tab.endsWith('*'));
    const start = await tabs(app);
    await focusProgramWindow(app);
    await pressKeys('ctrl+t');
    await waitFor(async () => (await active()) === 'New tab × *', { what: 'Ctrl+T to open a new tab' });
    await pressKeys('ctrl+shift+Tab');
    await waitFor(async () => (await active()) !== 'New tab × *', { what: 'Ctrl+Shift+Tab to go to the tab before' });
    await pressKeys('ctrl+Tab');
    await waitFor(async () => (await active()) === 'New tab × *', { what: 'Ctrl+Tab to come back' });
    await pressKeys('ctrl+w');
    await waitFor(async () => (await tabs(app)).length === start.length, { what: 'Ctrl+W to close the tab' });

    const before = await zoom();
    await pressKeys('ctrl+equal');
    await waitFor(async () => (await zoom()) > before, { what: 'Ctrl+= to zoom in' });
    await pressKeys('ctrl+minus', 'ctrl+minus');
    await waitFor(async () => (await zoom()) < before, { what: 'Ctrl+- to zoom out' });
    await pressKeys('ctrl+0');
    await waitFor(async () => (await zoom()) === 1, { what: 'Ctrl+0 to come back to the actual size' });

    await pressKeys('ctrl+n');
    await waitFor(() => app.execute('return !!document.querySelector(\'[role="dialog"][aria-labelledby="new-file-title"]\');'), {
      what: 'Ctrl+N to ask for a new note'
    });
    await pressKeys('Escape');
    // The dialog greys the menu while it is open; its keys come back with the items.
    await waitFor(async () => entriesAt(await menuTree(app), ['File']).find((entry) => entry.label === 'Open…')?.enabled, {
      what: 'Open… enabled again once the dialog closed'
    });
    const opens = () => profile.logText().split('answering the `open` dialog').length - 1;
    const opened = opens();
    await pressKeys('ctrl+o');
    await waitFor(() => opens() > opened, { what: 'Ctrl+O to ask for a note to open' });
    // The new tab is gone and a cancelled Open… opened nothing.
    const names = (list) => list.map((tab) => tab.replace(/ \*$/, ''));
    assert.deepEqual(names(await tabs(app)), names(start));
  });

  test('a reload takes the menu over and a click reaches the new page', async () => {
    await app.execute('location.reload(); return true;');
    await app.waitForPage(30000);
    await waitForMenuBar(app);
    await walkMenu(app, ['File', 'Open Recent', 'beta.md'], { choose: true });
    await waitFor(async () => (await tabs(app)).some((tab) => tab.startsWith('beta') && tab.endsWith('*')), {
      timeoutMs: 15000,
      what: 'beta.md to be the active tab of the reloaded page'
    });
  });

  test('Rename… and Move to Trash act on the open note', async () => {
    await walkMenu(app, ['File', 'Rename…'], { choose: true });
    await waitFor(() => app.execute('return document.activeElement?.closest("[role=dialog]") !== null;'), {
      what: 'the Rename File dialog'
    });
    await app.session.pressKeys({ key: 'a', modifiers: [CONTROL] });
    await app.session.typeText('beta renamed');
    await app.session.pressKeys(ENTER);
    const renamed = path.join(folder, 'beta renamed.md');
    await waitFor(() => fs.existsSync(renamed) && !fs.existsSync(notes[1]), { what: 'beta.md renamed on disk' });
    await waitFor(async () => (await tabs(app)).includes('beta renamed.md × *'), { what: 'the tab renamed' });

    await walkMenu(app, ['File', 'Move to Trash'], { choose: true });
    await waitFor(
      () =>
        app.execute(
          `return [...document.querySelectorAll('[role=dialog] p')].some((p) => p.textContent === '"beta renamed.md" will be moved to the Trash. You can put it back from there.');`
        ),
      { what: 'the question before the Trash' }
    );
    await app.execute(
      `[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === 'Move to Trash').click();`
    );
    await waitFor(() => !fs.existsSync(renamed), { what: 'the note gone to the Trash' });
    await waitFor(async () => !(await tabs(app)).some((tab) => tab.startsWith('beta')), { what: 'its tab closed' });
    assert.deepEqual(
      (await tabs(app)).filter((tab) => tab.endsWith('*')),
      [(await tabs(app)).find((tab) => tab.endsWith('*'))],
      'one tab shows the note beside it'
    );
  });

  test('Ctrl+Q quits', async () => {
    await focusProgramWindow(app);
    await pressKeys('ctrl+q');
    assert.equal(await app.waitForExit(20000), 0);
  });
});

describe('New File in the menu bar', () => {
  const profile = new PresetProfile();
  const folder = path.join(profile.root, 'notes');
  fs.mkdirSync(folder);
  const note = path.join(folder, 'alpha.md');
  // Long enough to scroll, so that a scroll behind the dialog would show.
  fs.writeFileSync(note, `# alpha\n\n${Array.from({ length: 120 }, (_, i) => `Line ${i + 1}.`).join('\n\n')}\n`);
  const created = path.join(folder, 'fresh.md');
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [note]);
    await waitFor(async () => (await tabs(app)).some((tab) => tab.startsWith('alpha')), {
      timeoutMs: 20000,
      what: 'the note alpha.md'
    });
    await recordToasts(app);
  });
  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  // The dialog as a user sees it: its line under the title, the focused field, its message.
  const dialog = () =>
    app.execute(
      `const box = document.querySelector('[role="dialog"][aria-labelledby="new-file-title"]');
       if (!box) return null;
       return {
         where: box.querySelector('[data-new-file-where]')?.textContent.trim(),
         focused: document.activeElement?.getAttribute('placeholder') ?? null,
         error: box.querySelector('[role="alert"]')?.textContent.trim() ?? null
       };`
    );
  const openDialog = async () => {
    await walkMenu(app, ['File', 'New File'], { choose: true });
    await waitFor(async () => (await dialog())?.focused === 'my-notes', {
      what: 'the New File dialog with its name field focused'
    });
  };
  const typeName = async (name) => {
    await app.session.pressKeys({ key: 'a', modifiers: [CONTROL] });
    await app.session.typeText(name);
    await app.session.pressKeys(ENTER);
  };
  const notesOnDisk = () => fs.readdirSync(folder).sort();

  test('the note does not scroll behind the open dialog, and scrolls again once it is closed', async () => {
    // The element that scrolls the open note.
    const scroller = `const el = [...document.querySelectorAll('main *')].find((e) =>
         e.scrollHeight > e.clientHeight + 200 && /auto|scroll/.test(getComputedStyle(e).overflowY));`;
    const scrolled = () =>
      app.execute(
        `${scroller} return { pane: el?.scrollTop ?? null, page: document.scrollingElement.scrollTop,
           overflow: document.body.style.overflow };`
      );
    await waitFor(() => app.execute(`${scroller} if (!el) return false; el.scrollTop = 300; return el.scrollTop === 300;`), {
      what: 'the long note to scroll'
    });
    const size = await app.execute('return [window.innerWidth, window.innerHeight];');
    const wheel = async () => {
      // Turned at what the user sees: the dialog drawn, or drawn away.
      await painted(app);
      const id = await focusProgramWindow(app);
      const [x, y] = [Math.round(size[0] * 0.75), Math.round(size[1] * 0.85)];
      await execFileAsync('xdotool', ['mousemove', '--window', id, String(x), String(y)]);
      await execFileAsync('xdotool', ['click', '--repeat', '5', '--delay', '50', '5']);
      // Let the scroll land before reading it.
      await app.executeAsync('setTimeout(arguments[0], 500);');
    };

    await openDialog();
    assert.deepEqual(await scrolled(), { pane: 300, page: 0, overflow: 'hidden' });
    await wheel();
    assert.deepEqual(await scrolled(), { pane: 300, page: 0, overflow: 'hidden' });
    await app.session.pressKeys(ESCAPE);
    await waitFor(async () => (await dialog()) === null, { what: 'the dialog to close' });
    assert.equal((await scrolled()).overflow, '');
    await wheel();
    assert.ok((await scrolled()).pane > 300, 'the same wheel scrolls the note once the dialog is gone');
  });

  test('bad names keep the dialog open with their message; a good one opens the empty note in a new tab', async () => {
    await openDialog();
    assert.equal((await dialog()).where, `Standalone file (not in a tracked folder) in ${folder}`);
    await screenshotThemes(app, 'new-file-dialog');
    for (const [name, message] of [
      ['../x', 'Path traversal is not allowed'],
      ['/x', 'Absolute paths are not allowed'],
      ['a:b', 'Invalid characters in "a:b"']
    ]) {
      await typeName(name);
      await waitFor(async () => (await dialog())?.error === message, { what: `"${message}" for ${name}` });
    }
    assert.deepEqual(notesOnDisk(), ['alpha.md']);
    await typeName('fresh');
    let seen = [];
    const want = ['alpha.md ×', 'fresh.md × *'];
    await waitFor(
      async () => {
        seen = await tabs(app);
        return JSON.stringify(seen) === JSON.stringify(want);
      },
      { timeoutMs: 15000, what: 'the new note in a tab of its own' }
    ).catch(() => assert.deepEqual(seen, want));
    assert.equal(await dialog(), null);
    assert.equal(fs.readFileSync(created, 'utf8'), '');
    // Nothing else went through the native save dialog.
    assert.equal(saveDialogs(profile), 0);
  });

  test('Escape closes the dialog and creates nothing; an existing name is refused and kept as it is', async () => {
    const kept = fs.readFileSync(note, 'utf8');
    await openDialog();
    await app.session.typeText('other');
    await app.session.pressKeys(ESCAPE);
    await waitFor(async () => (await dialog()) === null, { what: 'the dialog to close' });
    assert.deepEqual(notesOnDisk(), ['alpha.md', 'fresh.md']);

    await openDialog();
    await typeName('alpha');
    await waitFor(async () => (await recordedToasts(app)).includes('File "alpha.md" already exists'), {
      what: 'the refusal of an existing name'
    });
    assert.equal(fs.readFileSync(note, 'utf8'), kept);
    assert.deepEqual(await tabs(app), ['alpha.md ×', 'fresh.md × *']);
  });
});

describe('the native menu bar, dark', () => {
  const profile = new Profile();
  after(() => profile.remove());

  test('an open menu in the dark theme', async () => {
    const app = await Tevra.launch(profile, [], { env: { GTK_THEME: 'Adwaita:dark' } });
    try {
      await walkMenu(app, ['Help', 'Send Feedback…']);
      await screen('menu-help-dark');
      await closeMenus();
    } finally {
      await app.dispose();
    }
  });
});
