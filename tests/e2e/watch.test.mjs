// The folder watcher on the real program: the page watches a tracked folder through the bridge
// and receives `fs:change` for edits made outside the program; after unwatching it hears
// nothing more; a watched folder deleted and made again is heard again; refusals reach the page
// as plain messages.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

const filter = {
  ignoredDirs: ['.git', 'node_modules'],
  ignoredDirPaths: ['.claude/worktrees'],
  trackedExtensions: ['.md'],
  excludedSuffixes: [],
  dottedExcludedExtensions: ['.json'],
  excludedPaths: [],
  assetExtensions: ['.png'],
  emptyDirs: ['empty']
};

describe('watching a tracked folder', () => {
  const profile = new Profile();
  const folder = path.join(profile.root, 'notes');
  let root;
  let app;

  before(async () => {
    fs.mkdirSync(path.join(folder, 'empty'), { recursive: true });
    fs.writeFileSync(path.join(folder, 'Welcome.md'), '# Welcome\n');
    root = fs.realpathSync(folder);
    app = await Tevra.launch(profile);
    await app.execute(`
      window.__fsChanges = [];
      window.__TEVRA_IPC__.listen('fs:change', (event) => window.__fsChanges.push(JSON.stringify(event.payload)));`);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  const changes = async () => (await app.execute('return window.__fsChanges;')).map((text) => JSON.parse(text));

  test('an outside edit arrives as fs:change', async () => {
    const watched = await app.invoke('fs_watch_folder', { folderId: 'f1', path: folder, filter });
    assert.deepEqual(watched, { ok: true, value: null });

    fs.appendFileSync(path.join(folder, 'Welcome.md'), 'edited outside\n');
    const [edit] = await waitFor(async () => {
      const found = (await changes()).filter((c) => c.paths.includes(path.join(root, 'Welcome.md')));
      return found.length ? found : null;
    }, { what: 'the edit to arrive' });
    assert.deepEqual(Object.keys(edit), ['folderId', 'kind', 'paths', 'assetPaths', 'directoryPaths', 'contentParentPaths']);
    assert.equal(edit.folderId, 'f1');
    assert.equal(edit.kind, 'modify');

    // Something the page does not list appears in a directory it shows as empty.
    fs.writeFileSync(path.join(folder, 'empty', 'notes.txt'), 'x');
    await waitFor(async () => (await changes()).some((c) => c.contentParentPaths.includes(path.join(root, 'empty'))), {
      what: 'the empty directory to be reported'
    });
  });

  test('after unwatching, nothing more arrives', async () => {
    assert.deepEqual(await app.invoke('fs_unwatch_folder', { folderId: 'f1' }), { ok: true, value: null });
    const before = (await changes()).length;
    fs.writeFileSync(path.join(folder, 'After.md'), 'late\n');
    await new Promise((r) => setTimeout(r, 800));
    assert.equal((await changes()).length, before);
  });

  test('a watched folder deleted and made again reports its new note', async () => {
    const comeback = path.join(profile.root, 'comeback');
    fs.mkdirSync(comeback);
    fs.writeFileSync(path.join(comeback, 'Old.md'), 'old\n');
    const comebackRoot = fs.realpathSync(comeback);
    await app.invoke('fs_watch_folder', { folderId: 'f3', path: comeback, filter });
    const ofFolder = async () => (await changes()).filter((c) => c.folderId === 'f3');

    fs.rmSync(comeback, { recursive: true });
    await waitFor(async () => (await ofFolder()).some((c) => c.paths.includes(comebackRoot)), {
      what: 'the removal to arrive'
    });
    fs.mkdirSync(comeback);
    fs.writeFileSync(path.join(comeback, 'Back.md'), '# Back\n');
    await waitFor(async () => (await ofFolder()).some((c) => c.paths.includes(path.join(comebackRoot, 'Back.md'))), {
      what: 'the new note to arrive'
    });
    // The new folder is watched: a later edit arrives too.
    fs.appendFileSync(path.join(comeback, 'Back.md'), 'more\n');
    await waitFor(
      async () =>
        (await ofFolder()).some((c) => c.kind === 'modify' && c.paths.includes(path.join(comebackRoot, 'Back.md'))),
      { what: 'the later edit to arrive' }
    );
    await app.invoke('fs_unwatch_folder', { folderId: 'f3' });
  });

  test('refusals are plain messages', async () => {
    fs.writeFileSync(path.join(folder, 'file.md'), 'x');
    assert.deepEqual(await app.invoke('fs_watch_folder', { folderId: 'f2', path: path.join(folder, 'file.md'), filter }), {
      ok: false,
      error: 'watch target is not a directory'
    });
    assert.deepEqual(
      await app.invoke('fs_watch_folder', { folderId: 'f2', path: folder, filter: { ...filter, emptyDirs: ['/abs'] } }),
      { ok: false, error: 'empty directory must be root relative' }
    );
    assert.deepEqual(await app.invoke('fs_update_watch_empty_dirs', { folderId: 'nobody', dirs: ['a'] }), {
      ok: true,
      value: null
    });
  });
});
