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
