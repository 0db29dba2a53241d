// The reading view on the real program: a note opens for reading; ticking a box, in a task list
// or a table cell, changes the one state character on disk (CRLF line ends kept) without
// drawing the page anew; a click on a word offers "Edit", which opens the editor with the caret
// at that character, so a typed letter lands there on disk, also in the read-only front matter;
// a past version says it cannot be edited instead. Screenshots in both themes land in
// tests/e2e/artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { gitIn } from './lib/git.mjs';
import { screenshot, screenshotThemes } from './lib/screens.mjs';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

const NOTE = [
  '# Reading fixture',
  '',
  'The first paragraph says hello.',
  '',
  '- [ ] buy milk',
  '- [x] water plants',
  '- [ ] call home',
  '',
  '| Step | Done |',
  '|------|------|',
  '| pack | [ ] |',
  '',
  'A second paragraph with a middle word in it.',
  '',
  '| ' + Array.from({ length: 14 }, (_, i) => `Column heading ${i + 1}`).join(' | ') + ' |',
  '|' + '---|'.repeat(14),
  '| ' + Array.from({ length: 14 }, (_, i) => `value ${i + 1}`).join(' | ') + ' |',
  '',
  '```python',
  'print("hello")',
  '```',
  '',
].join('\r\n');

function noteFolder() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-reading-'));
  fs.writeFileSync(path.join(dir, 'tasks.md'), NOTE);
  return dir;
}

async function openForReading(app) {
  await waitFor(
    () =>
      app.execute(
        `return location.pathname.startsWith('/edit/') &&
          !!document.querySelector('[data-static-reader-body] h1') &&
          !document.querySelector('.tipex-editor-section:not([hidden]) .ProseMirror');`
      ),
    { timeoutMs: 20000, what: 'the note to open in the reading view' }
  );
}

// The tips over the editor would cover what the tests click: a profile marks them as seen.
const tipsSeen = (app) =>
  app.execute(`localStorage.setItem('desktop-editor-hints-shown', '[1,2,3,4]'); return true;`);

/**
 * Starts the program on `file` for the tests of the enclosing suite and hands it to `started`
 * once the note shows for reading (after `ready`, which by default marks the tips as seen); ends
 * it afterwards and removes `dir`. `prepare` writes the suite's files before the start.
 */
function readingSession(
  dir,
  file,
  started,
  { env = {}, onboarding = false, prepare = () => {}, ready = tipsSeen } = {}
) {
  const profile = new Profile();
  let app;
  before(async () => {
    prepare();
    app = await Tevra.launch(profile, [file], { env, onboarding });
    started(app);
    await ready(app);
    await openForReading(app);
  });
  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });
}

const skipWelcome = (app) =>
  waitFor(
    () =>
      app.execute(
        `localStorage.setItem('desktop-onboarding-shown', 'true');
         const skip = [...document.querySelectorAll('.onboarding footer button')].find(
           (button) => button.textContent.trim() === 'Skip'
         );
         skip?.click();
         return !document.querySelector('.onboarding');`
      ),
    { timeoutMs: 20000, what: 'the welcome dialog to be skipped' }
  );

/** A real click of the main button at a point of the window. */
async function clickAt(app, x, y) {
  await app.session.call('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(x), y: Math.round(y) },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 }
        ]
      }
    ]
  });
  await app.session.call('DELETE', '/actions');
}

/**
 * Clicks at `point` until the page offers "Edit", lets `whileOffered` look at the offer, and
 * presses it. The offer closes whenever the note is drawn again, which a late load on a busy
 * machine does: a closed offer is asked for again, as a user would click once more.
 */
async function editAt(app, point, whileOffered) {
  const offered = () =>
    app.execute(`return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Edit');`);
  await clickAt(app, point.x, point.y);
  await waitFor(offered, { what: 'the "Edit" button' });
  await whileOffered();
  await waitFor(
    async () => {
      const pressed = await app.execute(`
        const edit = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Edit');
        edit?.click();
        return !!edit;`);
      if (!pressed) await clickAt(app, point.x, point.y);
      return pressed;
    },
    { what: 'the "Edit" button pressed' }
  );
}

