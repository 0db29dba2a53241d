// The editor's own tools on the real program. Find in note: Ctrl+F opens the find bar over the
// note being read or edited, the count follows the query, Enter and Shift+Enter step and wrap,
// a two-word query matches across a line break, the editor counts what the reading view counted,
// and Escape closes the bar first and clears the highlights second. Screenshots in both themes
// land in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { twoToneJpeg } from './lib/jpeg.mjs';
import { untilState } from './lib/page.mjs';
import { decodePng } from './lib/png.mjs';
import { resizeWindow, screenshot, screenshotThemes } from './lib/screens.mjs';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

const CONTROL = '\uE009';
const SHIFT = '\uE008';
const ENTER = '\uE007';
const ESCAPE = '\uE00C';

const NOTE = `# Find fixture

Alpha one, alpha two and ALPHA three.

Words apart: alpha
beta on the next line.

Last alpha here.
`;

const findState = (app) =>
  app.execute(`return {
    open: !!document.querySelector('.find-bar'),
    focused: document.activeElement === document.querySelector('.find-bar input'),
    count: document.querySelector('.find-count')?.textContent ?? null,
    reading: document.querySelectorAll('.local-markdown-read-section .search-highlight').length,
    editing: document.querySelectorAll('.ProseMirror .search-highlight').length
  };`);

const until = (app, what, check) => untilState(app, findState, what, check, { timeoutMs: 10000 });

async function openNote(app) {
  await waitFor(
    () =>
      app.execute(
        `return location.pathname.startsWith('/edit/') && !!document.querySelector('.local-markdown-read-section .note-content h1');`
      ),
    { timeoutMs: 20000, what: 'the note to open for reading' }
  );
}

async function openFindBar(app, query) {
  await app.session.pressChord([CONTROL, 'f']);
  await until(app, 'the find bar to take focus', (s) => s.open && s.focused);
  const input = await app.session.findElement('.find-bar input');
  await app.session.sendKeys(input, query);
  return input;
}

function noteFolder() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-editor-ui-'));
  fs.writeFileSync(path.join(dir, 'find.md'), NOTE);
  return dir;
}

describe('find in note', () => {
  const dir = noteFolder();
  const profile = new Profile();
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [path.join(dir, 'find.md')]);
    await openNote(app);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('Ctrl+F counts, steps and wraps in the reading view, then in the editor', async () => {
    const input = await openFindBar(app, 'a');
    // One character searches nothing and shows no count.
    let state = await until(app, 'no count for one character', (s) => s.count === '');
    assert.equal(state.reading, 0);
    await app.session.sendKeys(input, 'lpha');
    state = await until(app, 'five matches', (s) => s.count === '5 matches');
    assert.equal(state.reading, 5);
    await app.session.sendKeys(input, ENTER);
    await until(app, 'the first match', (s) => s.count === '1/5');
    await app.session.pressChord([SHIFT, ENTER]);
    await until(app, 'the previous match wrapping to the last', (s) => s.count === '5/5');
    await app.session.sendKeys(input, ENTER);
    await until(app, 'the next match wrapping to the first', (s) => s.count === '1/5');
    await screenshot(app, 'editor-find-reading-light');

    await app.execute(`document.querySelector('[data-edit-mode-toggle]').click();`);
    state = await until(app, 'the editor to count the same matches', (s) => s.editing === 5);
    assert.equal(state.count, '5 matches');
    assert.equal(state.reading, 0);

    // The new editor leaves the keyboard with the bar: a few frames on, the bar still has it.
    await app.executeAsync(
      'requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(arguments[0])));'
    );
    state = await findState(app);
    assert.equal(state.focused, true, 'the find bar keeps the keyboard after the switch');
    await app.execute(`document.querySelector('.find-bar input').select();`);
    await app.session.sendKeys(input, 'alpha   beta');
    state = await until(app, 'a two-word query across a line break', (s) => s.count === '1 match');
    assert.equal(state.editing, 1);
    await screenshot(app, 'editor-find-editing-light');
  });

  test('Escape closes the bar and keeps the highlights; a second Escape clears them', async () => {
    await app.session.pressChord([ESCAPE]);
    let state = await until(app, 'the bar to close', (s) => !s.open);
    assert.equal(state.editing, 1);
    await app.session.pressChord([ESCAPE]);
    state = await until(app, 'the highlights to go', (s) => s.editing === 0);
    assert.equal(state.open, false);
    // The note was only searched, never written.
    assert.equal(fs.readFileSync(path.join(dir, 'find.md'), 'utf8'), NOTE);
  });
});

describe('find in note, dark', () => {
  const dir = noteFolder();
  const profile = new Profile();
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [path.join(dir, 'find.md')], {
      env: { GTK_THEME: 'Adwaita:dark' }
    });
    await openNote(app);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('the find bar and its highlights in the dark theme', async () => {
    const input = await openFindBar(app, 'alpha');
    await until(app, 'five matches', (s) => s.count === '5 matches');
    await app.session.sendKeys(input, ENTER);
    await until(app, 'the first match', (s) => s.count === '1/5');
    await screenshot(app, 'editor-find-reading-dark');
  });
});

