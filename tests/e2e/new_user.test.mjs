// What a new user does first, on the real program: adds a folder from the sidebar, opens notes
// in tabs and drags them about with the real pointer, walks the tabs by keyboard, goes back past
// a note deleted meanwhile, makes a new note and types into it, sees the version an outside change
// left on the rail and cannot edit it, and sends the open note to the Trash. Pointer moves and
// keys go through the X server (xdotool), as a user's do.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { focusProgramWindow, pressKeys } from './lib/menus.mjs';
import { markElement, recordedToasts, recordToasts, untilState } from './lib/page.mjs';
import { screenshotThemes } from './lib/screens.mjs';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

const xdotool = promisify(execFile).bind(null, 'xdotool');

/** A profile whose folder dialog answers with its notes folder. */
class FolderProfile extends Profile {
  constructor() {
    super();
    this.folder = path.join(this.root, 'home', 'notes');
    fs.mkdirSync(this.folder, { recursive: true });
  }

  get env() {
    return { ...super.env, TEVRA_DIALOG_PRESET: JSON.stringify({ open: this.folder, save: null, message: true }) };
  }

  /** Writes a note, modified `minutesAgo` minutes ago. */
  write(relative, text, minutesAgo = 0) {
    const file = path.join(this.folder, relative);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
    const at = new Date(Date.now() - minutesAgo * 60000);
    fs.utimesSync(file, at, at);
  }

  exists(relative) {
    return fs.existsSync(path.join(this.folder, relative));
  }
}

const tabs = (app) =>
  app.execute(
    `return [...document.querySelectorAll('[role=tab]')].map(
       (tab) => tab.querySelector('.text').textContent + (tab.getAttribute('aria-selected') === 'true' ? '*' : ''));`
  );

const untilTabs = (app, want) =>
  untilState(app, tabs, `the tabs ${JSON.stringify(want)}`, (seen) => JSON.stringify(seen) === JSON.stringify(want), {
    timeoutMs: 15000
  });

/** What the editor area shows: the note's text, or the empty state's heading. */
const shown = (app) =>
  app.execute(
    `const area = document.querySelector('[data-editor-area]');
     return area ? area.innerText : (document.querySelector('main h2')?.textContent ?? '');`
  );

const untilShown = (app, text) =>
  untilState(app, shown, `the note showing "${text}"`, (seen) => seen.includes(text), { timeoutMs: 15000 });

const clickButton = async (app, text) =>
  app.session.clickElement(
    await markElement(
      app,
      `return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0] && !b.disabled);`,
      `the button "${text}"`,
      [text]
    )
  );

/** Where the page's point (x, y) lies in the program's X window, found by pointing at it once. */
async function windowPoint(app, windowId) {
  await app.execute(
    `window.__e2ePointer = null;
     addEventListener('mousemove', (e) => (window.__e2ePointer = [e.clientX, e.clientY]), { once: true });`
  );
  await xdotool(['mousemove', '--window', windowId, '400', '300']);
  const [x, y] = await waitFor(() => app.execute('return window.__e2ePointer;'), { what: 'the pointer over the page' });
  return (px, py) => [String(Math.round(px - x + 400)), String(Math.round(py - y + 300))];
}

/** A drag with the real pointer from one page point to another, in small steps. */
async function drag(app, from, to) {
  const windowId = await focusProgramWindow(app);
  const at = await windowPoint(app, windowId);
  await xdotool(['mousemove', '--window', windowId, ...at(...from)]);
  await app.execute(
    `window.__e2ePressed = false;
     addEventListener('pointerdown', () => (window.__e2ePressed = true), { once: true, capture: true });`
  );
  await xdotool(['mousedown', '1']);
  // The moves wait for the page to have seen the press: a loaded machine may deliver it late.
  await waitFor(() => app.execute('return window.__e2ePressed;'), { what: 'the page to see the press' });
  for (let step = 1; step <= 8; step++) {
    const x = from[0] + ((to[0] - from[0]) * step) / 8;
    const y = from[1] + ((to[1] - from[1]) * step) / 8;
    await xdotool(['mousemove', '--window', windowId, ...at(x, y)]);
    await app.executeAsync('requestAnimationFrame(() => arguments[0]());');
  }
  await xdotool(['mouseup', '1']);
}