/** The window point just inside the left edge of character `index` of `word` in the reading body. */
const characterPoint = (app, word, index) =>
  app.execute(
    `const [word, index] = arguments;
     const body = document.querySelector('[data-static-reader-body]');
     const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
     let node;
     while ((node = walker.nextNode()) && !node.data.includes(word));
     const at = node.data.indexOf(word) + index;
     const range = document.createRange();
     range.setStart(node, at);
     range.setEnd(node, at + 1);
     const rect = range.getBoundingClientRect();
     return { x: rect.left + 1, y: rect.top + rect.height / 2 };`,
    [word, index]
  );

/** Differences between two byte buffers of one length, as [index, before, after]. */
function byteChanges(before, now) {
  assert.equal(now.length, before.length);
  const out = [];
  for (let i = 0; i < now.length; i++) if (now[i] !== before[i]) out.push([i, before[i], now[i]]);
  return out;
}

describe('the reading view', () => {
  const dir = noteFolder();
  const file = path.join(dir, 'tasks.md');
  let app;
  readingSession(dir, file, (started) => (app = started));

  test('a note opens in the reading view', async () => {
    const state = await app.execute(`
      const body = document.querySelector('[data-static-reader-body]');
      return {
        label: body.getAttribute('aria-label'),
        editable: body.getAttribute('contenteditable'),
        boxes: [...body.querySelectorAll('input[data-task-offset]')].map((b) => b.checked)
      };`);
    assert.deepEqual(state, { label: 'File content', editable: 'false', boxes: [false, true, false, false] });
    // A code block's toolbar names its language beside the copy button, in the block's top
    // right corner, and the find bar does not take the name for text of the note.
    const toolbar = await app.execute(`
      const pre = document.querySelector('[data-static-reader-body] pre.code-block');
      const bar = pre.querySelector('.code-block-toolbar');
      const p = pre.getBoundingClientRect();
      const b = bar.getBoundingClientRect();
      return {
        label: bar.querySelector('.code-block-language')?.textContent,
        copy: bar.querySelector('.code-block-copy-btn')?.getAttribute('aria-label'),
        topRight: b.top - p.top < 16 && p.right - b.right < 16
      };`);
    assert.deepEqual(toolbar, { label: 'Python', copy: 'Copy code', topRight: true });
    await app.execute(`document.querySelector('[data-static-reader-body] pre.code-block').scrollIntoView({ block: 'center' });`);
    await screenshotThemes(app, 'reading-code-toolbar');
    await app.execute(`document.querySelector('[data-static-reader-body] h1').scrollIntoView({ block: 'center' });`);
    await screenshot(app, 'reading-view-light');
  });

  test('ticking a box in a CRLF note changes one byte on disk and keeps the page', async () => {
    const before = fs.readFileSync(file);
    await app.execute(`
      const box = document.querySelectorAll('[data-static-reader-body] input[data-task-offset]')[2];
      box.dataset.keptNode = 'yes';
      document.querySelector('[data-static-reader-body] h1').dataset.keptNode = 'yes';
      return true;`);
    const box = await app.session.findElement(
      '[data-static-reader-body] li:nth-child(3) input[data-task-offset]'
    );
    await app.session.clickElement(box);
    const now = await waitFor(
      () => {
        const bytes = fs.readFileSync(file);
        return bytes.equals(before) ? null : bytes;
      },
      { timeoutMs: 10000, what: 'the tick to reach the disk' }
    );
    const changes = byteChanges(before, now);
    assert.deepEqual(changes, [[before.indexOf('[ ] call') + 1, 0x20, 0x78]]);
    assert.equal(now.toString().split('\r\n').length, NOTE.split('\r\n').length);
    const page = await waitFor(
      () =>
        app.execute(`
          const boxes = [...document.querySelectorAll('[data-static-reader-body] input[data-task-offset]')];
          return boxes[2].checked ? {
            kept: boxes[2].dataset.keptNode === 'yes' &&
              document.querySelector('[data-static-reader-body] h1').dataset.keptNode === 'yes',
            states: boxes.map((b) => b.checked)
          } : null;`),
      { what: 'the box to show ticked' }
    );
    assert.deepEqual(page, { kept: true, states: [false, true, true, false] });
  });

  test('ticking a box in a table cell changes its one byte on disk', async () => {
    const before = fs.readFileSync(file);
    const box = await app.session.findElement('[data-static-reader-body] td input[data-task-kind="cell"]');
    await app.session.clickElement(box);
    const now = await waitFor(
      () => {
        const bytes = fs.readFileSync(file);
        return bytes.equals(before) ? null : bytes;
      },
      { timeoutMs: 10000, what: 'the cell tick to reach the disk' }
    );
    assert.deepEqual(byteChanges(before, now), [[before.indexOf('| [ ] |') + 3, 0x20, 0x78]]);
    await waitFor(
      () =>
        app.execute(
          `return document.querySelector('[data-static-reader-body] td input[data-task-kind="cell"]').checked;`
        ),
      { what: 'the cell box to show ticked' }
    );
  });

  test('"Edit" at a clicked word puts the caret there: a typed letter lands at that spot on disk', async () => {
    const before = fs.readFileSync(file, 'utf8');
    const point = await characterPoint(app, 'middle', 2);
    await editAt(app, point, () => screenshot(app, 'reading-edit-button-light'));
    await waitFor(
      () =>
        app.execute(
          `const editor = document.querySelector('.tipex-editor-section:not([hidden]) .ProseMirror[contenteditable="true"]');
           return !!editor && document.activeElement === editor;`
        ),
      { timeoutMs: 20000, what: 'the editor to take the keyboard' }
    );
    await app.session.typeText('Q');
    const now = await waitFor(
      () => {
        const text = fs.readFileSync(file, 'utf8');
        return text === before ? null : text;
      },
      { timeoutMs: 10000, what: 'the typed letter to be saved' }
    );
    assert.equal(now, before.replace('a middle word', 'a miQddle word'));
  });
});