// The header and title of a note opened on its own: breadcrumbs below the home directory, the
// saved state, the title's rename with its validation and a real rename on disk, and a file
// deleted outside the program shown as missing and written back by "Restore file".
const headerState = (app) =>
  app.execute(`const header = document.querySelector('[data-editor-header]');
    return {
      crumbs: [...(header?.querySelectorAll('.breadcrumbs .crumb') ?? [])].map((c) => c.textContent.trim()),
      path: header?.getAttribute('title') ?? null,
      saveState: header?.querySelector('.save-state')?.textContent.trim() ?? null,
      recovery: [...(header?.querySelectorAll('[data-recovery]') ?? [])].map((b) => b.textContent.trim()),
      title: document.querySelector('.local-file-title h1')?.textContent.trim() ?? null,
      meta: document.querySelector('.local-file-title .meta-line')?.textContent ?? null,
      renaming: !!document.querySelector('.local-file-title input'),
      error: document.querySelector('.local-file-title [role="alert"]')?.textContent ?? null
    };`);

const untilHeader = (app, what, check) => untilState(app, headerState, what, check, { timeoutMs: 20000 });

async function typeTitle(app, text) {
  await app.execute(`document.querySelector('.local-file-title input').select();`);
  const input = await app.session.findElement('.local-file-title input');
  await app.session.sendKeys(input, text);
  await app.session.sendKeys(input, ENTER);
}

for (const theme of ['light', 'dark']) {
  describe(`editor header and title, ${theme}`, () => {
    const profile = new Profile();
    const dir = path.join(profile.root, 'home', 'notes', 'a', 'b', 'c');
    const note = path.join(dir, 'plan.md');
    const TEXT = '# Plan\n\nSteps to take.\n';
    let app;

    before(async () => {
      fs.mkdirSync(dir, { recursive: true });
      fs.writeFileSync(note, TEXT);
      app = await Tevra.launch(profile, [note], {
        env: theme === 'dark' ? { GTK_THEME: 'Adwaita:dark' } : {}
      });
      await openNote(app);
    });

    after(async () => {
      await app?.dispose();
      profile.remove();
    });

    test('shows where the note lives, that it is saved, and its name with size and time', async () => {
      const state = await untilHeader(app, 'the header and the title', (s) => s.title === 'plan');
      assert.deepEqual(state.crumbs, ['notes', '…', 'b', 'c']);
      assert.equal(state.path, note);
      assert.equal(state.saveState, 'Saved');
      assert.match(state.meta, /^23 B · Saved \d{1,2}:\d{2} [AP]M$/);
      await screenshot(app, `editor-header-${theme}`);
    });

    test('in a narrow window the actions move under the place and save state instead of covering them', async () => {
      await resizeWindow(app.session, 640, 700);
      try {
        const overlaps = () =>
          app.execute(`
            const header = document.querySelector('[data-editor-header]');
            const box = (e) => e.getBoundingClientRect();
            const start = [...header.querySelectorAll('.header-start > *, .crumb')].map(box);
            const end = [...header.querySelectorAll('.header-end > *')].map(box);
            const cross = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
            return {
              overlaps: start.filter((a) => end.some((b) => cross(a, b))).length,
              offscreen: [...start, ...end].filter((r) => r.right > window.innerWidth + 0.5).length,
              saveShown: box(header.querySelector('.save-state')).width > 0
            };`);
        const state = await waitFor(async () => {
          const found = await overlaps();
          return found.overlaps === 0 && found.offscreen === 0 ? found : null;
        }, { what: 'a header whose parts do not overlap' }).catch(async () => overlaps());
        assert.deepEqual(state, { overlaps: 0, offscreen: 0, saveShown: true });
        await screenshot(app, `editor-header-narrow-${theme}`);
      } finally {
        await resizeWindow(app.session, 1280, 800);
      }
    });

    if (theme === 'dark') return;

    test('refuses a name with a path, then renames the file on disk', async () => {
      await app.execute(`document.querySelector('.local-file-title [aria-label="Rename file"]').click();`);
      await untilHeader(app, 'the title input', (s) => s.renaming);
      await typeTitle(app, 'a/b');
      let state = await untilHeader(app, 'the path message', (s) => s.error !== null);
      assert.equal(state.error, 'File name cannot contain a path');
      assert.equal(state.renaming, true);
      await screenshot(app, 'editor-title-invalid-light');
      await typeTitle(app, 'renamed');
      state = await untilHeader(app, 'the renamed title', (s) => s.title === 'renamed');
      assert.equal(fs.existsSync(path.join(dir, 'renamed.md')), true);
      assert.equal(fs.existsSync(note), false);
      assert.equal(fs.readFileSync(path.join(dir, 'renamed.md'), 'utf8'), TEXT);
    });

    test('a file deleted outside shows "File Missing", and "Restore file" writes the text back', async () => {
      const renamed = path.join(dir, 'renamed.md');
      fs.rmSync(renamed);
      // The window regaining focus checks the open file at once; the poll finds it anyway.
      await app.execute(`window.dispatchEvent(new Event('focus'));`);
      const state = await untilHeader(app, 'the missing file', (s) => s.saveState === 'File Missing');
      assert.deepEqual(state.recovery, ['Restore file', 'Locate…', 'Save As', 'Copy', 'Remove from list']);
      await screenshot(app, 'editor-header-missing-light');
      await app.execute(`document.querySelector('[data-recovery="restore"]').click();`);
      await untilHeader(app, 'the restored file', (s) => s.saveState === 'Saved');
      await waitFor(() => fs.existsSync(renamed), { timeoutMs: 20000, what: 'the file on disk' });
      assert.equal(fs.readFileSync(renamed, 'utf8'), TEXT);
    });
  });
}