/** The middle of a tab, in page coordinates. */
const tabCentre = (app, name) =>
  app.execute(
    `const tab = [...document.querySelectorAll('[role=tab]')].find((t) => t.querySelector('.text').textContent === arguments[0]);
     const r = tab.getBoundingClientRect();
     return [r.left + r.width / 2, r.top + r.height / 2];`,
    [name]
  );

const CONTROL = '\uE009';

const fileRow = (app, name) =>
  markElement(app, `return document.querySelector('[role=tree] [aria-label="Open ' + arguments[0] + '"]');`, `the row of ${name}`, [name]);

async function expandFolder(app) {
  const expanded = await app.execute(`return document.querySelector('[data-folder-id]')?.getAttribute('aria-expanded');`);
  if (expanded !== 'true')
    await app.session.clickElement(await markElement(app, `return document.querySelector('[data-folder-id]');`, 'the folder row'));
}

const focusTab = (app, name) =>
  app.execute(
    `[...document.querySelectorAll('[role=tab]')].find((t) => t.querySelector('.text').textContent === arguments[0]).focus();`,
    [name]
  );

const focusedTab = (app) =>
  app.execute(`return document.activeElement?.getAttribute('role') === 'tab' ? document.activeElement.querySelector('.text').textContent : document.activeElement?.tagName ?? null;`);

/** Waits until the tab shows whole inside the strip. */
const untilInView = (app, name) =>
  untilState(
    app,
    () =>
      app.execute(
        `const tab = [...document.querySelectorAll('[role=tab]')].find((t) => t.querySelector('.text').textContent === arguments[0]);
         const strip = tab.closest('[role=tablist]').getBoundingClientRect();
         const r = tab.getBoundingClientRect();
         return { tab: [Math.round(r.left), Math.round(r.right)], strip: [Math.round(strip.left), Math.round(strip.right)] };`,
        [name]
      ),
    `${name} in view`,
    ({ tab, strip }) => tab[0] >= strip[0] - 1 && tab[1] <= strip[1] + 1
  );

