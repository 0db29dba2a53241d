// A note's history outside git, on the real program: a note saved twice lists the version kept
// on this device beside "Current file", compares it with the current text, and deletes it after
// the question; the rail's font buttons and the header's step one size that both show.
// Screenshots in both themes land in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { switchToEditing, typeAfter } from './lib/editing.mjs';
import { untilState } from './lib/page.mjs';
import { screenshotThemes } from './lib/screens.mjs';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

const CONTROL = '\uE009';
const ORIGINAL = '# Diary\n\nThe first entry.\n\nThe last line stays.\n';

const railState = (app) =>
  app.execute(`
    const rail = document.querySelector('.version-rail');
    const remove = rail?.querySelector('button[aria-label="Delete local version"]');
    return {
      current: rail?.querySelector('button[aria-label="Current file"]')?.textContent.trim() ?? null,
      currentPressed: rail?.querySelector('button[aria-label="Current file"]')?.getAttribute('aria-pressed') ?? null,
      versions: rail ? [...rail.querySelectorAll('button.rail-version:not(.current)')].map((b) => ({
        label: b.textContent.trim(),
        name: b.getAttribute('aria-label'),
        pressed: b.getAttribute('aria-pressed')
      })) : [],
      canDelete: !!remove && !remove.disabled,
      deleteTitle: remove?.getAttribute('title') ?? null,
      preview: document.querySelector('[data-version-preview]')?.innerText ?? null,
      viewer: !!document.querySelector('.diff-viewer'),
      pressedChips: [...document.querySelectorAll('.diff-viewer [data-chip][aria-pressed="true"]')].map((c) => c.textContent.trim()),
      inserted: [...document.querySelectorAll('.diff-viewer .diff-insert')].map((m) => m.textContent),
      note: document.querySelector('.diff-viewer .diff-note')?.textContent ?? null,
      question: document.querySelector('dialog.confirm-dialog[open]')?.innerText ?? null
    };`);

const until = (app, what, check) => untilState(app, railState, what, check);

const click = (app, selector) =>
  app.execute(`document.querySelector(${JSON.stringify(selector)}).click(); return true;`);

/** Waits until the file holds `text`. */
const saved = (file, text) =>
  waitFor(() => fs.readFileSync(file, 'utf8') === text, {
    timeoutMs: 15000,
    what: `${path.basename(file)} to hold ${JSON.stringify(text)}`
  });

describe('the history of a note outside git', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-history-local-'));
  const file = path.join(dir, 'diary.md');
  const profile = new Profile();
  let app;

  before(async () => {
    fs.writeFileSync(file, ORIGINAL);
    app = await Tevra.launch(profile, [file]);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('saved twice, it lists the version before the saves, compares it with the current file and deletes it', async () => {
    await waitFor(
      () => app.execute(`return !!document.querySelector('[data-static-reader-body] h1');`),
      { timeoutMs: 20000, what: 'the note in the reading view' }
    );
    await switchToEditing(app);
    const first = ORIGINAL.replace('The first entry.', 'The first entry. Written at noon.');
    await typeAfter(app, 'The first entry.', ' Written at noon.');
    await app.session.pressChord([CONTROL, 's']);
    await saved(file, first);
    const second = first.replace('The last line stays.', 'The last line stays. Signed.');
    await typeAfter(app, 'The last line stays.', ' Signed.');
    await app.session.pressChord([CONTROL, 's']);
    await saved(file, second);

    // Saves in one burst keep one version: the text before the first of them.
    let state = await until(app, 'the kept version on the rail', (s) => s.versions.length === 1);
    assert.equal(state.current, '2');
    assert.equal(state.currentPressed, 'true');
    assert.equal(state.versions[0].label, '1');
    assert.match(state.versions[0].name, /^Show version 1 — /);
    assert.equal(state.canDelete, false);
    assert.equal(state.deleteTitle, 'The current file cannot be deleted from version history');

    await click(app, '.version-rail button.rail-version:not(.current)');
    state = await until(app, 'the version previewed', (s) => s.preview !== null && s.canDelete);
    assert.ok(state.preview.includes('The first entry.'));
    assert.ok(!state.preview.includes('Written at noon'));
    assert.equal(state.deleteTitle, 'Delete version 1');

    await click(app, '.version-rail button[aria-label="Compare versions"]');
    state = await until(app, 'the comparison with the current file', (s) => s.viewer && s.inserted.length > 0);
    assert.deepEqual(state.pressedChips, ['2Latest', '1']);
    assert.ok(state.inserted.some((t) => t.includes('Written at noon.')));
    assert.ok(state.inserted.some((t) => t.includes('Signed.')));
    assert.equal(
      state.note,
      'Versions are kept on this device only, for a limited time and count — older ones are dropped.'
    );
    await screenshotThemes(app, 'history-local-compare');
    await click(app, '.diff-viewer button[aria-label="Close diff viewer"]');
    await until(app, 'the viewer to close', (s) => !s.viewer);

    await click(app, '.version-rail button[aria-label="Delete local version"]');
    state = await until(app, 'the question before deleting', (s) => s.question !== null);
    assert.match(
      state.question,
      /Delete this version \(.+\) from this device's history\? The current file stays unchanged\. Remaining versions will be renumbered\./
    );
    await screenshotThemes(app, 'history-local-delete-question');
    await app.execute(
      `[...document.querySelectorAll('dialog.confirm-dialog[open] button')].find((b) => b.textContent.trim() === 'Delete').click(); return true;`
    );
    await until(app, 'the version gone', (s) => s.question === null && s.versions.length === 0 && s.preview === null);
    // Deleting a version leaves the file alone.
    assert.equal(fs.readFileSync(file, 'utf8'), second);
  });

  test("the rail's font buttons step one size, and the header has none of its own", async () => {
    const sizes = () =>
      app.execute(`
        const rail = document.querySelector('.version-rail .font-size .size');
        const editor = document.querySelector('.tipex-editor-section');
        return {
          rail: rail?.textContent.trim() ?? null,
          editor: editor ? getComputedStyle(editor).fontSize : null,
          stored: localStorage.getItem('prompt-editor-font-size')
        };`);
    const start = await sizes();
    const base = Number.parseInt(start.rail, 10);
    assert.equal(start.editor, `${base}px`);
    await click(app, '.version-rail button[aria-label="Increase font size"]');
    await click(app, '.version-rail button[aria-label="Increase font size"]');
    await waitFor(async () => (await sizes()).editor === `${base + 2}px`, { what: 'the rail to raise the size' });
    assert.deepEqual(await sizes(), { rail: `${base + 2}px`, editor: `${base + 2}px`, stored: String(base + 2) });
    // One font control, on the rail: the header carries none beside it.
    assert.equal(await app.execute(`return !!document.querySelector('header button.text-size');`), false);
    await click(app, '.version-rail button[aria-label="Decrease font size"]');
    await waitFor(async () => (await sizes()).rail === `${base + 1}px`, { what: 'the rail to lower the size' });
    assert.deepEqual(await sizes(), { rail: `${base + 1}px`, editor: `${base + 1}px`, stored: String(base + 1) });
    await click(app, '.version-rail button[aria-label="Decrease font size"]');
    await waitFor(async () => (await sizes()).editor === `${base}px`, { what: 'the rail to lower the size' });
  });
});