// Front matter in a watched folder: a value suggested from the other notes' front matter, chosen
// with Enter, is written quoted where YAML would read it as something else ("yes"), and the
// note's byte-order mark survives the edit. A "---" line is refused and nothing is written.
describe('front matter', () => {
  const profile = new Profile();
  const folder = path.join(profile.root, 'home', 'fm');
  const target = path.join(folder, 'target.md');
  const BODY = '# Target\n\nBody text.\n';
  let app;

  before(async () => {
    fs.mkdirSync(folder, { recursive: true });
    for (const [name, status] of [['a', '"yes"'], ['b', '"yes"'], ['c', 'draft'], ['d', 'draft']])
      fs.writeFileSync(path.join(folder, `${name}.md`), `---\nstatus: ${status}\n---\n\n# ${name}\n`);
    fs.writeFileSync(target, `\uFEFF---\nstatus: draft\n---\n\n${BODY}`);
    app = await Tevra.launch(profile, [], {
      env: { TEVRA_DIALOG_PRESET: JSON.stringify({ open: folder, save: null, message: true }) }
    });
    await waitFor(
      () =>
        app.execute(
          `const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Open folder'); b?.click(); return !!b;`
        ),
      { timeoutMs: 30000, what: 'the "Open folder" button' }
    );
    await waitFor(
      () =>
        app.execute(
          `const row = document.querySelector('[role=tree] [aria-label="Open target.md"]');
          if (row) { row.click(); return true; }
          const folder = document.querySelector('[data-folder-id]');
          if (folder && folder.getAttribute('aria-expanded') !== 'true') folder.click();
          return false;`
        ),
      { timeoutMs: 30000, what: 'the row of target.md' }
    );
    await openNote(app);
    await app.execute(`document.querySelector('[data-edit-mode-toggle]').click();`);
    await waitFor(() => app.execute(`return !!document.querySelector('.ProseMirror[contenteditable="true"]');`), {
      timeoutMs: 20000,
      what: 'the editor'
    });
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  const panelText = () => app.execute(`return document.querySelector('[data-frontmatter-panel] textarea')?.value ?? null;`);

  test('a suggested "yes" is written quoted and the byte-order mark is kept', async () => {
    assert.equal(await panelText(), 'status: draft');
    const area = await app.session.findElement('[data-frontmatter-panel] textarea');
    await app.execute(`const t = document.querySelector('[data-frontmatter-panel] textarea');
      t.focus(); t.setSelectionRange(8, 13);`);
    await app.session.sendKeys(area, 'y');
    // The folder's front matter is indexed in the background: ask again until it offers "yes".
    await waitFor(
      () =>
        app.execute(`const t = document.querySelector('[data-frontmatter-panel] textarea');
          t.dispatchEvent(new KeyboardEvent('keyup', { key: 'y', bubbles: true }));
          return [...document.querySelectorAll('[data-frontmatter-panel] [role=option]')].some((o) => o.textContent.startsWith('yes'));`),
      { timeoutMs: 30000, what: 'the suggestion "yes"' }
    );
    await screenshot(app, 'editor-frontmatter-suggestions-light');
    await app.session.sendKeys(area, ENTER);
    assert.equal(await panelText(), 'status: "yes"');
    await waitFor(() => fs.readFileSync(target, 'utf8').includes('status: "yes"'), {
      timeoutMs: 20000,
      what: 'the note saved with the quoted value'
    });
    assert.equal(fs.readFileSync(target, 'utf8'), `\uFEFF---\nstatus: "yes"\n---\n\n${BODY}`);
  });

  test('a "---" line is refused with its reason and nothing is written', async () => {
    // Pasted at once: typed key by key, the lines before the fence would be saved on the way.
    await app.execute(`const t = document.querySelector('[data-frontmatter-panel] textarea');
      t.focus(); t.value += '\\n---\\nmore: 1'; t.dispatchEvent(new Event('input', { bubbles: true }));`);
    await waitFor(() => app.execute(`return !!document.querySelector('[data-frontmatter-panel] [role=alert]');`), {
      timeoutMs: 10000,
      what: 'the refusal'
    });
    await screenshot(app, 'editor-frontmatter-refused-light');
    assert.equal(await panelText(), 'status: "yes"\n---\nmore: 1');
    assert.equal(fs.readFileSync(target, 'utf8'), `\uFEFF---\nstatus: "yes"\n---\n\n${BODY}`);
  });
});

// The formatting toolbar: a word selected by keyboard and made bold with the toolbar's button is
// written as "**word**"; the toolbar hides and comes back with the floating toggle, and keeps
// that choice; a task's box stands at the start of its text's first line. Screenshots of the
// toolbar and the tasks in both themes.
const TASKS = '- [x] Done task\n- [ ] Open task\n  - [ ] Nested task\n';
const TOOLBAR_NOTE = `# Toolbar fixture\n\nMake this word\n\n${TASKS}`;
const END = '\uE010';
const ARROW_LEFT = '\uE012';

function toolbarFolder() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-toolbar-'));
  fs.writeFileSync(path.join(dir, 'toolbar.md'), TOOLBAR_NOTE);
  return dir;
}

async function startEditing(app) {
  await openNote(app);
  await app.execute(`document.querySelector('[data-edit-mode-toggle]').click();`);
  await waitFor(() => app.execute(`return !!document.querySelector('.tipex-controller .custom-bold-btn');`), {
    timeoutMs: 20000,
    what: 'the toolbar with the page buttons'
  });
}

for (const theme of ['light', 'dark']) {
  describe(`formatting toolbar, ${theme}`, () => {
    const dir = toolbarFolder();
    const file = path.join(dir, 'toolbar.md');
    const profile = new Profile();
    let app;

    before(async () => {
      app = await Tevra.launch(profile, [file], theme === 'dark' ? { env: { GTK_THEME: 'Adwaita:dark' } } : {});
      await startEditing(app);
    });

    after(async () => {
      await app?.dispose();
      profile.remove();
      fs.rmSync(dir, { recursive: true, force: true });
    });

    test('bold from the toolbar writes the word as strong text', async () => {
      const line = await app.session.findElement('.ProseMirror p');
      await app.session.clickElement(line);
      // The keys go where the caret is: wait for the click to have put it in the line first.
      await waitFor(
        () =>
          app.execute(
            `const n = getSelection().anchorNode;
             const at = n && (n.nodeType === 1 ? n : n.parentElement);
             return !!at?.closest('.ProseMirror p') && !!document.activeElement?.classList.contains('ProseMirror');`
          ),
        { what: 'the caret in the line' }
      );
      await app.session.pressKeys(END, { key: ARROW_LEFT, modifiers: [CONTROL, SHIFT] });
      // The button acts on the editor's own selection, which follows the page's a moment later.
      await waitFor(
        () =>
          app.execute(
            `const { state } = document.querySelector('.ProseMirror').editor;
             const { from, to } = state.selection;
             return String(getSelection()) === 'word' && state.doc.textBetween(from, to) === 'word';`
          ),
        { what: 'the last word to be selected' }
      );
      await app.session.clickElement(await app.session.findElement('.custom-bold-btn'));
      await waitFor(
        () =>
          app.execute(
            `const b = document.querySelector('.custom-bold-btn');
             return b.getAttribute('aria-pressed') === 'true' && !!document.querySelector('.ProseMirror strong');`
          ),
        { what: 'the bold button to show pressed' }
      );
      await screenshot(app, `editor-toolbar-${theme}`);
      await app.session.pressChord([CONTROL, 's']);
      await waitFor(() => fs.readFileSync(file, 'utf8') === `# Toolbar fixture\n\nMake this **word**\n\n${TASKS}`, {
        timeoutMs: 15000,
        what: 'the file to hold the bold word'
      });
    });

    test("a task's box stands at the start of its text's first line", async () => {
      const places = await app.execute(
        `return [...document.querySelectorAll('.ProseMirror li.task-list-item')].map((item) => {
           const box = item.querySelector(':scope > label input').getBoundingClientRect();
           const text = item.querySelector(':scope > div > p');
           const line = text.getBoundingClientRect();
           const style = getComputedStyle(text);
           const lineHeight = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.3;
           const middle = (box.top + box.bottom) / 2;
           return {
             text: text.textContent,
             beside: box.right <= line.left + 0.5,
             onFirstLine: middle >= line.top && middle <= line.top + lineHeight
           };
         });`
      );
      assert.deepEqual(
        places,
        ['Done task', 'Open task', 'Nested task'].map((text) => ({ text, beside: true, onFirstLine: true }))
      );
      await screenshot(app, `editor-tasks-${theme}`);
    });

    test('the toolbar hides, comes back with the floating toggle, and keeps the choice', async () => {
      await app.session.clickElement(await app.session.findElement('.custom-toggle-btn'));
      await waitFor(
        () =>
          app.execute(
            `return !!document.querySelector('.floating-toolbar-toggle') &&
               getComputedStyle(document.querySelector('.tipex-controller')).display === 'none' &&
               localStorage.getItem('prompt-editor-toolbar-hidden') === 'true';`
          ),
        { what: 'the toolbar to hide' }
      );
      await screenshot(app, `editor-toolbar-hidden-${theme}`);
      await app.session.clickElement(await app.session.findElement('.floating-toolbar-toggle'));
      await waitFor(
        () =>
          app.execute(
            `return !document.querySelector('.floating-toolbar-toggle') &&
               getComputedStyle(document.querySelector('.tipex-controller')).display !== 'none' &&
               localStorage.getItem('prompt-editor-toolbar-hidden') === 'false';`
          ),
        { what: 'the toolbar to come back' }
      );
    });
  });
}

// Pictures: the image button copies the picture the open dialog answers (a preset answer of the
// automation profile) into "<note>.assets/img-<uuid>.png" beside the note, writes its relative
// source and shows it; a 4000 x 3000 opaque PNG pasted (a synthetic paste event carrying the file
// in a DataTransfer, as the automation cannot reach the system clipboard) is stored at most
// 2560 px long; a paste of a non-picture file type is refused and writes nothing.
const IMAGES_NOTE = '# Pictures\n\nFirst line\n';
// A 2 x 1 red PNG.
const SMALL_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4nGP4z8AARAAI/gH/xp559wAAAABJRU5ErkJggg==',
  'base64'
);

