// Versions a note should not trust, on the real program over a scripted repository: an old
// version holding a script, an image with an error handler, a javascript: link and a 5,000-row
// table runs nothing when previewed or compared, shows its text (struck through as text in the
// rendered layout), and side-by-side stops at 2000 rows with its note; a binary version compares
// as "Binary file — no text diff available" with +0 and -0, and cannot be read for a preview.
// Nothing is written.
// Screenshots in both themes land in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { gitIn } from './lib/git.mjs';
import { recordedToasts, recordToasts, untilState } from './lib/page.mjs';
import { screenshotThemes } from './lib/screens.mjs';
import { binary, Profile, Tevra, waitFor } from './lib/tevra.mjs';

const TABLE_ROWS = 5000;
const HOSTILE = [
  '# Hostile',
  '',
  '<script>window.__versionRan = "script";</script>',
  '',
  '<img src="missing.png" onerror="window.__versionRan = \'onerror\'">',
  '',
  'A [tempting link](javascript:window.__versionRan=%22link%22) in plain words.',
  '',
  '| Row | Value |',
  '|-----|-------|',
  ...Array.from({ length: TABLE_ROWS }, (_, i) => `| ${i + 1} | value ${i + 1} |`),
  ''
].join('\n');
const PLAIN = '# Hostile\n\nNothing left but plain words.\n';

function scriptedRepository() {
  const repo = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-history-bad-'));
  const git = gitIn(repo);
  git('init', '-q', '-b', 'main');
  const commit = (name, content, message) => {
    fs.writeFileSync(path.join(repo, name), content);
    git('add', '-A');
    git('commit', '-q', '-m', message);
  };
  commit('hostile.md', HOSTILE, 'Hostile text');
  commit('hostile.md', PLAIN, 'Plain text');
  commit('binary.md', Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x00, 0x00, 0x01, 0xff, 0x00]), 'Binary bytes');
  commit('binary.md', '# Binary once\n\nText now.\n', 'Text again');
  return repo;
}

const pageState = (app) =>
  app.execute(`
    const rail = document.querySelector('.version-rail');
    const preview = document.querySelector('[data-version-preview]');
    const viewer = document.querySelector('.diff-viewer');
    return {
      title: document.title,
      versions: rail ? [...rail.querySelectorAll('button.rail-version')].map((b) => b.getAttribute('aria-label')) : [],
      preview: preview?.innerText ?? null,
      previewUnsafe: preview ? preview.querySelectorAll('script, [onerror], a[href^="javascript:"]').length : 0,
      viewer: !!viewer,
      layout: document.querySelector('.layout-switch [aria-pressed="true"]')?.textContent ?? null,
      viewerText: viewer?.querySelector('.diff-body')?.innerText ?? null,
      viewerUnsafe: viewer ? viewer.querySelectorAll('script, [onerror], a[href^="javascript:"]').length : 0,
      // Struck-through text of the rendered layout, outside the tables that bring back old rows.
      struck: viewer
        ? [...viewer.querySelectorAll('del.diff-delete')].filter((d) => !d.closest('table')).map((d) => d.textContent)
        : [],
      rows: viewer?.querySelectorAll('table.side-by-side tr').length ?? 0,
      capNote: viewer?.querySelector('.cap-note')?.textContent ?? null,
      note: viewer?.querySelector('.diff-note')?.textContent ?? null,
      stats: viewer?.querySelector('.diff-stats')?.innerText ?? null,
      ran: window.__versionRan ?? null
    };`);

// The preview and the viewer hold 5,000 rows: a failed wait shows their start only.
const until = (app, what, check) =>
  untilState(app, pageState, what, check, {
    timeoutMs: 60000,
    shown: (s) => ({ ...s, preview: s.preview?.slice(0, 300), viewerText: s.viewerText?.slice(0, 300) })
  });

const click = (app, selector) =>
  app.execute(`document.querySelector(${JSON.stringify(selector)}).click(); return true;`);

const chooseLayout = (app, name) =>
  app.execute(
    `[...document.querySelectorAll('.layout-switch button')].find((b) => b.textContent === arguments[0]).click(); return true;`,
    [name]
  );

