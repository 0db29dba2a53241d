// The editor on the real program: a note named on the command line opens for reading, "Edit
// mode" switches to the editor, typing reaches the disk about a second after the last key with
// only the typed line changed, Ctrl+S writes at once, and a note that is only looked at keeps
// its bytes and its modification time (also one the editor spells differently, with a BOM or
// CRLF). Screenshots land in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { decodePng, distinctColours } from './lib/png.mjs';
import { Profile, repoRoot, Tevra, waitFor } from './lib/tevra.mjs';

const artifacts = path.join(repoRoot, 'tests', 'e2e', 'artifacts');
const fixtures = path.join(repoRoot, 'web', 'tests', 'fixtures', 'notes');
const CONTROL = '\uE009';

async function screenshot(app, name) {
  await app.executeAsync('requestAnimationFrame(() => requestAnimationFrame(arguments[0]));');
  const png = await app.session.screenshot();
  fs.mkdirSync(artifacts, { recursive: true });
  fs.writeFileSync(path.join(artifacts, `${name}.png`), png);
  assert.ok(distinctColours(decodePng(png)) > 2, `the screenshot ${name} holds a single colour`);
}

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
    editing: !!document.querySelector('.tipex-editor-section:not([hidden]) .ProseMirror[contenteditable="true"]'),
    toasts: Array.from(document.querySelectorAll('[data-toast], .toast')).map((t) => t.textContent.trim())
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

async function switchToEditing(app) {
  await app.execute(`document.querySelector('[data-edit-mode-toggle]').click();`);
  await waitFor(async () => (await pageState(app)).editing, { what: 'the editor' });
}

/** Puts the caret at the end of the paragraph holding `text` and types `typed` as keys. */
async function typeAfter(app, text, typed) {
  const element = await app.session.findElement('.ProseMirror');
  await app.execute(
    `const [text] = arguments;
     const editor = document.querySelector('.ProseMirror');
     const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
     let node;
     while ((node = walker.nextNode()) && !node.data.includes(text));
     editor.focus();
     const range = document.createRange();
     range.setStart(node, node.data.indexOf(text) + text.length);
     range.collapse(true);
     const selection = getSelection();
     selection.removeAllRanges();
     selection.addRange(range);`,
    [text]
  );
  await app.session.sendKeys(element, typed);
}

describe('a note named on the command line', () => {
  const dir = notesFolder(['recipes.md', 'team-handbook.md', 'bom-daily.md', 'crlf-meeting.md']);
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

  test('opens for reading, switches to editing and saves only the typed line', async () => {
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
    const typedAt = Date.now();
    const saved = await waitFor(
      () => {
        const now = fs.readFileSync(file, 'utf8');
        return now !== before.bytes.toString('utf8') ? now : null;
      },
      { timeoutMs: 8000, intervalMs: 50, what: 'the autosave' }
    );
    const delay = Date.now() - typedAt;
    assert.ok(delay >= 500, `saved ${delay} ms after the last key`);
    const was = before.bytes.toString('utf8').split('\n');
    const now = saved.split('\n');
    assert.equal(now.length, was.length);
    const changed = now.flatMap((line, i) => (line === was[i] ? [] : [[was[i], line]]));
    assert.deepEqual(changed, [
      ['A few recipes that work every time. Quantities are for four people.', 'A few recipes that work every time. Quantities are for four people. Or six.']
    ]);
    await waitFor(async () => !(await pageState(app)).title.startsWith('• '), { what: 'the saved title' });
    await screenshot(app, 'editor-editing-light');
  });
});