// The pixel size of a PNG, JPEG or WebP file.
function imageSize(bytes) {
  if (bytes.readUInt32BE(0) === 0x89504e47) return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
  if (bytes[0] === 0xff && bytes[1] === 0xd8) {
    for (let at = 2; at + 9 < bytes.length; ) {
      const marker = bytes[at + 1];
      if (marker >= 0xc0 && marker <= 0xc3) return [bytes.readUInt16BE(at + 7), bytes.readUInt16BE(at + 5)];
      at += 2 + bytes.readUInt16BE(at + 2);
    }
  }
  if (bytes.toString('latin1', 8, 12) === 'WEBP') {
    const kind = bytes.toString('latin1', 12, 16);
    if (kind === 'VP8X') return [1 + bytes.readUIntLE(24, 3), 1 + bytes.readUIntLE(27, 3)];
    if (kind === 'VP8L') {
      const bits = bytes.readUInt32LE(21);
      return [1 + (bits & 0x3fff), 1 + ((bits >> 14) & 0x3fff)];
    }
    if (kind === 'VP8 ') return [bytes.readUInt16LE(26) & 0x3fff, bytes.readUInt16LE(28) & 0x3fff];
  }
  throw new Error('not a picture this test reads');
}

// The drawn box, the natural box, and the shade near the top and the bottom of the picture as
// it is on screen (the page cannot read a local picture's pixels back: its canvas is tainted).
async function drawnPicture(app, selector) {
  const natural = await waitFor(
    () =>
      app.execute(
        `const img = document.querySelector(arguments[0]);
         return img && img.complete && img.naturalWidth > 0 ? [img.naturalWidth, img.naturalHeight] : null;`,
        [selector]
      ),
    { timeoutMs: 20000, what: `the picture ${selector} to load` }
  );
  // Where it is drawn once the page has settled, measured just before the screenshot.
  const seen = await app.executeAsync(
    `const [selector, done] = arguments;
     document.querySelector(selector).scrollIntoView({ block: 'center' });
     requestAnimationFrame(() => requestAnimationFrame(() => {
       const box = document.querySelector(selector).getBoundingClientRect();
       done({ box: [Math.round(box.width), Math.round(box.height)], at: [box.left, box.top, box.bottom, devicePixelRatio] });
     }));`,
    [selector]
  );
  const shot = decodePng(await app.session.screenshot());
  const [left, top, bottom, scale] = seen.at;
  const channels = shot.pixels.length / (shot.width * shot.height);
  const shade = (x, y) => shot.pixels[(Math.round(y * scale) * shot.width + Math.round(x * scale)) * channels];
  return { box: seen.box, natural, top: shade(left + 16, top + 4), bottom: shade(left + 16, bottom - 4) };
}

