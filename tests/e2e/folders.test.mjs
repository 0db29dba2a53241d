// Adding a tracked folder on the real program: the empty workspace, a cancelled folder dialog, a
// folder of 10,000 notes with its scan progress and file count, content search over it, the
// records coming back after a restart, a subfolder of it refused, and a folder whose .gitignore
// cannot be read refused with that reason. Screenshots land in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PresetProfile, Tevra, waitFor } from './lib/tevra.mjs';
import { screenshot, screenshotThemes } from './lib/screens.mjs';
import { recordedToasts, recordToasts } from './lib/page.mjs';

// 10 x 10 x 10 directories with 10 notes in each leaf: 10,000 notes, depth 3.
function generateNotes(root) {
  let count = 0;
  const write = (file, text) => {
    fs.writeFileSync(file, text);
    count += 1;
  };
  fs.mkdirSync(root, { recursive: true });
  for (let a = 0; a < 10; a++) {
    for (let b = 0; b < 10; b++) {
      for (let c = 0; c < 10; c++) {
        const dir = path.join(root, `a${a}`, `b${b}`, `c${c}`);
        fs.mkdirSync(dir, { recursive: true });
        for (let n = 0; n < 10; n++) write(path.join(dir, `note-${n}.md`), `# Note ${a}${b}${c}${n}\n\nPlain words.\n`);
      }
    }
  }
  fs.writeFileSync(path.join(root, 'a3', 'b4', 'c5', 'note-6.md'), '# Needle\n\nThe word zanzibarite lives here.\n');
  return count;
}

const headerRows = (app) =>
  app.execute(`return [...document.querySelectorAll('[data-folder-id]')].map((row) => ({
    name: row.querySelector('.name')?.textContent,
    count: row.querySelector('[data-file-count]')?.textContent
  }));`);

const toasts = (app) => app.execute('return window.__tevraAutomation.toastStore ? (() => { let s; window.__tevraAutomation.toastStore.subscribe((v) => (s = v))(); return s.toasts.map((t) => t.message); })() : [];');

