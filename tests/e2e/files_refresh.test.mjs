// The workspace follows the file manager: the test changes a tracked folder as another program
// would (new note, new folder of notes, rename, deletions, the root renamed away and back) and
// the folder's header row and the records in the database follow within the batching window,
// while the program itself changes nothing on disk. Screenshots land in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { PresetProfile, repoRoot, Tevra, waitFor } from './lib/tevra.mjs';
import { screenshot } from './lib/screens.mjs';

// Events are merged for at most 2000 ms; the rescan and the page's update follow.
const FOLLOW_MS = 6000;

/** Every file under a folder with the hash of its bytes. */
function fingerprint(root) {
  const out = {};
  const walk = (dir) => {
    for (const name of fs.readdirSync(dir).sort()) {
      if (name === '.git') continue;
      const full = path.join(dir, name);
      if (fs.statSync(full).isDirectory()) walk(full);
      else out[path.relative(root, full)] = createHash('sha1').update(fs.readFileSync(full)).digest('hex');
    }
  };
  if (fs.existsSync(root)) walk(root);
  return out;
}

const headerRow = (app) =>
  app.execute(`const row = document.querySelector('[data-folder-id]');
    return row && {
      count: row.querySelector('[data-file-count]')?.textContent,
      warning: row.querySelector('.warning')?.textContent ?? null
    };`);

const records = (app) =>
  app.executeAsync(
    `const done = arguments[0];
     const open = indexedDB.open('tevra-local-files');
     open.onsuccess = () => {
       const all = open.result.transaction('files').objectStore('files').getAll();
       all.onsuccess = () => { done(all.result.map((f) => ({ id: f.id, path: f.relativePath, status: f.status }))); open.result.close(); };
     };`
  );

/** Waits for the header row to show `count` notes; answers how long it took. */
async function follows(app, count, what) {
  const started = Date.now();
  await waitFor(async () => (await headerRow(app))?.count === `${count} files`, { timeoutMs: FOLLOW_MS, what });
  return Date.now() - started;
}

async function clickButton(app, text) {
  await waitFor(
    () =>
      app.execute(
        `const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0] && !b.disabled);
         if (!button) return null;
         button.setAttribute('data-e2e-click', arguments[0]);
         return true;`,
        [text]
      ),
    { what: `the button "${text}"` }
  );
  await app.session.clickElement(await app.session.findElement(`button[data-e2e-click="${text}"]`));
}

describe('a tracked folder changed by another program', () => {
  const base = fs.mkdtempSync(path.join(repoRoot, 'build', 'e2e-refresh-'));
  const notes = path.join(base, 'notes');
  const profile = new PresetProfile({ open: notes, env: { GTK_THEME: 'Adwaita:dark' } });
  after(() => {
    profile.remove();
    fs.rmSync(base, { recursive: true, force: true });
  });

  test('the header count and the records follow every change, and the program writes nothing', async () => {
    // A notes folder kept in git, as many are: a note renamed in place is known by the content
    // git holds under its old name (a note never opened here has no other trace of its text).
    fs.mkdirSync(path.join(notes, 'sub'), { recursive: true });
    ['a.md', 'b.md', 'c.md', 'sub/d.md'].forEach((name, i) => {
      const file = path.join(notes, name);
      fs.writeFileSync(file, `# ${name}\n`);
      const when = new Date(Date.UTC(2026, 0, 1, 0, i));
      fs.utimesSync(file, when, when);
    });
    const git = (...args) =>
      execFileSync('git', ['-c', 'user.name=e2e', '-c', 'user.email=e2e@example.invalid', ...args], { cwd: notes, stdio: 'ignore' });
    git('init', '-q');
    git('add', '-A');
    git('commit', '-q', '-m', 'notes');
    const app = await Tevra.launch(profile);
    let expected = fingerprint(notes);
    const unchanged = () => assert.deepEqual(fingerprint(notes), expected, 'the program changed a file on disk');
    /** The test's own change, then the count the row must reach. */
    const step = async (what, change, count) => {
      change();
      expected = fingerprint(notes);
      const ms = await follows(app, count, what);
      unchanged();
      return ms;
    };
    try {
      await waitFor(() => app.execute('return !!document.querySelector(".empty button");'), { what: 'the empty state' });
      await clickButton(app, 'Open folder');
      await follows(app, 4, 'the added folder');
      await new Promise((resolve) => setTimeout(resolve, 2500));

      await step('a new note', () => fs.writeFileSync(path.join(notes, 'new.md'), '# new\n'), 5);
      await step(
        'a new folder of five notes',
        () => {
          fs.mkdirSync(path.join(notes, 'five'));
          for (let i = 0; i < 5; i++) fs.writeFileSync(path.join(notes, 'five', `n${i}.md`), `note ${i}\n`);
        },
        10
      );
      const before = (await records(app)).find((r) => r.path === 'b.md');
      fs.renameSync(path.join(notes, 'b.md'), path.join(notes, 'renamed.md'));
      expected = fingerprint(notes);
      const renamed = await waitFor(
        async () => (await records(app)).find((r) => r.path === 'renamed.md') ?? null,
        { timeoutMs: FOLLOW_MS, what: 'the renamed record' }
      );
      assert.equal(renamed.id, before.id, 'a rename keeps the record');
      assert.equal((await headerRow(app)).count, '10 files');
      await screenshot(app, 'files-refresh-followed-dark');

      await step('a deleted note', () => fs.rmSync(path.join(notes, 'a.md')), 9);
      await step('a deleted folder', () => fs.rmSync(path.join(notes, 'five'), { recursive: true }), 4);

      // The records of the deleted notes stay marked missing until the retention pass, which may
      // run at any moment after the rescan and drop those whose folder is gone. So a vanished
      // root is judged by the notes still on disk: none of them may turn missing, and no record
      // but the deleted notes' may be missing.
      const split = (all) => ({
        present: all.filter((r) => r.status !== 'missing').map((r) => r.id).sort(),
        missing: all.filter((r) => r.status === 'missing').map((r) => r.id)
      });
      const beforeAway = split(await records(app));
      assert.equal(beforeAway.present.length, 4, 'the four notes left on disk have present records');
      const moved = `${notes}-away`;
      fs.renameSync(notes, moved);
      await waitFor(async () => (await headerRow(app))?.warning === 'Folder not found on disk', {
        timeoutMs: FOLLOW_MS,
        what: 'the missing root'
      });
      await screenshot(app, 'files-refresh-root-missing-dark');
      const whileAway = split(await records(app));
      assert.deepEqual(whileAway.present, beforeAway.present, 'a vanished root marks no record missing');
      assert.deepEqual(
        whileAway.missing.filter((id) => !beforeAway.missing.includes(id)),
        [],
        'a vanished root marks no record missing'
      );
      fs.renameSync(moved, notes);
      await waitFor(async () => (await headerRow(app))?.warning === null, {
        timeoutMs: FOLLOW_MS * 2,
        what: 'the root back'
      });
      assert.equal((await headerRow(app)).count, '4 files');
      unchanged();
    } finally {
      await app.dispose();
    }
  });
});
