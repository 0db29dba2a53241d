// The editor on the real program: notes named on the command line or by a second start open
// for reading; "Edit mode" switches to the editor; typing reaches the disk about a second after
// the last key with only the typed line changed, and Ctrl+S writes at once; a caret put into the
// editor the moment it appears is where the typing lands; a note that is only
// looked at, clicked, switched between modes or closed with the window keeps its bytes and its
// modification time (also one the editor spells differently); a BOM and CRLF line ends stay;
// formulas and diagrams draw offline under the page's security policy; a note the loader refuses
// and a note that cannot be written are never changed; closing the window with unsaved text
// saves it first. Screenshots land in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { after, before, describe, test } from 'node:test';
import { switchToEditing, typeAfter } from './lib/editing.mjs';
import { screenshot } from './lib/screens.mjs';
import { binary, Profile, repoRoot, Tevra, waitFor } from './lib/tevra.mjs';

const fixtures = path.join(repoRoot, 'web', 'tests', 'fixtures', 'notes');
const CONTROL = '\uE009';

/** A folder of notes outside the profile, copied from the fixtures. */
function notesFolder(names) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-editor-notes-'));
  for (const name of names) fs.copyFileSync(path.join(fixtures, name), path.join(dir, name));
  return dir;
}

const snapshot = (file) => ({ bytes: fs.readFileSync(file), mtimeMs: fs.statSync(file).mtimeMs });

const pageState = (app) =>
  app.execute(`return {
    path: location.pathname,
    title: document.title,
    reading: !!document.querySelector('.local-markdown-read-section .note-content'),
    editing: !!document.querySelector('.tipex-editor-section:not([hidden]) .ProseMirror[contenteditable="true"]')
  };`);

async function openedNote(app, name) {
  return waitFor(
    async () => {
      const state = await pageState(app);
      return state.path.startsWith('/edit/') && state.reading && state.title.includes(name) ? state : null;
    },
    { timeoutMs: 20000, what: `${name} to open for reading` }
  );
}

/** The page's toasts, read from its store. */
const toasts = (app) =>
  app.execute(
    'let s; window.__tevraAutomation.toastStore.subscribe((v) => (s = v))(); return s.toasts.map((t) => t.message);'
  );

/** A second start naming `file`: the running program opens it. */
function secondStart(profile, file) {
  const run = spawnSync(binary, [file], { cwd: profile.root, env: profile.env, timeout: 20000 });
  assert.equal(run.status, 0, String(run.stderr));
}

const sha = (file) => createHash('sha256').update(fs.readFileSync(file)).digest('hex');

/** Waits until `file` differs from `before`; answers its text and how long that took. */
async function changed(file, before, timeoutMs = 8000) {
  const started = Date.now();
  const text = await waitFor(
    () => {
      const now = fs.readFileSync(file);
      return now.equals(before) ? null : now;
    },
    { timeoutMs, intervalMs: 20, what: `${path.basename(file)} to be saved` }
  );
  return { bytes: text, after: Date.now() - started };
}

/** The lines that differ between two texts of the same line count, as [was, now] pairs. */
function changedLines(was, now) {
  const a = was.split('\n');
  const b = now.split('\n');
  assert.equal(b.length, a.length);
  return b.flatMap((line, i) => (line === a[i] ? [] : [[a[i], line]]));
}