// A photo turned by its EXIF orientation, as it must look once upright: 32 x 64, dark on top.
const UPRIGHT = { box: [32, 64], natural: [32, 64], top: 1, bottom: 255 };
const nearUpright = (seen) => ({ ...seen, top: seen.top < 40 ? 1 : seen.top, bottom: seen.bottom > 215 ? 255 : seen.bottom });

describe('pictures in a note', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-images-'));
  const note = path.join(dir, 'pictures.md');
  const assets = path.join(dir, 'pictures.assets');
  const picked = path.join(dir, 'picked.png');
  fs.writeFileSync(note, IMAGES_NOTE);
  fs.writeFileSync(picked, SMALL_PNG);
  const profile = new Profile();
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [note], {
      env: { TEVRA_DIALOG_PRESET: JSON.stringify({ open: picked, save: null, message: true }) }
    });
    await startEditing(app);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  const stored = () => (fs.existsSync(assets) ? fs.readdirSync(assets).sort() : []);
  // The one picture stored since `before` was taken.
  const storedSince = (before, what) =>
    waitFor(
      () => {
        const now = stored().filter((n) => !before.includes(n));
        return now.length === 1 ? now[0] : null;
      },
      { timeoutMs: 30000, what }
    );
  const caretAtEnd = async () => {
    await app.session.clickElement(await app.session.findElement('.ProseMirror p'));
    await app.session.pressKeys(END);
  };

  test('the image button stores the picked picture beside the note and shows it', async () => {
    await caretAtEnd();
    await app.session.clickElement(await app.session.findElement('.custom-image-btn'));
    const [name] = await waitFor(() => (stored().length === 1 ? stored() : null), {
      timeoutMs: 15000,
      what: 'the picture to be stored'
    });
    assert.match(name, /^img-[0-9a-f-]{36}\.png$/);
    assert.deepEqual(fs.readFileSync(path.join(assets, name)), SMALL_PNG);
    await waitFor(
      () =>
        app.execute(
          `const img = document.querySelector('.ProseMirror [data-type="markdownImage"] img');
           return !!img && img.complete && img.naturalWidth === 2;`
        ),
      { timeoutMs: 15000, what: 'the picture to show in the editor' }
    );
    await app.session.pressChord([CONTROL, 's']);
    await waitFor(() => fs.readFileSync(note, 'utf8').includes(`](pictures.assets/${name})`) || fs.readFileSync(note, 'utf8').includes(`](./pictures.assets/${name})`), {
      timeoutMs: 15000,
      what: 'the note to hold the relative source'
    });
    await screenshot(app, 'editor-image-inserted-light');
  });

  test('a pasted 4000 x 3000 photo is stored at most 2560 px long', async () => {
    await caretAtEnd();
    const before = stored();
    const pasted = await app.executeAsync(
      `const done = arguments[0];
       const canvas = document.createElement('canvas');
       canvas.width = 4000;
       canvas.height = 3000;
       const context = canvas.getContext('2d');
       const gradient = context.createLinearGradient(0, 0, 4000, 3000);
       gradient.addColorStop(0, '#204080');
       gradient.addColorStop(1, '#e0a030');
       context.fillStyle = gradient;
       context.fillRect(0, 0, 4000, 3000);
       canvas.toBlob((blob) => {
         const data = new DataTransfer();
         data.items.add(new File([blob], 'photo.png', { type: 'image/png' }));
         const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
         document.querySelector('.ProseMirror').dispatchEvent(event);
         done({ size: blob.size, taken: event.defaultPrevented, carried: event.clipboardData?.items.length ?? -1 });
       }, 'image/png');`
    );
    assert.equal(pasted.taken, true, `the paste was not taken: ${JSON.stringify(pasted)}`);
    const added = await storedSince(before, 'the pasted picture to be stored');
    const bytes = fs.readFileSync(path.join(assets, added));
    const [width, height] = imageSize(bytes);
    assert.deepEqual([width, height], [2560, 1920], `stored ${added} at ${width} x ${height}`);
    assert.ok(bytes.length < pasted.size, 'the stored picture is smaller than the pasted one');
  });

  // A photo pasted as the camera wrote it: its pixels lie sideways and EXIF orientation 6 says
  // to turn them. The stored picture must stand upright in its own pixels, without EXIF, so it
  // shows upright wherever it is opened.
  test('a pasted photo with EXIF orientation 6 is stored upright and without EXIF', async () => {
    await caretAtEnd();
    const before = stored();
    const taken = await app.execute(
      `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       const data = new DataTransfer();
       data.items.add(new File([bytes], 'sideways.jpg', { type: 'image/jpeg' }));
       const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
       document.querySelector('.ProseMirror').dispatchEvent(event);
       return event.defaultPrevented;`,
      [twoToneJpeg(64, 32, 6).toString('base64')]
    );
    assert.equal(taken, true, 'the paste was not taken');
    const added = await storedSince(before, 'the pasted photo to be stored');
    const bytes = fs.readFileSync(path.join(assets, added));
    assert.deepEqual(imageSize(bytes), [32, 64], `stored ${added} lies sideways`);
    assert.equal(bytes.includes(Buffer.from('Exif\0\0', 'latin1')), false, `stored ${added} keeps EXIF`);
    // With no orientation left to honour, what shows is the stored pixels: dark on top.
    const seen = await drawnPicture(app, `.ProseMirror [data-type="markdownImage"] img[src*="${added}"]`);
    await screenshotThemes(app, 'editor-pasted-photo-upright');
    assert.deepEqual(nearUpright(seen), UPRIGHT, `${added}: ${JSON.stringify(seen)}`);
  });

  test('a pasted file of an unknown picture type is refused and nothing is written', async () => {
    const before = stored();
    const text = fs.readFileSync(note, 'utf8');
    await app.execute(
      `const data = new DataTransfer();
       data.items.add(new File([new Uint8Array([1, 2, 3])], 'scan.tiff', { type: 'image/tiff' }));
       document.querySelector('.ProseMirror').dispatchEvent(
         new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));`
    );
    await waitFor(
      () =>
        app.execute(
          `return [...document.querySelectorAll('[role="status"], [role="alert"], .toast')].some((t) =>
             t.textContent.includes('Could not paste image: unsupported image type'));`
        ),
      { what: 'the refusal to be shown' }
    );
    assert.deepEqual(stored(), before);
    await app.session.pressChord([CONTROL, 's']);
    assert.equal(fs.readFileSync(note, 'utf8'), text);
  });

  // The drop is a synthetic drop event carrying a DataTransfer at the screen point of a word; the
  // text above is typed in the same turn, before the picture's save can have finished.
  test('a dropped picture lands at the drop point although text was typed above it meanwhile', async () => {
    const before = stored();
    const placed = await app.execute(
      `const pm = document.querySelector('.ProseMirror');
       const line = [...pm.querySelectorAll('p')].find((p) => p.textContent.startsWith('First line'));
       const text = line.firstChild;
       const range = document.createRange();
       range.setStart(text, 5);
       range.setEnd(text, 5);
       const box = range.getBoundingClientRect();
       const data = new DataTransfer();
       const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       data.items.add(new File([bytes], 'dropped.png', { type: 'image/png' }));
       const drop = new DragEvent('drop', { dataTransfer: data, clientX: box.left, clientY: box.top + box.height / 2, bubbles: true, cancelable: true });
       pm.dispatchEvent(drop);
       pm.editor.commands.insertContentAt(1, 'Typed meanwhile ');
       return drop.defaultPrevented;`,
      [SMALL_PNG.toString('base64')]
    );
    assert.equal(placed, true);
    const added = await waitFor(
      () => {
        const now = stored().filter((n) => !before.includes(n));
        return now.length === 1 ? now[0] : null;
      },
      { timeoutMs: 15000, what: 'the dropped picture to be stored' }
    );
    await app.session.pressChord([CONTROL, 's']);
    await waitFor(() => /\nFirst!\[\]\(\.?\/?pictures\.assets\/img-[^)]+\) line/.test(fs.readFileSync(note, 'utf8')), {
      timeoutMs: 15000,
      what: 'the picture written after "First"'
    });
    assert.match(fs.readFileSync(note, 'utf8'), /^# Typed meanwhile Pictures\n/);
    assert.ok(fs.readFileSync(note, 'utf8').includes(added));
  });

  test('a markdown file dropped on a written note does nothing; on an empty one it becomes the text', async () => {
    const dropNote = (name, text) =>
      app.execute(
        `const data = new DataTransfer();
         data.items.add(new File([arguments[1]], arguments[0], { type: 'text/markdown' }));
         const pm = document.querySelector('.ProseMirror');
         pm.dispatchEvent(new DragEvent('drop', { dataTransfer: data, clientX: 10, clientY: 10, bubbles: true, cancelable: true }));`,
        [name, text]
      );
    const written = fs.readFileSync(note, 'utf8');
    await dropNote('other.md', '# Other\n');
    await app.session.pressChord([CONTROL, 's']);
    assert.equal(fs.readFileSync(note, 'utf8'), written);
    await app.session.clickElement(await app.session.findElement('.ProseMirror p'));
    await app.session.pressChord([CONTROL, 'a']);
    await app.session.pressKeys('\uE003');
    await waitFor(() => app.execute(`return document.querySelector('.ProseMirror').editor.isEmpty;`), {
      what: 'the editor to be empty'
    });
    await dropNote('imported.md', '# Imported\n\nFrom a dropped file.\n');
    await waitFor(() => app.execute(`return !!document.querySelector('.ProseMirror h1')?.textContent.includes('Imported');`), {
      what: 'the dropped file to become the text'
    });
    await app.session.pressChord([CONTROL, 's']);
    await waitFor(() => fs.readFileSync(note, 'utf8') === '# Imported\n\nFrom a dropped file.\n', {
      timeoutMs: 15000,
      what: 'the imported text to be saved'
    });
  });
});

