// Nothing lost at the edges, on the real program: a note another program writes while the page
// saves keeps that program's text, and the typed text stays in the editor with both notices; a
// note that is not UTF-8 (Latin-1, UTF-16) keeps its bytes whatever is typed, and converting it
// keeps them as a version first; an HTML file reaches no picture the page was granted elsewhere;
// a FIFO or a folder named to open gets a notice and is never opened; a file whose name is not
// UTF-8 opens, renames and trashes itself and never its neighbour.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { switchToEditing, typeAfter } from './lib/editing.mjs';
import { markElement, recordedToasts, recordToasts } from './lib/page.mjs';
import { encodePng } from './lib/png.mjs';
import { screenshotThemes } from './lib/screens.mjs';
import { binary, Profile, repoRoot, Tevra, waitFor } from './lib/tevra.mjs';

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

/** A second start naming `file`: the running program opens it. */
function secondStart(profile, file) {
  const run = spawnSync(binary, [file], { cwd: profile.root, env: profile.env, timeout: 20000 });
  assert.equal(run.status, 0, String(run.stderr));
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
        { timeoutMs: 25000, what: 'both notices' }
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

const CONTROL = '\uE009';
const NOT_UTF8 = 'This note is not UTF-8 text; editing it would change bytes you cannot see';

/** The snapshots the page keeps of its notes, with their bytes as plain lists. */
const snapshots = (app) =>
  app.executeAsync(
    `const done = arguments[0];
     const open = indexedDB.open('tevra-local-files');
     open.onsuccess = () => {
       const all = open.result.transaction('file-snapshots').objectStore('file-snapshots').getAll();
       all.onsuccess = () => {
         done(all.result.map((s) => ({ source: s.source, content: s.content,
           bytes: s.bytes ? Array.from(s.bytes) : null })));
         open.result.close();
       };
     };`
  );

describe('notes that are not UTF-8', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-not-utf8-'));
  const latin1 = path.join(dir, 'latin1.md');
  const utf16 = path.join(dir, 'utf16.md');
  const latin1Bytes = Buffer.from('# Caf\xe9\r\n\r\nCr\xe8me br\xfbl\xe9e, na\xefve.\r\n', 'latin1');
  const utf16Bytes = Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('# Notes\n\nLine one \u00e9\nLine two\n', 'utf16le')]);
  fs.writeFileSync(latin1, latin1Bytes);
  fs.writeFileSync(utf16, utf16Bytes);
  const profile = new Profile();
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [latin1]);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('open read-only with the notice; typing, clicking and saving leave their bytes alone', async () => {
    for (const [file, name, before] of [
      [latin1, 'latin1.md', sha(latin1)],
      [utf16, 'utf16.md', sha(utf16)]
    ]) {
      if (file === utf16) secondStart(profile, file);
      await openedNote(app, name);
      await waitFor(
        () => app.execute(`return document.querySelector('[data-not-utf8-notice]')?.textContent ?? '';`),
        { what: `the notice on ${name}` }
      ).then((text) => assert.match(text, new RegExp(NOT_UTF8)));
      // The edit switch is off; clicks and keys on the note reach no editor.
      assert.equal(await app.execute(`return document.querySelector('[data-edit-mode-toggle]').disabled;`), true);
      await app.execute(`document.querySelector('[data-edit-mode-toggle]').click();`);
      const body = await app.session.findElement('.local-markdown-read-section');
      await app.session.clickElement(body);
      await app.session.pressKeys(...'typed over it');
      await app.session.pressChord([CONTROL, 's']);
      await new Promise((r) => setTimeout(r, 2500));
      const state = await pageState(app);
      assert.equal(state.editorText, null, `${name}: no editor`);
      assert.ok(!state.title.startsWith('• '), `${name}: nothing unsaved`);
      assert.equal(sha(file), before, `${name}: its bytes`);
    }
  });

  test('"Convert to UTF-8" keeps the bytes as a version, then writes the note as UTF-8', async () => {
    secondStart(profile, latin1);
    await openedNote(app, 'latin1.md');
    await app.execute(`document.querySelector('[data-convert-to-utf8]').click();`);
    await waitFor(() => fs.readFileSync(latin1).equals(latin1Bytes) ? null : true, { what: 'the conversion' });
    assert.equal(fs.readFileSync(latin1, 'utf8'), '# Café\r\n\r\nCrème brûlée, naïve.\r\n');
    const kept = (await snapshots(app)).filter((s) => s.source === 'before-conversion');
    assert.equal(kept.length, 1);
    assert.deepEqual(kept[0].bytes, [...latin1Bytes]);
    // Now a UTF-8 note: the notice goes and the note can be edited.
    await waitFor(() => app.execute(`return !document.querySelector('[data-not-utf8-notice]');`), {
      what: 'the notice to go'
    });
    await switchToEditing(app);
    await typeAfter(app, 'naïve.', ' Sweet.');
    await waitFor(() => /naïve\. Sweet\.\r\n/.test(fs.readFileSync(latin1, 'utf8')), { what: 'the save' });
  });
});