describe('notes opened from outside', () => {
  const dir = notesFolder([
    'recipes.md',
    'setup-guide.md',
    'team-handbook.md',
    'crlf-meeting.md'
  ]);
  fs.writeFileSync(path.join(dir, 'bom-daily.md'), '\uFEFF# Daily log\n\nWoke early, wrote this.\n');
  fs.writeFileSync(path.join(dir, 'caret.md'), '# Caret\n\nFirst line.\n\nSecond line.\n');
  const profile = new Profile();
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [path.join(dir, 'recipes.md')]);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('the command line opens a note for reading; typing saves only the typed line, a second after the last key', async () => {
    const file = path.join(dir, 'recipes.md');
    const before = snapshot(file);
    await openedNote(app, 'recipes.md');
    await screenshot(app, 'editor-reading-light');
    await switchToEditing(app);
    // Switching to the editor writes nothing.
    await new Promise((r) => setTimeout(r, 1500));
    assert.deepEqual(snapshot(file), before);

    await typeAfter(app, 'Quantities are for four people.', ' Or six.');
    await waitFor(async () => (await pageState(app)).title.startsWith('• '), { what: 'the unsaved mark' });
    const saved = await changed(file, before.bytes);
    assert.ok(saved.after >= 500, `saved ${saved.after} ms after the last key`);
    assert.deepEqual(changedLines(before.bytes.toString('utf8'), saved.bytes.toString('utf8')), [
      [
        'A few recipes that work every time. Quantities are for four people.',
        'A few recipes that work every time. Quantities are for four people. Or six.'
      ]
    ]);
    await waitFor(async () => !(await pageState(app)).title.startsWith('• '), { what: 'the saved title' });
    await screenshot(app, 'editor-editing-light');
  });

  test('Ctrl+S writes at once', async () => {
    const file = path.join(dir, 'recipes.md');
    const before = fs.readFileSync(file);
    // With the autosave held, only Ctrl+S can write the note: how soon it does is the
    // benchmark's business, not this test's, on a machine whose load is unknown.
    await app.executeAsync(
      `const done = arguments[0];
       window.__tevraAutomation.holdAutosave().then((release) => { window.__releaseAutosave = release; done(true); });`
    );
    try {
      await typeAfter(app, 'salt to taste.', ' Serve hot.');
      await app.session.pressChord([CONTROL, 's']);
      const saved = await changed(file, before, 15000);
      assert.match(saved.bytes.toString('utf8'), /salt to taste\. Serve hot\.\n/);
    } finally {
      await app.execute('window.__releaseAutosave?.(); return true;');
    }
  });

  test('a second start opens a note; looking, clicking and switching modes leave a differently spelled note alone', async () => {
    const file = path.join(dir, 'team-handbook.md');
    const before = snapshot(file);
    secondStart(profile, file);
    await openedNote(app, 'team-handbook.md');
    await switchToEditing(app);
    const element = await app.session.findElement('.ProseMirror p');
    await app.session.clickElement(element);
    await app.execute(`document.querySelector('[data-edit-mode-toggle]').click();`);
    await waitFor(async () => (await pageState(app)).reading, { what: 'the reading view' });
    await switchToEditing(app);
    await new Promise((r) => setTimeout(r, 2000));
    assert.deepEqual(snapshot(file), before);
    assert.ok(!(await pageState(app)).title.startsWith('• '));
  });

  test('a BOM and CRLF line ends stay through an edit', async () => {
    for (const [name, first] of [
      ['bom-daily.md', 'Woke early, wrote this.'],
      ['crlf-meeting.md', 'Next sync: 21 March, same room.']
    ]) {
      const file = path.join(dir, name);
      const before = fs.readFileSync(file);
      secondStart(profile, file);
      await openedNote(app, name);
      await switchToEditing(app);
      await typeAfter(app, first, ' (edited)');
      const saved = await changed(file, before);
      const was = before.toString('utf8');
      const now = saved.bytes.toString('utf8');
      assert.equal(now.startsWith('\uFEFF'), was.startsWith('\uFEFF'), `${name}: the BOM`);
      assert.equal((now.match(/\r\n/g) ?? []).length, (was.match(/\r\n/g) ?? []).length, `${name}: CRLF`);
      const lines = changedLines(was, now);
      assert.equal(lines.length, 1, `${name}: ${JSON.stringify(lines)}`);
      assert.equal(lines[0][1], lines[0][0].replace(/(\r?)$/, ' (edited)$1'), name);
    }
  });

  test('a caret placed the moment the editor appears is where the typing lands', async () => {
    const file = path.join(dir, 'caret.md');
    const before = snapshot(file);
    secondStart(profile, file);
    await openedNote(app, 'caret.md');
    // The caret is put into the new editor before its first frame, and the selection change
    // reaches the editor only after two frames, as on a busy machine: nothing the page does
    // meanwhile may move it.
    await app.executeAsync(
      `const done = arguments[0];
       const hold = (event) => event.stopImmediatePropagation();
       window.addEventListener('selectionchange', hold, true);
       const observer = new MutationObserver(() => {
         const editor = document.querySelector(
           '.tipex-editor-section:not([hidden]) .ProseMirror[contenteditable="true"]');
         if (!editor) return;
         observer.disconnect();
         const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
         let node;
         while ((node = walker.nextNode()) && !node.data.includes('Second line.'));
         editor.focus();
         const range = document.createRange();
         range.setStart(node, node.data.length);
         getSelection().removeAllRanges();
         getSelection().addRange(range);
         requestAnimationFrame(() => requestAnimationFrame(() => {
           window.removeEventListener('selectionchange', hold, true);
           document.dispatchEvent(new Event('selectionchange'));
           done();
         }));
       });
       observer.observe(document.body, { subtree: true, childList: true, attributes: true });
       document.querySelector('[data-edit-mode-toggle]').click();`
    );
    await app.session.sendKeys(await app.session.findElement('.ProseMirror'), ' Typed.');
    const saved = await changed(file, before.bytes);
    assert.deepEqual(changedLines(before.bytes.toString('utf8'), saved.bytes.toString('utf8')), [
      ['Second line.', 'Second line. Typed.']
    ]);
  });

  test('closing the window on an unedited note leaves it alone', async () => {
    const file = path.join(dir, 'setup-guide.md');
    const before = snapshot(file);
    secondStart(profile, file);
    await openedNote(app, 'setup-guide.md');
    await switchToEditing(app);
    await app.invoke('plugin:window|close').catch(() => {});
    assert.notEqual(await app.waitForExit(20000), null, 'the program ended');
    assert.deepEqual(snapshot(file), before);
  });
});

