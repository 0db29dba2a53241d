// Nothing lost at the edges, on the real program: a note another program writes while the page
// saves keeps that program's text, and the typed text stays in the editor with both notices.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { switchToEditing, typeAfter } from './lib/editing.mjs';
import { Profile, repoRoot, Tevra, waitFor } from './lib/tevra.mjs';

const REFUSED = [
  'This file changed externally, but your unsaved text is still open. Select the text and copy it before reloading.',
  'File updated externally'
];

const sha = (file) => createHash('sha256').update(fs.readFileSync(file)).digest('hex');

const pageState = (app) =>
  app.execute(`return {
    path: location.pathname,
    title: document.title,
    reading: !!document.querySelector('.local-markdown-read-section .note-content'),
    editorText: document.querySelector('.tipex-editor-section:not([hidden]) .ProseMirror')?.textContent ?? null
  };`);

async function openedNote(app, name) {
  return waitFor(
    async () => {
      const state = await pageState(app);
      return state.path.startsWith('/edit/') && state.title.includes(name) ? state : null;
    },
    { timeoutMs: 20000, what: `${name} to open` }
  );
}

const toasts = (app) =>
  app.execute(
    'let s; window.__tevraAutomation.toastStore.subscribe((v) => (s = v))(); return s.toasts.map((t) => t.message);'
  );

/** Another program that writes `text` over `file` the moment something reads the file. */
async function writerOnRead(file, text) {
  const helper = path.join(repoRoot, 'build', 'tevra_write_on_read');
  const child = spawn(helper, [file, text, '20'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  child.stdout.on('data', (chunk) => (output += chunk));
  await waitFor(() => output.includes('ready'), { what: 'the writer to watch' });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return {
    wrote: () => output.includes('wrote'),
    stop: async () => {
      if (child.exitCode === null) child.kill();
      await exited;
    }
  };
}

describe('a note another program writes while the page saves', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-nothing-lost-'));
  const note = path.join(dir, 'synced.md');
  fs.writeFileSync(note, '# Synced\n\nThe first line.\n');
  const profile = new Profile();
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [note]);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('keeps the outside text on disk, shows both notices and keeps the typed text', async () => {
    await openedNote(app, 'synced.md');
    await switchToEditing(app);
    const outside = '# Synced\n\nWritten by the sync tool.\n';
    // The writer acts as the autosave begins: at its staging file, or its read of the note.
    await typeAfter(app, 'The first line.', ' Typed here.');
    const writer = await writerOnRead(note, outside);
    try {
      await waitFor(writer.wrote, { timeoutMs: 15000, what: 'the outside write' });
      const shown = await waitFor(
        async () => {
          const messages = await toasts(app);
          return REFUSED.every((m) => messages.includes(m)) ? messages : null;
        },
        { timeoutMs: 10000, what: 'both notices' }
      );
      assert.ok(shown);
      // Well past another autosave: the outside text stays, the typed text too.
      await new Promise((r) => setTimeout(r, 2500));
      assert.equal(fs.readFileSync(note, 'utf8'), outside);
      const state = await pageState(app);
      assert.match(state.editorText, /The first line\. Typed here\./);
      assert.ok(state.title.startsWith('• '), 'the note is still marked unsaved');
    } finally {
      await writer.stop();
    }
  });
});

export { sha };
