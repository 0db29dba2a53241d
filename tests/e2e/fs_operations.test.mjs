// File operations from the page through the real bridge: renaming and trashing a note (into
// the profile's own Trash), reading an image's bytes, and exporting a document as raw bytes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Profile, Tevra } from './lib/tevra.mjs';

describe('file operations from the page', () => {
  const profile = new Profile();
  const notes = path.join(profile.root, 'notes');
  const trash = path.join(profile.root, 'data', 'Trash');
  let app;

  before(async () => {
    fs.mkdirSync(path.join(notes, 'Plan.assets'), { recursive: true });
    fs.writeFileSync(path.join(notes, 'Plan.md'), '# Plan\n');
    fs.writeFileSync(path.join(notes, 'Other.md'), '# Other\n');
    fs.writeFileSync(path.join(notes, 'Plan.assets', 'chart.png'), Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 255]));
    app = await Tevra.launch(profile);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('renames a note without replacing another', async () => {
    const from = path.join(notes, 'Plan.md');
    const to = path.join(notes, 'Roadmap.md');
    assert.deepEqual(await app.invoke('fs_rename_file', { from, to: path.join(notes, 'Other.md') }), {
      ok: false,
      error: 'file already exists'
    });
    const renamed = await app.invoke('fs_rename_file', { from, to });
    assert.equal(renamed.ok, true, JSON.stringify(renamed));
    assert.equal(typeof renamed.value, 'number');
    assert.equal(Math.trunc(renamed.value), Math.trunc(fs.statSync(to).mtimeMs));
    assert.equal(fs.readFileSync(to, 'utf8'), '# Plan\n');
    assert.equal(fs.existsSync(from), false);
    assert.equal(fs.readFileSync(path.join(notes, 'Other.md'), 'utf8'), '# Other\n');
  });

  test('trashes a note into the Trash, restorable from its info file', async () => {
    const note = path.join(notes, 'Other.md');
    assert.deepEqual(await app.invoke('fs_trash_file', { path: notes }), {
      ok: false,
      error: 'trash rejected: only regular files may be moved to the Trash'
    });
    assert.deepEqual(await app.invoke('fs_trash_file', { path: note }), { ok: true, value: null });
    assert.equal(fs.existsSync(note), false);
    assert.equal(fs.readFileSync(path.join(trash, 'files', 'Other.md'), 'utf8'), '# Other\n');
    const info = fs.readFileSync(path.join(trash, 'info', 'Other.md.trashinfo'), 'utf8');
    const recorded = decodeURIComponent(/^Path=(.*)$/m.exec(info)[1]);
    assert.equal(recorded, note);
  });

  test('reads an image as bytes within its limit', async () => {
    const image = path.join(notes, 'Plan.assets', 'chart.png');
    assert.deepEqual(await app.invoke('fs_read_binary_file', { path: image, roots: [notes], maxBytes: 6 }), {
      ok: true,
      value: [0x89, 0x50, 0x4e, 0x47, 0, 255]
    });
    assert.deepEqual(await app.invoke('fs_read_binary_file', { path: image, roots: [notes], maxBytes: 5 }), {
      ok: false,
      error: 'image exceeds the maximum size: 5 bytes'
    });
    assert.deepEqual(
      await app.invoke('fs_read_binary_file', { path: image, roots: [path.join(profile.root, 'data')], maxBytes: 6 }),
      { ok: false, error: 'path escapes the allowed image directories' }
    );
  });

  test('exports a document sent as raw bytes', async () => {
    const target = path.join(profile.root, 'Résumé 1.pdf');
    const outcome = await app.executeAsync(
      `const [target, done] = arguments;
       const bytes = new Uint8Array(3 * 1024 * 1024);
       for (let i = 0; i < bytes.length; i++) bytes[i] = i % 251;
       window.__TEVRA_IPC__
         .invoke('fs_write_export_file', bytes, { headers: { 'Tevra-Path': encodeURIComponent(target) } })
         .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
      [target]
    );
    assert.deepEqual(outcome, { ok: true, value: null });
    const written = fs.readFileSync(target);
    assert.equal(written.length, 3 * 1024 * 1024);
    assert.ok(written.every((byte, i) => byte === i % 251));
    assert.deepEqual(fs.readdirSync(profile.root).filter((name) => name.endsWith('.tvexport')), []);
  });
});