// The code blocks' toolbar: the block's language shown by its label, changed from the menu and
// written into the fence; the copy button confirms the copy.
describe('code block toolbar', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-code-'));
  const note = path.join(dir, 'code.md');
  fs.writeFileSync(note, '# Code\n\n```javascript\nlet a = 1;\n```\n');
  const profile = new Profile();
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [note]);
    await startEditing(app);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('the language menu rewrites the fence, and copy confirms', async () => {
    await waitFor(
      () => app.execute(`return document.querySelector('.code-block-toolbar .code-block-language')?.textContent === 'JavaScript';`),
      { timeoutMs: 15000, what: 'the code block toolbar' }
    );
    // The code is highlighted in the theme's colours and keeps the monospace face down to its
    // tokens.
    const faces = await app.execute(
      `const code = document.querySelector('.ProseMirror pre code');
       const keyword = code.querySelector('.hljs-keyword');
       return {
         keyword: keyword?.textContent,
         sameFace: getComputedStyle(keyword).fontFamily === getComputedStyle(code).fontFamily,
         coloured: getComputedStyle(keyword).color !== getComputedStyle(code).color
       };`
    );
    assert.deepEqual(faces, { keyword: 'let', sameFace: true, coloured: true });
    // The label is a small chip in the interface's face, not a piece of the note's text.
    assert.deepEqual(
      await app.execute(
        `const label = document.querySelector('.code-block-toolbar .code-block-language');
         return [getComputedStyle(label).fontSize, getComputedStyle(document.querySelector('.tipex-edit-button')).fontWeight];`
      ),
      ['12px', '600']
    );
    await app.session.clickElement(await app.session.findElement('.code-block-toolbar button.code-block-language'));
    await waitFor(() => app.execute(`return document.querySelectorAll('.code-block-language-menu button').length === 25;`), {
      what: 'the language menu'
    });
    await screenshot(app, 'editor-code-block-menu-light');
    const python = await app.execute(
      `return [...document.querySelectorAll('.code-block-language-menu button')].findIndex((b) => b.textContent === 'Python');`
    );
    await app.session.clickElement(
      await app.session.findElement(`.code-block-language-menu button:nth-child(${python + 1})`)
    );
    await waitFor(
      () => app.execute(`return document.querySelector('.code-block-toolbar .code-block-language')?.textContent === 'Python';`),
      { what: 'the label to follow the language' }
    );
    await app.session.clickElement(await app.session.findElement('.code-block-copy'));
    await waitFor(
      () => app.execute(`return /copied|copy-error/.test(document.querySelector('.code-block-copy').className);`),
      { what: 'the copy to be confirmed' }
    );
    await app.session.pressChord([CONTROL, 's']);
    await waitFor(() => fs.readFileSync(note, 'utf8') === '# Code\n\n```python\nlet a = 1;\n```\n', {
      timeoutMs: 15000,
      what: 'the fence to name the new language'
    });
  });
});