// The diagram labels wider than the box the diagram library measured for them.
const CLIPPED_LABELS = `const clippedLabels = (root) => Array.from(root.querySelectorAll('g.node foreignObject'))
  .filter((box) => box.firstElementChild && box.firstElementChild.scrollWidth > box.width.baseVal.value + 1)
  .map((box) => box.textContent);`;

describe('diagrams and formulas, dark', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-editor-render-'));
  const note = path.join(dir, 'render.md');
  fs.writeFileSync(
    note,
    '# Render\n\nEuler: $e^{i\\pi} + 1 = 0$\n\n$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$\n\n```mermaid\ngraph TD\n  A[Write] --> B[Save it]\n  B --> C[Read]\n```\n'
  );
  const profile = new Profile();
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [note], { env: { GTK_THEME: 'Adwaita:dark' } });
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('render offline under the page security policy, in both views', async () => {
    const before = snapshot(note);
    await openedNote(app, 'render.md');
    const rendered = () =>
      app.execute(`${CLIPPED_LABELS} const root = document.querySelector(arguments[0]);
        return root && {
          formulas: root.querySelectorAll('.katex').length,
          diagram: !!root.querySelector('svg [class*="node"], svg g.node'),
          labels: Array.from(root.querySelectorAll('svg')).map((s) => s.textContent).join(' '),
          clipped: clippedLabels(root)
        };`, ['.local-markdown-read-section']);
    const reading = await waitFor(
      async () => {
        const r = await rendered();
        return r && r.formulas >= 2 && r.diagram ? r : null;
      },
      { timeoutMs: 15000, what: 'the formulas and the diagram' }
    );
    assert.match(reading.labels, /Write[\s\S]*Save[\s\S]*Read/);
    assert.deepEqual(reading.clipped, []);
    const diagramSize = (root) =>
      app.execute(
        `const svg = document.querySelector(arguments[0]).querySelector('svg:has(g.node)').getBoundingClientRect();
         return [Math.round(svg.width), Math.round(svg.height)];`,
        [root]
      );
    const readingSize = await diagramSize('.local-markdown-read-section');
    await screenshot(app, 'editor-render-reading-dark');
    await switchToEditing(app);
    await waitFor(
      async () =>
        app.execute(`const root = document.querySelector('.tipex-editor');
          return root.querySelectorAll('.katex').length >= 2 && !!root.querySelector('svg g.node');`),
      { timeoutMs: 15000, what: 'the formulas and the diagram in the editor' }
    );
    assert.deepEqual(
      await app.execute(`${CLIPPED_LABELS} return clippedLabels(document.querySelector('.tipex-editor'));`),
      []
    );
    // The editor draws the diagram as the reading view does, not at a toolbar icon's size.
    const editingSize = await diagramSize('.tipex-editor');
    assert.ok(readingSize[1] > 100, `the diagram read at ${readingSize}`);
    assert.ok(Math.abs(editingSize[1] - readingSize[1]) < readingSize[1] / 4, `the diagram edited at ${editingSize}, read at ${readingSize}`);
    await screenshot(app, 'editor-render-editing-dark');
    assert.deepEqual(snapshot(note), before);
  });
});

