// A note's history on the page, on the real program over a scripted repository: the version
// rail of a git note (its "git" badge, the uncommitted dot first and pressed), the uncommitted
// lines marked in the reading view with a scroll-bar marker that jumps to them, a commit
// previewed read-only, and two commits compared in the three layouts with the layout kept on
// reopening; pull from a bare remote: a clean note shows the pulled text, a note with unsaved
// edits keeps them with a warning, a diverged branch and an unreachable remote change nothing.
// Screenshots in both themes land in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { gitIn } from './lib/git.mjs';
import { switchToEditing, typeAfter } from './lib/editing.mjs';
import { recordedToasts, recordToasts, untilState } from './lib/page.mjs';
import { resizeWindow, screenshot, screenshotThemes } from './lib/screens.mjs';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

const FIRST = `# Plan

The first paragraph stays.

${Array.from({ length: 40 }, (_, i) => `Filler line ${i + 1} keeps the note long enough to scroll.\n`).join('\n')}
The closing line.
`;
const SECOND = FIRST.replace('The first paragraph stays.', 'The first paragraph stays, now longer.');
const WORKING = SECOND.replace('The closing line.', 'The closing line, edited but not committed.');

function scriptedRepository() {
  const repo = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-history-'));
  const git = gitIn(repo);
  git('init', '-q', '-b', 'main');
  const note = path.join(repo, 'plan.md');
  fs.writeFileSync(note, FIRST);
  git('add', '-A');
  git('commit', '-q', '-m', 'Start the plan');
  fs.writeFileSync(note, SECOND);
  git('commit', '-q', '-am', 'Lengthen the first paragraph');
  fs.writeFileSync(note, WORKING);
  return { repo, note };
}

const railState = (app) =>
  app.execute(`
    const rail = document.querySelector('.version-rail');
    const buttons = rail ? Array.from(rail.querySelectorAll('button')) : [];
    return {
      rail: !!rail,
      badge: rail?.querySelector('.git-badge')?.textContent ?? null,
      entries: buttons.filter((b) => b.matches('.rail-dot, .rail-version')).map((b) => ({
        name: b.getAttribute('aria-label'),
        pressed: b.getAttribute('aria-pressed')
      })),
      marked: Array.from(document.querySelectorAll('[data-version-highlight] .diff-insert')).map((m) => m.textContent),
      markers: document.querySelectorAll('.reading-change-marker').length,
      preview: !!document.querySelector('[data-version-preview]'),
      dialog: !!document.querySelector('.diff-viewer'),
      layout: document.querySelector('.layout-switch [aria-pressed="true"]')?.textContent ?? null,
      inserted: Array.from(document.querySelectorAll('.diff-viewer .diff-insert')).map((m) => m.textContent),
      scrollTop: document.querySelector('.prompt-editor')?.scrollTop ?? 0
    };`);

const until = (app, what, check) => untilState(app, railState, what, check);

const click = (app, selector) =>
  app.execute(`document.querySelector(${JSON.stringify(selector)}).click(); return true;`);