// The language menu in the dark theme and a narrow window: its scroll bar stands beside the
// names, not over the end of the longest.
describe('code block language menu, dark and narrow', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-code-menu-'));
  const note = path.join(dir, 'code.md');
  fs.writeFileSync(note, '# Code\n\n```typescript\nlet a = 1;\n```\n');
  const profile = new Profile();
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [note], { env: { GTK_THEME: 'Adwaita:dark' } });
    await startEditing(app);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('every name fits inside the menu, beside its scroll bar', async () => {
    await resizeWindow(app.session, 640, 700);
    try {
      await waitFor(
        () => app.execute(`return document.querySelector('.code-block-toolbar .code-block-language')?.textContent === 'TypeScript';`),
        { timeoutMs: 15000, what: 'the code block toolbar' }
      );
      // Just after the resize the page may still be laying out under the pointer: the label is
      // clicked again until its menu is open.
      await waitFor(async () => {
        if (await app.execute(`return document.querySelectorAll('.code-block-language-menu button').length === 25;`))
          return true;
        await app.session
          .clickElement(await app.session.findElement('.code-block-toolbar button.code-block-language'))
          .catch(() => {});
        return false;
      }, { what: 'the language menu' });
      const fit = await app.execute(
        `const menu = document.querySelector('.code-block-language-menu');
         const box = menu.getBoundingClientRect();
         const inner = box.left + menu.clientLeft + menu.clientWidth;
         return {
           scrolls: menu.scrollHeight > menu.clientHeight,
           covered: [...menu.querySelectorAll('button')]
             .filter((b) => b.getBoundingClientRect().right > inner + 0.5 || b.scrollWidth > b.clientWidth)
             .map((b) => b.textContent),
           onScreen: box.left >= 0 && box.right <= window.innerWidth
         };`
      );
      assert.deepEqual(fit, { scrolls: true, covered: [], onScreen: true });
      await screenshot(app, 'editor-code-block-menu-narrow-dark');
    } finally {
      await resizeWindow(app.session, 1280, 800);
    }
  });
});

// A photo taken with the camera turned: its pixels lie 64 x 32 with the left half dark, and its
// EXIF orientation 6 says to turn it a quarter clockwise. The web view must draw it upright,
// 32 x 64 with the dark half on top, when reading and when editing.
describe('a photo with an EXIF orientation', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-orientation-'));
  const note = path.join(dir, 'photo.md');
  fs.writeFileSync(path.join(dir, 'sideways.jpg'), twoToneJpeg(64, 32, 6));
  fs.writeFileSync(note, '# Photo\n\n![sideways](sideways.jpg)\n');
  const profile = new Profile();
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [note]);
    await openNote(app);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });


  test('stands upright in the reading view and in the editor', async () => {
    const reading = await drawnPicture(app, '.local-markdown-read-section img');
    await screenshotThemes(app, 'photo-orientation-reading');
    assert.deepEqual(nearUpright(reading), UPRIGHT, `reading view: ${JSON.stringify(reading)}`);
    await startEditing(app);
    const editing = await drawnPicture(app, '.ProseMirror [data-type="markdownImage"] img');
    await screenshotThemes(app, 'photo-orientation-editing');
    assert.deepEqual(nearUpright(editing), UPRIGHT, `editor: ${JSON.stringify(editing)}`);
  });
});