describe('a folder added from the sidebar, its notes in tabs', () => {
  const profile = new FolderProfile();
  profile.write('README.md', '# Read me\n\nStart here.\n', 30);
  profile.write('alpha.md', '# Alpha\n\nFirst note.\n', 20);
  profile.write('beta.md', '# Beta\n\nSecond note.\n', 10);
  profile.write('gamma.md', '# Gamma\n\nThird note.\n', 5);
  profile.write('sub/delta.md', '# Delta\n\nNested note.\n', 40);
  let app;

  before(async () => {
    app = await Tevra.launch(profile);
    await recordToasts(app);
  });
  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('the note the new folder opens is the one shown, and Recent lists the newest first', async () => {
    await clickButton(app, 'Open folder');
    await untilShown(app, 'Start here.');
    await untilTabs(app, ['README.md*']);
    // The rows marked as the open note, in the tree and in Recent.
    const marked = await app.execute(
      `return [...document.querySelectorAll('[role=tree] [aria-current=page], ul[aria-label="Recent"] .row.current')].map((row) => row.getAttribute('aria-label'));`
    );
    assert.ok(marked.length > 0 && marked.every((label) => label.startsWith('Open README.md')), JSON.stringify(marked));
    const recent = await app.execute(
      `return [...document.querySelectorAll('ul[aria-label="Recent"] [data-file-id]')].map((row) => row.getAttribute('aria-label').replace(/^Open /, '').split(' — ')[0]);`
    );
    assert.deepEqual(recent, ['gamma.md', 'beta.md', 'alpha.md', 'README.md', 'delta.md']);
    await screenshotThemes(app, 'new-user-folder-added');
  });

  test('Ctrl+[ passes a note deleted meanwhile and shows the one before it', async () => {
    await expandFolder(app);
    for (const [name, text] of [
      ['alpha.md', 'First note.'],
      ['beta.md', 'Second note.'],
      ['gamma.md', 'Third note.']
    ]) {
      await app.session.clickElement(await fileRow(app, name));
      await untilShown(app, text);
    }
    fs.rmSync(path.join(profile.folder, 'beta.md'));
    await waitFor(() => app.execute(`return !document.querySelector('[role=tree] [aria-label="Open beta.md"]');`), {
      timeoutMs: 15000,
      what: 'beta.md to leave the tree'
    });
    await focusProgramWindow(app);
    await pressKeys('ctrl+bracketleft');
    await untilShown(app, 'First note.');
    await untilTabs(app, ['alpha.md*']);
  });

  test('tabs keep the keyboard on Enter, follow the real pointer beside the open sidebar and keep the active one in view', async () => {
    const long = Array.from({ length: 9 }, (_, i) => `a rather long name for a note ${i + 1}.md`);
    for (const name of long) profile.write(name, `# ${name}\n`, 60);
    for (const name of ['gamma.md', 'README.md', ...long])
      await app.session.clickWith(await fileRow(app, name), { modifiers: [CONTROL] });
    const all = ['alpha.md', 'gamma.md', 'README.md', ...long];
    await untilTabs(app, all.map((name, i) => (i === all.length - 1 ? `${name}*` : name)));
    assert.ok(await app.execute('return document.querySelector(".sidebar")?.getBoundingClientRect().width > 200;'));
    await untilInView(app, long.at(-1));

    // Enter on a focused tab shows its note and leaves the keyboard on the tab.
    await focusTab(app, 'gamma.md');
    await focusProgramWindow(app);
    await pressKeys('Return');
    await untilShown(app, 'Third note.');
    await untilInView(app, 'gamma.md');
    await app.executeAsync('setTimeout(arguments[0], 500);');
    assert.equal(await focusedTab(app), 'gamma.md');
    await pressKeys('Right', 'Return');
    await untilShown(app, 'Start here.');
    await app.executeAsync('setTimeout(arguments[0], 500);');
    assert.equal(await focusedTab(app), 'README.md');

    // Dragged past the middle of the tab after the next, the first tab lands there.
    const [from, to] = [await tabCentre(app, 'alpha.md'), await tabCentre(app, 'README.md')];
    await drag(app, from, [to[0] + 10, to[1]]);
    await untilState(app, tabs, 'alpha.md after README.md', (seen) => seen.slice(0, 3).join() === 'gamma.md,README.md*,alpha.md');
  });

  test('a new note opens ready to type', async () => {
    await app.session.clickElement(
      await markElement(app, `return document.querySelector('[aria-label="Create new file"]');`, 'the New File button')
    );
    await markElement(app, `return document.querySelector('[role=dialog] input[placeholder="my-notes"]');`, 'the name field');
    await app.session.typeText('Shopping list');
    await focusProgramWindow(app);
    await pressKeys('Return');
    await untilState(app, tabs, 'the new note in its tab', (seen) => seen.includes('Shopping list.md*'));
    await waitFor(
      () => app.execute(`return !!document.activeElement?.closest('.ProseMirror[contenteditable="true"]');`),
      { what: 'the caret in the new note' }
    );
    await xdotool(['type', '--delay', '40', 'Milk']);
    await waitFor(() => fs.readFileSync(path.join(profile.folder, 'Shopping list.md'), 'utf8').includes('Milk'), {
      timeoutMs: 15000,
      what: 'the typing saved'
    });
  });

  test('an outside change to the open note lists the text before it at once; shown, that past version says so and cannot be edited', async () => {
    const note = path.join(profile.folder, 'Shopping list.md');
    const outside = `${fs.readFileSync(note, 'utf8')}\nBread, added by another program.\n`;
    fs.writeFileSync(note, outside);
    await untilShown(app, 'Bread, added by another program.');
    const versions = () =>
      app.execute(
        `return [...document.querySelectorAll('.version-rail button.rail-version:not(.current)')].map((b) => b.getAttribute('aria-label'));`
      );
    // Listed without the note being opened again.
    const [listed] = await untilState(app, versions, 'the version before the outside change', (seen) => seen.length === 1);
    assert.match(listed, /^Show version 1 — Before external change · /);

    const past = () =>
      app.execute(`
        const toggle = document.querySelector('button[aria-label="Edit mode"]');
        return {
          saveState: document.querySelector('header .save-state')?.textContent.trim() ?? null,
          banner: document.querySelector('.version-preview-banner span')?.textContent ?? null,
          pressed: toggle?.getAttribute('aria-pressed') ?? null,
          tip: toggle?.title ?? null,
          editable: !!document.querySelector('[data-editor-area] [contenteditable="true"]')
        };`);
    await app.execute(`document.querySelector('.version-rail button.rail-version:not(.current)').click();`);
    const marked = await untilState(app, past, 'the past version marked', (seen) => seen.saveState === 'Past version');
    assert.deepEqual(marked, {
      saveState: 'Past version',
      banner: 'Viewing version 1 — not the live document.',
      pressed: 'false',
      tip: 'You cannot edit past versions',
      editable: false
    });
    assert.ok(!(await shown(app)).includes('Bread'), 'the text before the change is shown');
    await screenshotThemes(app, 'new-user-past-version');
    await app.execute(`document.querySelector('button[aria-label="Edit mode"]').click();`);
    await waitFor(async () => (await recordedToasts(app)).includes('You cannot edit past versions'), {
      what: 'the answer to a try to edit'
    });
    assert.deepEqual(await past(), marked);

    await clickButton(app, 'Back to current file');
    await untilState(app, past, 'the note back, editable', (seen) => seen.banner === null && seen.saveState !== 'Past version' && seen.editable);
    assert.equal(fs.readFileSync(note, 'utf8'), outside);
  });

  test('the open note sent to the Trash leaves its tab, and the user is told where it went', async () => {
    // From the tree: the strip keeps scrolling its active tab into view and may move gamma's away.
    await app.session.clickElement(await fileRow(app, 'gamma.md'));
    await untilShown(app, 'Third note.');
    const before = await tabs(app);
    await app.session.clickElement(await markElement(app, `return document.querySelector('[aria-label="Move to Trash"]');`, 'the header trash button'));
    await markElement(
      app,
      `return [...document.querySelectorAll('[role=dialog] p')].find((p) => p.textContent === '"gamma.md" will be moved to the Trash. You can put it back from there.');`,
      'the question'
    );
    await screenshotThemes(app, 'new-user-trash-question');
    await app.session.clickElement(
      await markElement(app, `return [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === 'Move to Trash');`, 'Move to Trash')
    );
    await waitFor(() => !profile.exists('gamma.md'), { what: 'gamma.md gone' });
    const plain = (names) => names.map((name) => name.replace(/\*$/, ''));
    const left = plain(before).filter((name) => name !== 'gamma.md');
    const now = await untilState(app, tabs, 'the tab of gamma.md to close', (seen) => plain(seen).join() === left.join());
    // The tab beside it shows its note.
    assert.equal(now.filter((name) => name.endsWith('*')).length, 1);
    await untilShown(app, 'Start here.');
    await waitFor(async () => (await recordedToasts(app)).includes('Moved "gamma.md" to the Trash'), { what: 'where it went' });
    assert.ok(fs.existsSync(path.join(profile.root, 'data', 'Trash', 'files', 'gamma.md')), 'gamma.md lies in the Trash');
  });
});
