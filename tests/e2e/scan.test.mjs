// The folder scan on the real program: the page scans a tracked folder through the bridge,
// receives its progress events, asks for the fingerprint alone, and gets error records.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

// The page's own filter lists, as it sends them.
function pageConfig(overrides = {}) {
  return {
    ignoredDirs: ['.git', 'node_modules'],
    ignoredDirPaths: ['.claude/worktrees'],
    trackedExtensions: ['.md', '.yaml', '.yml', '.json', '.html', '.htm'],
    excludedSuffixes: ['-lock.json', '.tsbuildinfo'],
    dottedExcludedExtensions: ['.json'],
    excludedPaths: ['/Drafts/'],
    maxDepth: null,
    dirBudget: 50000,
    rootDescendOnly: null,
    scanId: 'e2e-scan',
    emitProgress: true,
    fingerprint: true,
    checkGitignore: true,
    assetExtensions: ['.png'],
    ...overrides
  };
}

// Calls a command from the page and brings its outcome back as JSON text, so that the members
// keep the order in which the page received them.
async function invokeInOrder(app, command, args) {
  const text = await app.executeAsync(
    `const [command, args, done] = arguments;
     window.__TEVRA_IPC__.invoke(command, args).then(
       (value) => done(JSON.stringify({ ok: true, value })),
       (error) => done(JSON.stringify({ ok: false, error })));`,
    [command, args]
  );
  return JSON.parse(text);
}

describe('scanning a tracked folder', () => {
  const profile = new Profile();
  const folder = path.join(profile.root, 'notes');
  let app;

  before(async () => {
    const files = {
      'Welcome.md': '# Welcome\n',
      'data.json': '{}',
      'package-lock.json': '{}',
      '.gitignore': 'build/\n',
      'journal/2024.md': '# 2024\n',
      'drafts/idea.md': 'excluded\n',
      'node_modules/pkg/readme.md': 'ignored\n'
    };
    for (const [name, content] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
      fs.writeFileSync(path.join(folder, name), content);
    }
    // Enough directories that the scan reports its progress on the way.
    for (let i = 0; i < 1200; i++) fs.mkdirSync(path.join(folder, 'many', `d${i}`), { recursive: true });
    app = await Tevra.launch(profile);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('answers the tree and sends progress events while it walks', async () => {
    await app.execute(`
      window.__scanProgress = [];
      window.__TEVRA_IPC__.listen('fs:scan-progress', (event) => window.__scanProgress.push(JSON.stringify(event.payload)));`);
    const scanned = await invokeInOrder(app, 'fs_scan_tree', { root: folder, config: pageConfig() });
    assert.equal(scanned.ok, true, JSON.stringify(scanned.error));
    const tree = scanned.value;
    assert.deepEqual(
      tree.files.map((f) => f.path),
      ['Welcome.md', 'data.json', 'journal/2024.md']
    );
    assert.deepEqual(Object.keys(tree.files[0]), ['name', 'path', 'mtimeMs', 'absPath', 'size', 'inode']);
    assert.equal(tree.files[0].absPath, path.join(folder, 'Welcome.md'));
    const welcome = fs.statSync(path.join(folder, 'Welcome.md'), { bigint: true });
    assert.equal(tree.files[0].size, Number(welcome.size));
    assert.equal(tree.files[0].inode, String(welcome.ino));
    assert.equal(tree.gitignoreContent, 'build/\n');
    assert.match(tree.fingerprint, /^[0-9a-f]{16}$/);
    assert.equal(tree.dirsVisited, 1203);
    assert.equal(tree.truncated, false);
    assert.equal(tree.unreadableDirs, 0);
    assert.equal(tree.dirs.length, 1200);
    assert.deepEqual(tree.directoryPaths.slice(0, 2), ['journal', 'many']);

    const progress = await waitFor(async () => {
      const events = await app.execute('return window.__scanProgress;');
      return events.length ? events.map((text) => JSON.parse(text)) : null;
    });
    for (const event of progress) {
      assert.deepEqual(Object.keys(event), ['scanId', 'dirsVisited', 'filesFound']);
      assert.equal(event.scanId, 'e2e-scan');
      assert.ok(event.dirsVisited <= tree.dirsVisited);
    }

    const only = await app.invoke('fs_scan_fingerprint', { root: folder, config: pageConfig() });
    assert.deepEqual(only, { ok: true, value: { fingerprint: tree.fingerprint } });
  });

  test('rejects with error records and argument errors', async () => {
    const missing = path.join(profile.root, 'gone');
    assert.deepEqual(await app.invoke('fs_scan_tree', { root: missing, config: pageConfig() }), {
      ok: false,
      error: { error_type: 'root_not_found', message: 'No such file or directory (os error 2)' }
    });
    assert.deepEqual(
      await app.invoke('fs_scan_tree', { root: `${folder}/../notes`, config: pageConfig() }),
      {
        ok: false,
        error: { error_type: 'scan_failed', message: "path rejected: '..' components are not allowed" }
      }
    );
    assert.deepEqual(await app.invoke('fs_scan_fingerprint', { root: missing, config: pageConfig() }), {
      ok: false,
      error: 'No such file or directory (os error 2)'
    });
    assert.deepEqual(
      await app.invoke('fs_scan_tree', { root: folder, config: pageConfig({ dirBudget: -1 }) }),
      {
        ok: false,
        error: 'invalid args `config` for command `fs_scan_tree`: invalid value: integer `-1`, expected u32'
      }
    );
  });
});