describe('bad input', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-editor-bad-'));
  // Emphasis nested this deep overflows the markdown parser's stack in the web view.
  const STARS = 40000;
  const overflowing = path.join(dir, 'stars.md');
  fs.writeFileSync(overflowing, '*'.repeat(STARS) + 'a' + '*'.repeat(STARS) + '\n');
  const locked = path.join(dir, 'locked.md');
  fs.writeFileSync(locked, '# Locked\n\nThis note cannot be written.\n');
  fs.chmodSync(locked, 0o444);
  const profile = new Profile();
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [overflowing]);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.chmodSync(dir, 0o755);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('a note the loader refuses opens read-only with the reason and is never written', async () => {
    const hash = sha(overflowing);
    await openedNote(app, 'stars.md');
    await waitFor(
      async () =>
        (await toasts(app)).includes(
          'This file could not be opened because its content cannot be converted to Markdown.'
        ),
      { what: 'the refusal' }
    );
    await app.execute(`document.querySelector('[data-edit-mode-toggle]').click();`);
    await new Promise((r) => setTimeout(r, 1500));
    const editable = await app.execute(
      `return !!document.querySelector('.ProseMirror[contenteditable="true"]');`
    );
    assert.equal(editable, false);
    assert.equal(sha(overflowing), hash);
  });

  test('a read-only note keeps the typed text, says "Failed to save file" and stays untouched', async () => {
    const before = snapshot(locked);
    secondStart(profile, locked);
    await openedNote(app, 'locked.md');
    await switchToEditing(app);
    await typeAfter(app, 'cannot be written.', ' Typed anyway.');
    await waitFor(async () => (await toasts(app)).includes('Failed to save file'), {
      timeoutMs: 8000,
      what: 'the save failure'
    });
    const text = await app.execute(`return document.querySelector('.ProseMirror').textContent;`);
    assert.match(text, /cannot be written\. Typed anyway\./);
    assert.ok((await pageState(app)).title.startsWith('• '));
    await screenshot(app, 'editor-save-failed-light');
    assert.deepEqual(snapshot(locked), before);
  });
});

describe('closing the window with unsaved text', () => {
  const dir = notesFolder(['recipes.md']);
  const file = path.join(dir, 'recipes.md');
  const profile = new Profile();
  let app;

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('saves the text before the program ends', async () => {
    app = await Tevra.launch(profile, [file]);
    await openedNote(app, 'recipes.md');
    await switchToEditing(app);
    await typeAfter(app, 'Quantities are for four people.', ' Closing now.');
    // At once, ahead of the autosave.
    await app.invoke('plugin:window|close').catch(() => {});
    assert.notEqual(await app.waitForExit(20000), null, 'the program ended');
    assert.match(fs.readFileSync(file, 'utf8'), /Quantities are for four people\. Closing now\.\n/);
  });
});