async function clickButton(app, text) {
  const id = await waitFor(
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
  assert.ok(id);
  await app.session.clickElement(await app.session.findElement(`button[data-e2e-click="${text}"]`));
}

describe('adding a tracked folder', () => {
  const profile = new PresetProfile();
  const notes = path.join(profile.root, 'notes');
  let written = 0;

  before(() => {
    written = generateNotes(notes);
  });

  after(() => profile.remove());

  test('a fresh profile invites a folder, and a cancelled dialog changes nothing', async () => {
    const app = await Tevra.launch(profile);
    try {
      await waitFor(() => app.execute('return document.body.innerText.includes("Open folders and watch them for changes.");'), {
        what: 'the empty state'
      });
      await screenshot(app, 'folders-empty');
      await clickButton(app, 'Open folder');
      await waitFor(() => app.execute('return !!document.querySelector(".empty button:not([disabled])");'), {
        what: 'the dialog to be answered'
      });
      assert.deepEqual(await headerRows(app), []);
      assert.equal(await app.execute('return document.body.innerText.includes("Open folders and watch them for changes.");'), true);
      assert.deepEqual(await toasts(app), []);
    } finally {
      await app.dispose();
    }
  });

  test('a folder of 10,000 notes shows its progress, its count and its content in search', async () => {
    assert.equal(written, 10000);
    profile.open = notes;
    const app = await Tevra.launch(profile);
    try {
      await waitFor(() => app.execute('return !!document.querySelector(".empty button");'), { what: 'the empty state' });
      await app.execute(`
        window.__scanTexts = [];
        new MutationObserver(() => {
          const text = document.querySelector('[data-scan-status]')?.textContent;
          if (text && window.__scanTexts.at(-1) !== text) window.__scanTexts.push(text);
        }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
      await clickButton(app, 'Open folder');
      const rows = await waitFor(
        async () => {
          const found = await headerRows(app);
          return found.length === 1 && found[0].count === '10000 files' ? found : null;
        },
        { timeoutMs: 60000, what: 'the header row with its count' }
      );
      assert.deepEqual(rows, [{ name: 'notes', count: '10000 files' }]);

      const texts = await app.execute('return window.__scanTexts;');
      const counts = texts
        .map((text) => /^Scanning… ([\d,]+) folders checked$/.exec(text))
        .filter(Boolean)
        .map((match) => Number(match[1].replaceAll(',', '')));
      assert.ok(counts.length >= 2, `scan texts: ${JSON.stringify(texts)}`);
      assert.ok(counts.at(-1) > counts[0], `the count never rose: ${JSON.stringify(texts)}`);
      // The root and its 10 + 100 + 1,000 folders: the count ends at the walk's own total.
      assert.equal(counts.at(-1), 1111, `scan texts: ${JSON.stringify(texts)}`);
      assert.ok(texts.includes('Indexing content…'), `no indexing phase: ${JSON.stringify(texts)}`);
      await screenshot(app, 'folders-added');

      const hits = await waitFor(
        async () => {
          const answer = await app.invoke('local_search_scan', {
            generation: 1,
            needle: Array.from('zanzibarite', (c) => c.charCodeAt(0)),
            fallbackLength: 11
          });
          return answer.ok && answer.value.length ? answer.value : null;
        },
        { timeoutMs: 20000, what: 'the word to be found' }
      );
      assert.equal(hits.length, 1);
      const record = await app.executeAsync(
        `const [id, done] = arguments;
         const open = indexedDB.open('tevra-local-files');
         open.onsuccess = () => {
           const get = open.result.transaction('files').objectStore('files').get(id);
           get.onsuccess = () => { done(get.result); open.result.close(); };
         };`,
        [hits[0].id]
      );
      assert.equal(record.relativePath, 'a3/b4/c5/note-6.md');
    } finally {
      await app.dispose();
    }
  });

  test('after a restart the folder returns from the database, and a subfolder of it is refused', async () => {
    profile.open = path.join(notes, 'a1');
    profile.extraEnv = { GTK_THEME: 'Adwaita:dark' };
    const app = await Tevra.launch(profile);
    try {
      const rows = await waitFor(
        async () => {
          const found = await headerRows(app);
          return found.length ? found : null;
        },
        { timeoutMs: 30000, what: 'the folder from the database' }
      );
      assert.deepEqual(rows, [{ name: 'notes', count: '10000 files' }]);
      await recordToasts(app);
      // The add waits for the file-identity lock: on a miss, say who held it and who waited.
      const lockState = () =>
        app.executeAsync('window.__tevraAutomation.identityLock().then(arguments[0], (e) => arguments[0](String(e)));');
      // While the store still loads the 10,000 records the button turns disabled again, so a
      // click found it enabled can land on it disabled: click until the add has started.
      await waitFor(
        async () => {
          await clickButton(app, 'Add folder…');
          const started = await waitFor(
            async () => ((await lockState())?.addSteps?.length ? true : null),
            { timeoutMs: 5000, what: 'the add to start' }
          ).catch(() => null);
          return started;
        },
        { timeoutMs: 120000, what: 'the add to start from the button' }
      );
      const shown = await waitFor(
        async () => {
          const messages = await recordedToasts(app);
          return messages.length ? messages : null;
        },
        { timeoutMs: 120000, what: 'the refusal' }
      ).catch(async (error) => {
        throw new Error(`${error.message}; identity lock: ${JSON.stringify(await lockState())}`);
      });
      assert.deepEqual(shown, ['This folder is already watched as part of notes.']);
      await screenshot(app, 'folders-refused-dark');
      assert.deepEqual(await headerRows(app), [{ name: 'notes', count: '10000 files' }]);
      const folders = await app.executeAsync(
        `const done = arguments[0];
         const open = indexedDB.open('tevra-local-files');
         open.onsuccess = () => {
           const all = open.result.transaction('folder').objectStore('folder').getAll();
           all.onsuccess = () => { done(all.result.length); open.result.close(); };
         };`
      );
      assert.equal(folders, 1);
    } finally {
      await app.dispose();
    }
  });
});

describe('a folder whose .gitignore cannot be read', () => {
  const profile = new PresetProfile();
  const folder = path.join(profile.root, 'locked');
  // A directory where the file should be: unreadable as a file even to the superuser.
  fs.mkdirSync(path.join(folder, '.gitignore'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'Plan.md'), '# Plan\n');
  after(() => profile.remove());

  test('is refused with the reason, not a generic failure', async () => {
    profile.open = folder;
    const app = await Tevra.launch(profile);
    try {
      await waitFor(() => app.execute('return !!document.querySelector(".empty button");'), { what: 'the empty state' });
      // The patterns are read only when gitignored files are hidden, as the user chose here.
      await app.execute(`localStorage.setItem('desktop-show-gitignored', 'false'); return true;`);
      await recordToasts(app);
      await clickButton(app, 'Open folder');
      const shown = await waitFor(
        async () => {
          const messages = await recordedToasts(app);
          return messages.length ? messages : null;
        },
        { timeoutMs: 20000, what: 'the refusal' }
      );
      assert.deepEqual(shown, ['Could not read this folder’s .gitignore — folder not added']);
      assert.deepEqual(await headerRows(app), []);
      await screenshotThemes(app, 'folders-gitignore-refused');
    } finally {
      await app.dispose();
    }
  });
});