/** A second start naming `file`: the running program opens it. */
function secondStart(profile, file) {
  const run = spawnSync(binary, [file], { cwd: profile.root, env: profile.env, timeout: 20000 });
  assert.equal(run.status, 0, String(run.stderr));
}

const bytesOf = (repo) =>
  Object.fromEntries(['hostile.md', 'binary.md'].map((n) => [n, fs.readFileSync(path.join(repo, n))]));

describe('versions with bad input', () => {
  const repo = scriptedRepository();
  const before0 = bytesOf(repo);
  const profile = new Profile();
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [path.join(repo, 'hostile.md')]);
    await recordToasts(app);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(repo, { recursive: true, force: true });
  });

  test('a hostile old version runs nothing, shows its text, and side-by-side stops at 2000 rows', async () => {
    await until(app, 'the two versions on the rail', (s) => s.versions.length === 2);
    await click(app, '.version-rail button[aria-label^="Show version 1 "]');
    let state = await until(app, 'the hostile version previewed', (s) => s.preview?.includes('value 5000'));
    assert.ok(state.preview.includes('tempting link'));
    assert.equal(state.previewUnsafe, 0);
    await screenshotThemes(app, 'history-bad-preview');

    await click(app, '.version-rail button[aria-label^="Show version 2 "]');
    await until(app, 'back to the current file', (s) => s.preview === null);
    await click(app, '.version-rail button[aria-label="Compare versions"]');
    // The removed lines come back struck through, as the text they render to: the script's body
    // and the link's words, never a live element.
    state = await until(
      app,
      'the rendered comparison with its removed lines marked',
      (s) => s.viewer && s.layout === 'Unified render' && s.struck.length >= 2
    );
    assert.deepEqual(state.struck, ['window.__versionRan = "script";', 'A tempting link in plain words.']);
    assert.ok(state.viewerText.includes('Nothing left but plain words.'));
    assert.equal(state.viewerUnsafe, 0);
    await screenshotThemes(app, 'history-bad-rendered');

    await chooseLayout(app, 'Unified');
    state = await until(app, 'the unified comparison', (s) => s.layout === 'Unified' && s.viewerText?.includes('<script>'));
    // The removed markup shows as text.
    assert.ok(state.viewerText.includes('onerror="window.__versionRan'));
    assert.ok(state.viewerText.includes('javascript:window.__versionRan'));
    assert.equal(state.viewerUnsafe, 0);

    await chooseLayout(app, 'Side-by-side');
    state = await until(app, 'the side-by-side comparison', (s) => s.layout === 'Side-by-side' && s.rows > 0);
    assert.equal(state.rows, 2000);
    assert.equal(
      state.capNote,
      'Side-by-side is capped at 2000 rows for large diffs — switch to Unified to see the rest.'
    );
    await screenshotThemes(app, 'history-bad-side-by-side');
    await click(app, '.diff-viewer button[aria-label="Close diff viewer"]');
    await until(app, 'the viewer to close', (s) => !s.viewer);
    // Give a handler that was let through time to run.
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal((await pageState(app)).ran, null);
  });

  test('a binary version compares as a binary file with no counts and cannot be previewed', async () => {
    secondStart(profile, path.join(repo, 'binary.md'));
    await until(app, 'binary.md with its two versions', (s) => s.title.includes('binary.md') && s.versions.length === 2);
    await click(app, '.version-rail button[aria-label="Compare versions"]');
    const state = await until(app, 'the binary comparison', (s) => s.viewer && s.note !== null && s.stats !== null);
    assert.equal(state.note, 'Binary file — no text diff available');
    assert.match(state.stats, /\+0 additions\s+-0 deletions/);
    await screenshotThemes(app, 'history-bad-binary');
    await click(app, '.diff-viewer button[aria-label="Close diff viewer"]');
    await until(app, 'the viewer to close', (s) => !s.viewer);

    // The binary version has no text to show.
    await click(app, '.version-rail button[aria-label^="Show version 1 "]');
    await waitFor(async () => (await recordedToasts(app)).includes('Could not read that version'), {
      timeoutMs: 30000,
      what: 'the unreadable-version toast'
    });
    assert.equal((await pageState(app)).preview, null);
    assert.deepEqual(bytesOf(repo), before0);
  });
});