function describeTheme(theme) {
  describe(`version history of a git note, ${theme}`, () => {
    const { repo, note } = scriptedRepository();
    const profile = new Profile();
    let app;

    before(async () => {
      app = await Tevra.launch(profile, [note], {
        env: theme === 'dark' ? { GTK_THEME: 'Adwaita:dark' } : {}
      });
    });

    after(async () => {
      await app?.dispose();
      profile.remove();
      fs.rmSync(repo, { recursive: true, force: true });
    });

    test('the rail lists the commits under the uncommitted dot, and the uncommitted line is marked', async () => {
      const state = await until(
        app,
        'the git rail with the uncommitted lines marked',
        (s) => s.rail && s.entries.length === 3 && s.marked.length > 0
      );
      assert.equal(state.badge, 'git');
      assert.equal(state.entries[0].name, 'Uncommitted changes');
      assert.equal(state.entries[0].pressed, 'true');
      assert.match(state.entries[1].name, /^Show version 2 — Lengthen the first paragraph/);
      assert.deepEqual(state.marked, ['The closing line, edited but not committed.']);
      await screenshot(app, `history-reading-marks-${theme}`);
      // The scroll-bar marker leads to the change near the end of the note.
      await until(app, 'a change marker', (s) => s.markers > 0);
      await click(app, '.reading-change-marker');
      await until(app, 'the note scrolled to the change', (s) => s.scrollTop > 100);
    });

    test('a commit is previewed read-only and the current file comes back', async () => {
      await app.execute(
        `document.querySelector('.version-rail button[aria-label^="Show version 1 "]').click(); return true;`
      );
      const state = await until(app, 'the oldest commit previewed', (s) => s.preview);
      assert.equal(state.entries.find((e) => e.name.startsWith('Show version 1 ')).pressed, 'true');
      const text = await app.execute(
        `return document.querySelector('[data-version-preview]').textContent;`
      );
      assert.ok(text.includes('The first paragraph stays.'));
      assert.ok(!text.includes('now longer'));
      await click(app, '.version-rail .rail-dot');
      await until(app, 'back to the current file', (s) => !s.preview);
    });

    test('two commits compare in the three layouts, and the layout is kept on reopening', async () => {
      await app.execute(
        `document.querySelector('.version-rail button[aria-label^="Show version 2 "]').click(); return true;`
      );
      await until(app, 'the newest commit previewed', (s) => s.preview);
      await click(app, '.version-rail button[aria-label="Compare versions"]');
      let state = await until(
        app,
        'the compare viewer with the rendered diff',
        (s) => s.dialog && s.layout === 'Unified render' && s.inserted.length > 0
      );
      assert.ok(state.inserted.some((t) => t.includes('now longer')));
      await screenshot(app, `history-compare-rendered-${theme}`);
      const wide = await app.execute('return [window.outerWidth, window.outerHeight];');
      await resizeWindow(app.session, 640, 760);
      await screenshot(app, `history-compare-rendered-narrow-${theme}`);
      await resizeWindow(app.session, wide[0], wide[1]);
      await app.execute(
        `Array.from(document.querySelectorAll('.layout-switch button')).find((b) => b.textContent === 'Unified').click(); return true;`
      );
      state = await until(app, 'the unified layout', (s) => s.layout === 'Unified' && s.inserted.length > 0);
      await app.execute(
        `Array.from(document.querySelectorAll('.layout-switch button')).find((b) => b.textContent === 'Side-by-side').click(); return true;`
      );
      await until(app, 'the side-by-side layout', (s) => s.layout === 'Side-by-side');
      await screenshot(app, `history-compare-side-by-side-${theme}`);
      await click(app, '.diff-viewer button[aria-label="Close diff viewer"]');
      await until(app, 'the viewer to close', (s) => !s.dialog);
      await click(app, '.version-rail button[aria-label="Compare versions"]');
      state = await until(app, 'the viewer to reopen', (s) => s.dialog);
      assert.equal(state.layout, 'Side-by-side');
      await click(app, '.diff-viewer button[aria-label="Close diff viewer"]');
      await until(app, 'the viewer to close again', (s) => !s.dialog);
      // Looking at history never writes the note.
      assert.equal(fs.readFileSync(note, 'utf8'), WORKING);
    });
  });
}

describeTheme('light');
describeTheme('dark');

// Pull from a bare remote on disk, from the folder menu of a watched clone.
class PullProfile extends Profile {
  constructor() {
    super();
    this.base = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-pull-'));
    this.remote = path.join(this.base, 'remote.git');
    this.folder = path.join(this.root, 'home', 'notes');
    this.upstream = path.join(this.base, 'upstream');
  }

  get env() {
    return { ...super.env, TEVRA_DIALOG_PRESET: JSON.stringify({ open: this.folder, save: null, message: true }) };
  }