describe('an HTML file asking for a picture the page was granted elsewhere', () => {
  const profile = new Profile();
  const docs = path.join(profile.root, 'docs');
  const elsewhere = path.join(profile.root, 'elsewhere');
  const file = path.join(docs, 'report.html');
  const picture = path.join(elsewhere, 'private.png');
  let app;

  before(async () => {
    fs.mkdirSync(docs);
    fs.mkdirSync(elsewhere);
    fs.writeFileSync(picture, encodePng(8, 8, [200, 30, 30]));
    fs.writeFileSync(file, '<!doctype html><html><body><p id="ready">ready</p></body></html>');
    app = await Tevra.launch(profile, [file]);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('is refused, with or without the version, while the page itself still loads it', async () => {
    const granted = await app.invoke('fs_resolve_image_asset', { path: picture, roots: [elsewhere] });
    assert.equal(granted.ok, true, JSON.stringify(granted));
    const urls = [
      `asset://localhost/${encodeURIComponent(granted.value.path)}`,
      `asset://localhost/${encodeURIComponent(granted.value.path)}?v=${granted.value.version}`
    ];
    const load = `const done = arguments[arguments.length - 1];
       const img = new Image();
       img.onload = () => done('loaded');
       img.onerror = () => done('refused');
       img.src = arguments[0];`;
    for (const url of urls) assert.equal(await app.executeAsync(load, [url]), 'loaded', `the page: ${url}`);

    const frame = await waitFor(() => app.execute('return document.querySelector(".html-viewer-frame");'), {
      timeoutMs: 30000,
      what: 'the HTML viewer'
    });
    await app.session.call('POST', '/frame', { id: frame });
    try {
      await waitFor(() => app.execute(`return document.getElementById('ready')?.textContent === 'ready';`), {
        what: 'the document'
      });
      for (const url of urls) assert.equal(await app.executeAsync(load, [url]), 'refused', `the frame: ${url}`);
    } finally {
      await app.session.call('POST', '/frame', { id: null });
    }
  });
});

describe('a path named to open that is no regular file', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-not-a-note-'));
  const fifo = path.join(dir, 'pipe.md');
  const note = path.join(dir, 'beside.md');
  fs.writeFileSync(note, '# Beside\n');
  const profile = new Profile();
  let app;

  before(async () => {
    assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
    // Nobody writes the FIFO: a program that opened it would hang here.
    app = await Tevra.launch(profile, [fifo, note]);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('is named in a notice, never opened, and the note beside it opens', async () => {
    await waitFor(async () => (await toasts(app)).includes(`Not a note: ${fifo}`), {
      timeoutMs: 15000,
      what: 'the notice for the FIFO'
    });
    await openedNote(app, 'beside.md');
    // A second start naming a folder gets the same notice from the running program.
    secondStart(profile, dir);
    await waitFor(async () => (await toasts(app)).includes(`Not a note: ${dir}`), {
      timeoutMs: 15000,
      what: 'the notice for the folder'
    });
  });
});

describe('a file whose name is not UTF-8 beside the name U+FFFD would make of it', () => {
  const profile = new (class extends Profile {
    get env() {
      return { ...super.env, TEVRA_DIALOG_PRESET: JSON.stringify({ open: folder, save: null, message: true }) };
    }
  })();
  const folder = path.join(profile.root, 'home', 'odd');
  // Node takes a path of bytes as a Buffer: the Latin-1 names are written byte for byte.
  const bytes = (...parts) => Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p) : Buffer.from(p))));
  const latin = bytes(folder, '/caf', [0xe9], '.md');
  const toTrash = bytes(folder, '/old', [0xe9], '.md');
  const neighbour = path.join(folder, 'caf\uFFFD.md');
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'a.md'), '# A\n\nThe first note.\n');
  fs.writeFileSync(latin, '# Latin\n\nThe text under a Latin-1 name.\n');
  fs.writeFileSync(toTrash, '# Old\n\nAn old note.\n');
  fs.writeFileSync(neighbour, '# Neighbour\n\nThe text under a UTF-8 name.\n');
  const neighbourHash = sha(neighbour);
  let app;

  before(async () => {
    app = await Tevra.launch(profile);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  // By its label as text: a selector would read the backslash in "caf\xE9.md" as an escape.
  const rowOf = (label) =>
    `[...document.querySelectorAll('[role=tree] [aria-label]')].find((e) => e.getAttribute('aria-label') === ${JSON.stringify(`Open ${label}`)})`;
  const noteText = () => app.execute(`return document.querySelector('[data-editor-area]')?.innerText ?? '';`);
  const showing = (text) => waitFor(async () => (await noteText()).includes(text), { timeoutMs: 20000, what: `"${text}" shown` });
  const button = (text) =>
    markElement(
      app,
      `return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0] && !b.disabled);`,
      `the button "${text}"`,
      [text]
    );

  test('its row opens it, renames it to a valid name and trashes it, never the neighbour', async () => {
    await app.session.clickElement(await button('Open folder'));
    await waitFor(() => app.execute('return !!document.querySelector("[data-folder-id]");'), { timeoutMs: 30000, what: 'the folder row' });
    await waitFor(
      async () => {
        if (await app.execute(`return !!${rowOf('caf\\xE9.md')};`)) return true;
        await app.execute(
          `const row = document.querySelector('[data-folder-id]'); if (row.getAttribute('aria-expanded') !== 'true') row.click();`
        );
        return false;
      },
      { timeoutMs: 30000, intervalMs: 1000, what: 'the odd row' }
    );
    const row = await app.execute(
      `const row = ${rowOf('caf\\xE9.md')}; return { mark: !!row.querySelector('[data-odd-name]'), tip: row.title };`
    );
    assert.ok(row.mark, 'the row is marked');
    assert.match(row.tip, /not valid UTF-8/);

    await app.session.clickElement(await markElement(app, `return ${rowOf('caf\\xE9.md')};`, 'the odd row'));
    await showing('The text under a Latin-1 name.');
    await screenshotThemes(app, 'odd-name-row');
    await app.session.clickElement(await markElement(app, `return ${rowOf('caf\uFFFD.md')};`, 'the neighbour row'));
    await showing('The text under a UTF-8 name.');

    // Rename offers the name the bytes meant in Windows-1252.
    await app.execute(`${rowOf('caf\\xE9.md')}.focus();`);
    await app.session.pressKeys('\uE032'); // F2
    const offered = await waitFor(
      () => app.execute(`return document.querySelector('[role=dialog] input')?.value ?? null;`),
      { what: 'the rename dialog' }
    );
    assert.equal(offered, 'café.md');
    await app.session.pressKeys('\uE007'); // Enter
    await waitFor(() => !fs.existsSync(latin) && fs.existsSync(path.join(folder, 'café.md')), {
      timeoutMs: 15000,
      what: 'the Latin-1 file renamed on disk'
    });
    assert.equal(fs.readFileSync(path.join(folder, 'café.md'), 'utf8'), '# Latin\n\nThe text under a Latin-1 name.\n');
    assert.equal(sha(neighbour), neighbourHash);
    await waitFor(() => app.execute(`return !!${rowOf('café.md')} && !${rowOf('caf\\xE9.md')};`), { what: 'the renamed row' });
    await app.session.clickElement(await markElement(app, `return ${rowOf('café.md')};`, 'the renamed row'));
    await showing('The text under a Latin-1 name.');

    // Delete moves the other odd file to the Trash, under its own bytes.
    await app.execute(`${rowOf('old\\xE9.md')}.focus();`);
    await recordToasts(app);
    await app.session.pressKeys('\uE017'); // Delete
    await waitFor(() => !fs.existsSync(toTrash), { timeoutMs: 15000, what: 'the odd file trashed' });
    assert.ok(fs.existsSync(bytes(profile.root, '/data/Trash/files/old', [0xe9], '.md')), 'it lies in the Trash');
    await waitFor(async () => (await recordedToasts(app)).includes('Moved "old\\xE9.md" to the Trash'), {
      what: 'the notice naming it readably'
    });
    assert.equal(sha(neighbour), neighbourHash);
    await app.session.clickElement(await markElement(app, `return ${rowOf('caf\uFFFD.md')};`, 'the neighbour row'));
    await showing('The text under a UTF-8 name.');
  });
});