describe('the read-only front matter', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-reading-meta-'));
  const file = path.join(dir, 'meta.md');
  // Spelled as the editor writes a note with front matter (one blank line before the body), so
  // the typed letter is the only change.
  const META = '---\ntitle: Reading plan\nstatus: draft\n---\n\n# Plan\n\nThe body stays as it is.\n';
  let app;
  readingSession(dir, file, (started) => (app = started), { prepare: () => fs.writeFileSync(file, META) });

  test('a click in it offers "Edit", which puts the caret at that character: a typed letter lands there on disk', async () => {
    // The highlighted copy under the text field lays the YAML out as the field does, so a
    // character's box there is where a click puts the field's caret.
    const point = await waitFor(
      () =>
        app.execute(`
          const field = document.querySelector('[data-frontmatter-panel] textarea');
          const overlay = document.querySelector('[data-frontmatter-panel] .yaml-overlay');
          if (!field || !field.readOnly || !overlay) return null;
          const walker = document.createTreeWalker(overlay, NodeFilter.SHOW_TEXT);
          let node;
          while ((node = walker.nextNode()) && !node.data.includes('draft'));
          if (!node) return null;
          const at = node.data.indexOf('draft') + 2;
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + 1);
          const rect = range.getBoundingClientRect();
          return { x: rect.left + 1, y: rect.top + rect.height / 2 };`),
      { timeoutMs: 20000, what: 'the read-only front matter' }
    );
    await editAt(app, point, () => screenshotThemes(app, 'reading-frontmatter-edit'));
    await waitFor(
      () =>
        app.execute(
          `const field = document.querySelector('[data-frontmatter-panel] textarea');
           return !!field && !field.readOnly && document.activeElement === field &&
             !!document.querySelector('.tipex-editor-section:not([hidden])');`
        ),
      { timeoutMs: 20000, what: 'the front matter to take the keyboard' }
    );
    await app.session.typeText('Q');
    const now = await waitFor(
      () => {
        const text = fs.readFileSync(file, 'utf8');
        return text === META ? null : text;
      },
      { timeoutMs: 10000, what: 'the typed letter to be saved' }
    );
    assert.equal(now, META.replace('status: draft', 'status: drQaft'));
  });
});

