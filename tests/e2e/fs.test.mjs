// The file service on the real program: the page saves, reads, creates, probes and lists
// notes through the command bridge.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Profile, Tevra } from './lib/tevra.mjs';

describe('notes through the bridge', () => {
  const profile = new Profile();
  const folder = path.join(profile.root, 'notes');
  let app;

  before(async () => {
    fs.mkdirSync(folder);
    app = await Tevra.launch(profile);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('a saved note reads back with its time and hash', async () => {
    const note = path.join(folder, 'note.md');
    fs.writeFileSync(note, 'old text\n');
    const text = '# Grüße 🌍\n\nLine two\r\n';
    const saved = await app.invoke('fs_write_text_file', { path: note, content: text });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    assert.equal(fs.readFileSync(note, 'utf8'), text);
    assert.equal(saved.value, Math.trunc(fs.statSync(note).mtimeMs));

    const read = await app.invoke('fs_read_text_file', { path: note });
    assert.equal(read.ok, true, JSON.stringify(read));
    // The member order as the page sees it (WebDriver reorders the members it hands back).
    const keys = await app.executeAsync(
      `const [note, done] = arguments;
       window.__TEVRA_IPC__.invoke('fs_read_text_file', { path: note }).then((v) => done(Object.keys(v)));`,
      [note]
    );
    assert.deepEqual(keys, ['content', 'mtime_ms', 'stable', 'hash', 'lossy', 'replaced']);
    assert.equal(read.value.content, text);
    assert.equal(read.value.mtime_ms, saved.value);
    assert.equal(read.value.stable, true);
    assert.match(read.value.hash, /^[0-9a-f]{16}$/);
    assert.equal(read.value.lossy, false);

    const listing = await app.invoke('fs_read_dir', { path: folder });
    assert.deepEqual(
      listing.value.map((e) => e.name),
      ['note.md'],
      'no staging file is left or listed'
    );
    assert.deepEqual(fs.readdirSync(folder), ['note.md']);
  });

  test('an empty file hashes to the published value; bytes that are not UTF-8 read lossy', async () => {
    const empty = path.join(folder, 'empty.md');
    fs.writeFileSync(empty, '');
    const read = await app.invoke('fs_read_text_file', { path: empty });
    assert.equal(read.value.hash, '30406ea523c53def');
    const odd = path.join(folder, 'odd.md');
    fs.writeFileSync(odd, Buffer.from([0xff, 0xfe, 0x61]));
    const lossy = await app.invoke('fs_read_text_file', { path: odd });
    assert.equal(lossy.value.content, '\uFFFD\uFFFDa');
    assert.equal(lossy.value.lossy, true);
    // A byte order mark is part of the text the page receives.
    const marked = path.join(folder, 'marked.md');
    fs.writeFileSync(marked, '\uFEFF# Título 東京\n');
    const withMark = await app.invoke('fs_read_text_file', { path: marked });
    assert.equal(withMark.value.content, '\uFEFF# Título 東京\n');
  });

  test('creating, probing and refusing', async () => {
    const created = path.join(folder, 'sub', 'new.md');
    const climbing = `${folder}/x/../note.md`; // path.join would resolve the ".." away
    const cases = [
      ['fs_create_dir_all', { path: path.join(folder, 'sub'), root: folder }, { ok: true, value: null }],
      ['fs_file_exists', { path: created }, { ok: true, value: false }],
      ['fs_path_exists', { path: climbing }, { ok: true, value: false }],
      [
        'fs_file_exists',
        { path: climbing },
        { ok: false, error: "path rejected: '..' components are not allowed" }
      ],
      [
        'fs_create_text_file',
        { path: path.join(profile.root, 'outside.md'), content: 'x', root: folder },
        { ok: false, error: 'path escapes the tracked folder' }
      ],
      [
        'fs_write_text_file',
        { path: path.join(folder, 'note.md') },
        {
          ok: false,
          error:
            'invalid args `content` for command `fs_write_text_file`: command fs_write_text_file missing required key content'
        }
      ]
    ];
    for (const [command, args, expected] of cases) {
      assert.deepEqual(await app.invoke(command, args), expected, command);
    }
    const made = await app.invoke('fs_create_text_file', { path: created, content: 'new', root: folder });
    assert.equal(made.ok, true, JSON.stringify(made));
    assert.equal(typeof made.value, 'number');
    assert.deepEqual(await app.invoke('fs_create_text_file', { path: created, content: 'again', root: null }), {
      ok: false,
      error: 'file already exists'
    });
    assert.equal(fs.readFileSync(created, 'utf8'), 'new');
    assert.deepEqual(await app.invoke('fs_canonical_files_present', { paths: [created, path.join(folder, 'sub', 'none.md')] }), {
      ok: true,
      value: [fs.realpathSync(created) === created, false]
    });
  });
});