  git(cwd, ...args) {
    return gitIn(cwd)(...args);
  }

  /** A bare remote, a watched clone of it, and a second clone that pushes new commits. */
  prepare() {
    execFileSync('git', ['init', '-q', '--bare', '-b', 'main', this.remote]);
    execFileSync('git', ['clone', '-q', this.remote, this.upstream]);
    fs.writeFileSync(path.join(this.upstream, 'note.md'), '# Note\n\nFirst text.\n');
    this.git(this.upstream, 'checkout', '-q', '-b', 'main');
    this.git(this.upstream, 'add', '-A');
    this.git(this.upstream, 'commit', '-q', '-m', 'First');
    this.git(this.upstream, 'push', '-q', 'origin', 'main');
    fs.mkdirSync(path.dirname(this.folder), { recursive: true });
    execFileSync('git', ['clone', '-q', this.remote, this.folder]);
  }

  pushUpstream(text, message) {
    fs.writeFileSync(path.join(this.upstream, 'note.md'), text);
    this.git(this.upstream, 'commit', '-q', '-am', message);
    this.git(this.upstream, 'push', '-q', 'origin', 'main');
  }

  remove() {
    super.remove();
    fs.rmSync(this.base, { recursive: true, force: true });
  }
}

const pullToasts = (app) =>
  app.execute(
    'let s; window.__tevraAutomation.toastStore.subscribe((v) => (s = v))(); return s.toasts.map((t) => t.message);'
  );
const readingText = (app) =>
  app.execute(`return document.querySelector('.local-markdown-read-section')?.innerText ?? '';`);

const menuItems = (app) =>
  app.execute(`return [...document.querySelectorAll('[data-menu-item]')].map((item) => item.dataset.menuItem);`);

/** Opens the folder menu of the watched clone from the keyboard. */
async function openFolderMenu(app) {
  await app.execute(`document.querySelector('[data-folder-id]').focus(); return true;`);
  await app.session.pressKeys({ key: '\uE03A', modifiers: ['\uE008'] });
}

/**
 * Pulls the watched clone from its folder menu. The open note may take the focus back before the
 * menu key lands on a busy machine: a menu that did not come, or came without the item, is asked
 * for again, as a user would.
 */
async function pull(app) {
  await waitFor(
    async () => {
      await openFolderMenu(app);
      const items = await waitFor(
        async () => {
          const shown = await menuItems(app);
          return shown.includes('pull') ? shown : null;
        },
        { timeoutMs: 5000, what: 'the folder menu' }
      ).catch(async () => menuItems(app));
      if (items.includes('pull')) return true;
      if (items.length === 0) return false;
      await app.session.pressKeys('\uE00C');
      await waitFor(async () => (await menuItems(app)).length === 0, { what: 'the folder menu to close' });
      return false;
    },
    { timeoutMs: 60000, what: 'the Pull repository item' }
  );
  await app.execute(`document.querySelector('[data-menu-item="pull"]').click(); return true;`);
}

/** Starts the program on a prepared pull profile, watches the clone and opens its note. */
async function launchOnClone(profile) {
  const app = await Tevra.launch(profile);
  await waitFor(
    () =>
      app.execute(`
        const open = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Open folder');
        open?.click();
        return !!open;`),
    { timeoutMs: 30000, what: 'the Open folder button' }
  );
  await waitFor(() => app.execute('return document.querySelectorAll("[data-folder-id]").length === 1;'), {
    timeoutMs: 30000,
    what: 'the folder row'
  });
  // The folder opens collapsed: expand it to reach its note.
  await waitFor(
    () =>
      app.execute(`
        const note = document.querySelector('[role=tree] [aria-label="Open note.md"]');
        if (note) return true;
        document.querySelector('[role=tree] [aria-label="Expand notes"]')?.click();
        return false;`),
    { timeoutMs: 30000, what: 'the note in the tree' }
  );
  await app.execute(`document.querySelector('[role=tree] [aria-label="Open note.md"]').click(); return true;`);
  await waitFor(async () => (await readingText(app)).includes('First text.'), { timeoutMs: 20000, what: 'the note open' });
  return app;
}