describe('the reading view, dark', () => {
  const dir = noteFolder();
  let app;
  readingSession(dir, path.join(dir, 'tasks.md'), (started) => (app = started), {
    env: { GTK_THEME: 'Adwaita:dark' }
  });

  test('the reading view and its "Edit" button in the dark theme', async () => {
    const point = await characterPoint(app, 'hello', 0);
    await clickAt(app, point.x, point.y);
    await waitFor(
      () =>
        app.execute(
          `return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Edit');`
        ),
      { what: 'the "Edit" button' }
    );
    await screenshot(app, 'reading-view-dark');
    const wide = await app.execute(
      `return [...document.querySelectorAll('[data-static-reader-body] table')].map((t) => t.dataset.scrollable);`
    );
    assert.deepEqual(wide, ['false', 'true']);
  });
});

describe('a table rendered on its own block in the reading view', () => {
  // Inline HTML the editor cannot keep makes the second table a block rendered by itself; the
  // first, laid out alike, holds a box of the same state where the second's stands in its block.
  const table = (tag) => ['| Item | Done |', '|---|---|', `| <${tag}>Milk</${tag}> | [ ] |`, '| Eggs | [x] |'];
  const TEXT = ['# Tables', '', 'Some text first.', '', ...table('b'), '', ...table('u'), ''].join('\n');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-reading-block-'));
  const file = path.join(dir, 'block.md');
  let app;
  readingSession(dir, file, (started) => (app = started), {
    prepare: () => fs.writeFileSync(file, TEXT)
  });

  test('ticking a box of the block changes its own byte on disk', async () => {
    const boxes = `[...document.querySelectorAll('[data-static-reader-body] td input[type="checkbox"]')]`;
    const offsets = await waitFor(
      () =>
        app.execute(
          `const b = ${boxes}; return b.length === 4 ? b.map((i) => i.dataset.taskOffset ?? null) : null;`
        ),
      { what: 'the two tables with their boxes' }
    );
    const markers = [...TEXT.matchAll(/\[[ x]\]/g)].map((m) => String(m.index + 1));
    assert.deepEqual(offsets, markers);
    await screenshotThemes(app, 'reading-block-table');
    await app.execute(`${boxes}[2].dataset.blockBox = 'yes'; return true;`);
    const box = await app.session.findElement('[data-static-reader-body] input[data-block-box]');
    await app.session.clickElement(box);
    const now = await waitFor(
      () => {
        const text = fs.readFileSync(file, 'utf8');
        return text === TEXT ? null : text;
      },
      { timeoutMs: 10000, what: 'the tick to reach the disk' }
    );
    const at = TEXT.indexOf('[ ]', TEXT.indexOf('<u>')) + 1;
    assert.equal(now, TEXT.slice(0, at) + 'x' + TEXT.slice(at + 1));
    await waitFor(
      () => app.execute(`return ${boxes}.map((b) => b.checked).join() === 'false,true,true,true';`),
      { what: "the block's box to show ticked" }
    );

    // Once more, on the page as the tick left it: the box clears its own byte again. The page
    // may be drawn anew under the click (the editor takes the ticked text): a box gone stale
    // is found again.
    await waitFor(
      async () => {
        await app.execute(`${boxes}[2].dataset.blockBox = 'yes'; return true;`);
        const again = await app.session.findElement('[data-static-reader-body] input[data-block-box]');
        return app.session.clickElement(again).then(
          () => true,
          () => false
        );
      },
      { what: 'the box clicked again' }
    );
    await waitFor(() => fs.readFileSync(file, 'utf8') === TEXT, {
      timeoutMs: 10000,
      what: 'the untick to reach the disk'
    });
  });
});

