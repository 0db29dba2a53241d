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
import { decodePng, distinctColours } from './lib/png.mjs';
import { Profile, repoRoot, Tevra, waitFor } from './lib/tevra.mjs';

const artifacts = path.join(repoRoot, 'tests', 'e2e', 'artifacts');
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

async function screenshot(app, name) {
  await app.executeAsync('requestAnimationFrame(() => requestAnimationFrame(arguments[0]));');
  const png = await app.session.screenshot();
  fs.mkdirSync(artifacts, { recursive: true });
  fs.writeFileSync(path.join(artifacts, `${name}.png`), png);
  assert.ok(distinctColours(decodePng(png)) > 2, `the screenshot ${name} holds a single colour`);
}

const findState = (app) =>
  app.execute(`return {
    open: !!document.querySelector('.find-bar'),
    focused: document.activeElement === document.querySelector('.find-bar input'),
    count: document.querySelector('.find-count')?.textContent ?? null,
    reading: document.querySelectorAll('.local-markdown-read-section .search-highlight').length,
    editing: document.querySelectorAll('.ProseMirror .search-highlight').length
  };`);

async function until(app, what, check) {
  let last = null;
  try {
    return await waitFor(
      async () => {
        last = await findState(app);
        return check(last) ? last : null;
      },
      { timeoutMs: 10000, what }
    );
  } catch (error) {
    throw new Error(`${error.message}; the find state was ${JSON.stringify(last)}`);
  }
}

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

async function untilHeader(app, what, check) {
  let last = null;
  try {
    return await waitFor(
      async () => {
        last = await headerState(app);
        return check(last) ? last : null;
      },
      { timeoutMs: 20000, what }
    );
  } catch (error) {
    throw new Error(`${error.message}; the header was ${JSON.stringify(last)}`);
  }
}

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