describe('pull from the folder menu', () => {
  const profile = new PullProfile();
  profile.prepare();
  let app;
  const toasts = () => pullToasts(app);

  before(async () => {
    app = await launchOnClone(profile);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('a repository answer that comes after the menu opened still brings "Pull repository"', async () => {
    // The first lookup of the folder's repository is held past the menu's short wait, as on a
    // busy machine: the menu opens without the item and takes it once the answer comes.
    await app.execute(`
      const send = window.fetch;
      window.fetch = function (url, init) {
        if (!String(url).endsWith('/git_folder_repo_root') || window.__lookupHeld)
          return send.call(this, url, init);
        window.__lookupHeld = true;
        return new Promise((wait) => setTimeout(wait, 1500)).then(() => send.call(this, url, init));
      };
      return true;`);
    await waitFor(
      async () => {
        await openFolderMenu(app);
        return waitFor(
          () => app.execute(`const menu = document.querySelector('[role=menu]'); if (menu) menu.dataset.first = 'yes'; return !!menu;`),
          { timeoutMs: 5000, what: 'the folder menu' }
        ).catch(() => false);
      },
      { timeoutMs: 30000, what: 'the folder menu open' }
    );
    assert.equal(await app.execute('return window.__lookupHeld === true;'), true);
    await app.execute(`
      window.__menuLog = [];
      const note = () => {
        const menu = document.querySelector('[role=menu]');
        const items = menu ? [...menu.querySelectorAll('[data-menu-item]')].map((i) => i.dataset.menuItem).join(' ') : '-';
        const line = (menu?.dataset.first ?? 'none') + ':' + items;
        if (window.__menuLog.at(-1)?.line !== line) window.__menuLog.push({ at: Math.round(performance.now()), line });
      };
      note();
      new MutationObserver(note).observe(document.body, { childList: true, subtree: true, attributes: true });
      return true;`);
    await waitFor(
      () =>
        app.execute(
          `return document.querySelector('[role=menu]')?.dataset.first === 'yes' && !!document.querySelector('[role=menu] [data-menu-item="pull"]');`
        ),
      { timeoutMs: 15000, what: '"Pull repository" in the menu already open' }
    ).catch(async (error) => {
      throw new Error(`${error.message}: ${JSON.stringify(await app.execute('return window.__menuLog;'))}`);
    });
    await screenshotThemes(app, 'history-pull-late-menu');
    await app.session.pressKeys('\uE00C');
    await waitFor(async () => (await menuItems(app)).length === 0, { what: 'the folder menu to close' });
  });

  test('a clean open note shows the pulled text', async () => {
    profile.pushUpstream('# Note\n\nPulled text.\n', 'Second');
    await pull(app);
    await waitFor(async () => (await readingText(app)).includes('Pulled text.'), {
      timeoutMs: 30000,
      what: 'the pulled text in the open note'
    });
    assert.equal(fs.readFileSync(path.join(profile.folder, 'note.md'), 'utf8'), '# Note\n\nPulled text.\n');
    // A successful pull shows no toast of its own (the watcher may tell of the outside change).
    assert.deepEqual((await toasts()).filter((t) => t.startsWith('Pull')), []);
  });

  test('a diverged branch and an unreachable remote show their toasts and change nothing', async () => {
    fs.writeFileSync(path.join(profile.folder, 'other.md'), 'local\n');
    profile.git(profile.folder, 'add', '-A');
    profile.git(profile.folder, 'commit', '-q', '-m', 'Local only');
    profile.pushUpstream('# Note\n\nRemote only.\n', 'Third');
    await pull(app);
    await waitFor(
      async () =>
        (await toasts()).includes(
          'Pull stopped: this branch has commits the remote does not have, so it cannot be fast-forwarded. Nothing was changed.'
        ),
      { timeoutMs: 30000, what: 'the diverged toast' }
    );
    assert.equal(fs.readFileSync(path.join(profile.folder, 'note.md'), 'utf8'), '# Note\n\nPulled text.\n');

    profile.git(profile.folder, 'remote', 'set-url', 'origin', 'http://127.0.0.1:9/closed.git');
    await pull(app);
    await waitFor(async () => (await toasts()).includes('Pull failed: the remote could not be reached.'), {
      timeoutMs: 60000,
      what: 'the unreachable toast'
    });
    assert.equal(fs.readFileSync(path.join(profile.folder, 'note.md'), 'utf8'), '# Note\n\nPulled text.\n');
  });
});

describe('pull over unsaved edits', () => {
  const profile = new PullProfile();
  profile.prepare();
  let app;

  before(async () => {
    app = await launchOnClone(profile);
    await recordToasts(app);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('a dirty open note keeps its edits and warns that the pull changed it', async () => {
    const file = path.join(profile.folder, 'note.md');
    profile.pushUpstream('# Note\n\nPulled text.\n', 'Upstream edit');
    await switchToEditing(app);
    // The pull saves the open note before it updates files; the edit must come after that save,
    // as a user typing while git runs: the merge waits at the bridge until the keys are in.
    await app.execute(`
      const send = window.fetch;
      const gate = new Promise((open) => (window.__openMerge = open));
      window.fetch = function (url, init) {
        if (!String(url).endsWith('/git_merge_ff')) return send.call(this, url, init);
        window.__mergeWaiting = true;
        return gate.then(() => send.call(this, url, init));
      };
      return true;`);
    await pull(app);
    await waitFor(() => app.execute('return window.__mergeWaiting === true;'), {
      timeoutMs: 30000,
      what: 'the pull to reach the merge'
    });
    await typeAfter(app, 'First text.', ' Mine.');
    await app.execute('window.__openMerge(); return true;');
    const warning =
      "Pull updated note.md while you had unsaved edits in it. Your edits are kept, and saving them replaces the pulled version, which stays in the repository's history.";
    await waitFor(async () => (await recordedToasts(app)).includes(warning), {
      timeoutMs: 30000,
      what: 'the unsaved-edits warning'
    });
    await screenshotThemes(app, 'history-pull-unsaved-warning');
    const shown = () =>
      app.execute(`return document.querySelector('.tipex-editor-section:not([hidden]) .ProseMirror').innerText;`);
    // Autosave, free again after the pull, must not write the edits over the pulled text unasked.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    assert.equal(fs.readFileSync(file, 'utf8'), '# Note\n\nPulled text.\n');
    assert.ok((await shown()).includes('First text. Mine.'), await shown());
    // One event, one message: the watcher and the held autosave meet the pulled text too, and
    // must not tell of it again as a change made elsewhere.
    assert.deepEqual(await recordedToasts(app), [warning]);
    // The rail already lists the pulled commit that the warning points at.
    await untilState(
      app,
      railState,
      'the pulled commit on the rail',
      (s) => s.entries.some((e) => /^Show version 2 — Upstream edit/.test(e.name))
    );

    // Saving the kept edits replaces the pulled text on disk; the pulled version stays committed.
    await app.session.pressChord(['\uE009', 's']);
    await waitFor(() => fs.readFileSync(file, 'utf8') === '# Note\n\nFirst text. Mine.\n', {
      timeoutMs: 15000,
      what: 'the kept edits saved'
    });
    assert.equal(profile.git(profile.folder, 'log', '-1', '--format=%s'), 'Upstream edit');
    assert.equal(profile.git(profile.folder, 'show', 'HEAD:note.md'), '# Note\n\nPulled text.');
  });
});