describe('a past version in the reading view', () => {
  const repo = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-reading-versions-'));
  const note = path.join(repo, 'plan.md');
  let app;
  readingSession(repo, note, (started) => (app = started), { prepare: commitTwoVersions });

  function commitTwoVersions() {
    const git = gitIn(repo);
    git('init', '-q', '-b', 'main');
    fs.writeFileSync(note, '# Plan\n\nAn early paragraph.\n\n- [ ] first step\n');
    git('add', '-A');
    git('commit', '-q', '-m', 'Start');
    fs.writeFileSync(note, '# Plan\n\nA later paragraph.\n\n- [ ] first step\n');
    git('commit', '-q', '-am', 'Reword');
  }

  test('a click says "You cannot edit past versions" and a box there does not tick', async () => {
    const before = fs.readFileSync(note);
    await waitFor(
      () =>
        app.execute(
          `const b = document.querySelector('.version-rail button[aria-label^="Show version 1 "]');
           if (b) b.click();
           return !!b;`
        ),
      { timeoutMs: 30000, what: 'the first commit on the rail' }
    );
    await waitFor(
      () =>
        app.execute(
          `return document.querySelector('[data-version-preview] [data-static-reader-body]')
             ?.textContent.includes('An early paragraph') ?? false;`
        ),
      { timeoutMs: 30000, what: 'the first commit previewed in the reading view' }
    );
    const point = await characterPoint(app, 'early', 2);
    await clickAt(app, point.x, point.y);
    const shown = await waitFor(
      () =>
        app.execute(`
          const notice = document.querySelector('.reading-edit-button.notice');
          return notice ? {
            text: notice.textContent.trim(),
            role: notice.getAttribute('role'),
            edit: [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Edit')
          } : null;`),
      { what: 'the past-version notice' }
    );
    assert.deepEqual(shown, { text: 'You cannot edit past versions', role: 'status', edit: false });
    await screenshot(app, 'reading-past-version-light');
    const box = await app.session.findElement('[data-static-reader-body] input[type="checkbox"]');
    await app.session.clickElement(box);
    const ticked = await app.execute(
      `return document.querySelector('[data-static-reader-body] input[type="checkbox"]').checked;`
    );
    assert.equal(ticked, false);
    assert.ok(fs.readFileSync(note).equals(before));
  });
});

for (const theme of ['light', 'dark']) {
  describe(`the first editor tip, ${theme}`, () => {
    const dir = noteFolder();
    let app;
    // A fresh profile: the welcome dialog is skipped by hand, so the tips stay unseen.
    readingSession(dir, path.join(dir, 'tasks.md'), (started) => (app = started), {
      env: theme === 'dark' ? { GTK_THEME: 'Adwaita:dark' } : {},
      onboarding: true,
      ready: skipWelcome
    });

    test('points at the pencil, and "Dismiss all tips" stores all four as shown', async () => {
      const tip = await waitFor(
        () =>
          app.execute(`
            const tip = document.querySelector('[role="region"][aria-label^="Tip"]');
            const target = document.querySelector('[data-hint-target]');
            return tip && target && !tip.classList.contains('unplaced') ? {
              label: tip.getAttribute('aria-label'),
              text: tip.querySelector('p').textContent,
              button: tip.querySelector('button.primary').textContent.trim(),
              target: target.getAttribute('aria-label')
            } : null;`),
        { timeoutMs: 30000, what: 'the first tip' }
      );
      assert.deepEqual(tip, {
        label: 'Tip 1 of 3',
        text: 'Click this pencil to start editing. Or click anywhere in the text and choose Edit to start right there.',
        button: 'Got it',
        target: 'Edit mode'
      });
      await screenshot(app, `reading-tip-${theme}`);
      await app.session.clickElement(await app.session.findElement('button[aria-label="Dismiss all tips"]'));
      const after = await waitFor(
        () =>
          app.execute(
            `return document.querySelector('[aria-label^="Tip"]') ? null :
               { stored: localStorage.getItem('desktop-editor-hints-shown'), target: !!document.querySelector('[data-hint-target]') };`
          ),
        { what: 'the tip to go' }
      );
      assert.deepEqual(JSON.parse(after.stored).sort(), [1, 2, 3, 4]);
      assert.equal(after.target, false);
    });
  });
}
