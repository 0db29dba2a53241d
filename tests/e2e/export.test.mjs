// Copies and exports of a note on the real program. The save dialog answers from the preset:
// a path (the document is written there), nothing (cancelled: nothing is written and nothing
// is said) or a read-only file (the refusal is shown and the file is left as it was). The PDF
// made in the web view holds the diagram as a picture; Copy puts the note's text on the
// clipboard; the Markdown download goes through the same dialog under the note's slug, and so
// do an HTML file's stand-alone page and a YAML file's own text. A name typed without its
// extension gets the format's.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { markElement } from './lib/page.mjs';
import { PresetProfile, Tevra, waitFor } from './lib/tevra.mjs';
import { screenshot } from './lib/screens.mjs';

const NOTE = `# Harbour Plan

Some **bold** text and \`code\`.

\`\`\`mermaid
graph TD
  A[Start] --> B[Finish]
\`\`\`

- first
- second
`;

function noteFolder() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-export-'));
  fs.writeFileSync(path.join(dir, 'Harbour Plan.md'), NOTE);
  fs.mkdirSync(path.join(dir, 'out'));
  return dir;
}

class ExportProfile extends PresetProfile {
  constructor(save, open = null) {
    super({ open, save });
    fs.mkdirSync(path.join(this.root, 'home', 'Downloads'));
  }

  get env() {
    return {
      ...super.env,
      XDG_DOWNLOAD_DIR: path.join(this.root, 'home', 'Downloads')
    };
  }
}

async function openNote(app) {
  await waitFor(
    () =>
      app.execute(
        `return location.pathname.startsWith('/edit/') && !!document.querySelector('.local-markdown-read-section .note-content h1');`
      ),
    { timeoutMs: 30000, what: 'the note to open for reading' }
  );
}

async function choose(app, menu, item) {
  await app.session.clickElement(await app.session.findElement(`[data-export-menu="${menu}"] .export-menu-button`));
  await waitFor(() => app.execute(`return !!document.querySelector('[data-menu-item="${item}"]');`), {
    what: `the ${menu} menu to open`
  });
  await app.session.clickElement(await app.session.findElement(`[data-menu-item="${item}"]`));
}

const toasts = (app) =>
  app.execute(
    `return [...document.querySelectorAll('.toast-container')].map((t) => ({ type: t.dataset.type, text: t.querySelector('.toast-message')?.textContent ?? '' }));`
  );

async function waitForToast(app, text) {
  return waitFor(
    async () => {
      const shown = await toasts(app);
      return shown.find((t) => t.text.startsWith(text)) ?? null;
    },
    { timeoutMs: 60000, what: `the toast "${text}"` }
  );
}

async function waitForGeneratingToGo(app, generating) {
  await waitFor(async () => !(await toasts(app)).some((t) => t.text === generating), {
    timeoutMs: 60000,
    what: `"${generating}" to go`
  });
}

function clipboardText() {
  return execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 10000 });
}

function launchWith(save) {
  const dir = noteFolder();
  const profile = new ExportProfile(typeof save === 'function' ? save(dir) : save);
  return { dir, profile };
}

describe('exports written where the dialog says', () => {
  const { dir, profile } = launchWith((d) => path.join(d, 'out', 'export.pdf'));
  const target = path.join(dir, 'out', 'export.pdf');
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [path.join(dir, 'Harbour Plan.md')]);
    await openNote(app);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('the menus in both themes', async () => {
    for (const theme of ['light', 'dark']) {
      await app.execute(`document.documentElement.dataset.theme = arguments[0];
        document.documentElement.classList.toggle('dark', arguments[0] === 'dark'); return true;`, [theme]);
      await app.session.clickElement(await app.session.findElement('[data-export-menu="Download"] .export-menu-button'));
      await waitFor(() => app.execute(`return !!document.querySelector('[data-menu-item="PDF (.pdf)"]');`));
      await screenshot(app, `export-download-menu-${theme}`);
      await app.session.pressKeys('\uE00C');
      await waitFor(() => app.execute(`return !document.querySelector('[data-menu-item="PDF (.pdf)"]');`));
    }
  });

  test('Download > PDF writes the document with the diagram as a picture', async () => {
    await choose(app, 'Download', 'PDF (.pdf)');
    assert.deepEqual(await waitForToast(app, 'PDF downloaded'), { type: 'success', text: 'PDF downloaded' });
    const bytes = fs.readFileSync(target);
    assert.equal(bytes.subarray(0, 5).toString('latin1'), '%PDF-');
    const text = execFileSync('pdftotext', [target, '-'], { encoding: 'utf8' });
    assert.match(text, /Harbour Plan/);
    assert.match(text, /Page 1 of 1/);
    // The faces the page serves are embedded, not the reader's fallback.
    const fonts = execFileSync('pdffonts', [target], { encoding: 'utf8' });
    const embedded = fonts.split('\n').filter((line) => /^Roboto(Mono)?\s.*\byes\b/.test(line));
    assert.ok(embedded.length >= 3, fonts);
    const pictures = execFileSync('pdfimages', ['-list', target], { encoding: 'utf8' })
      .split('\n')
      .slice(2)
      .filter((line) => line.trim() !== '');
    assert.equal(pictures.length, 1, 'the diagram is drawn as one picture');
  });

  test('Download > Word writes the document', async () => {
    await choose(app, 'Download', 'Word (.docx)');
    await waitForToast(app, 'Word document downloaded');
    assert.equal(fs.readFileSync(target).subarray(0, 2).toString('latin1'), 'PK');
  });

  test('Copy > Markdown puts the note on the clipboard', async () => {
    await choose(app, 'Copy', 'Markdown');
    await waitForToast(app, 'Copied as Markdown');
    assert.equal(clipboardText(), NOTE);
  });

  test('Download > Markdown saves the note under its slug through the dialog', async () => {
    await choose(app, 'Download', 'Markdown (.md)');
    // The download writes the file only once the page has handed it over: until then it is absent.
    await waitFor(() => fs.existsSync(target) && fs.readFileSync(target, 'utf8') === NOTE, {
      timeoutMs: 30000,
      what: 'the markdown to be saved'
    });
    assert.match(profile.logText(), /the download harbour-plan-md\.md takes the preset save answer/);
  });
});

describe('a name typed without its extension', () => {
  const { dir, profile } = launchWith((d) => path.join(d, 'out', 'report'));
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [path.join(dir, 'Harbour Plan.md')]);
    await openNote(app);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('is saved with the format\'s extension added', async () => {
    for (const [item, done, file, magic] of [
      ['PDF (.pdf)', 'PDF downloaded', 'report.pdf', '%PDF-'],
      ['Word (.docx)', 'Word document downloaded', 'report.docx', 'PK']
    ]) {
      await choose(app, 'Download', item);
      assert.deepEqual(await waitForToast(app, done), { type: 'success', text: done });
      assert.equal(fs.readFileSync(path.join(dir, 'out', file)).subarray(0, magic.length).toString('latin1'), magic);
    }
    assert.deepEqual(fs.readdirSync(path.join(dir, 'out')).sort(), ['report.docx', 'report.pdf']);
  });
});

describe('a cancelled save dialog', () => {
  const { dir, profile } = launchWith(null);
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [path.join(dir, 'Harbour Plan.md')]);
    await openNote(app);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('writes nothing and says nothing', async () => {
    for (const [item, generating] of [
      ['PDF (.pdf)', 'Generating PDF...'],
      ['Word (.docx)', 'Generating Word document...']
    ]) {
      await choose(app, 'Download', item);
      await waitForToast(app, generating);
      await waitForGeneratingToGo(app, generating);
      assert.deepEqual(await toasts(app), []);
    }
    await choose(app, 'Download', 'Markdown (.md)');
    await waitFor(() => /the download harbour-plan-md\.md takes the preset save answer/.test(profile.logText()), {
      timeoutMs: 30000,
      what: 'the markdown download to be decided'
    });
    assert.deepEqual(fs.readdirSync(path.join(profile.root, 'home', 'Downloads')), []);
    assert.deepEqual(fs.readdirSync(path.join(dir, 'out')), []);
  });
});

describe('a read-only target', () => {
  const { dir, profile } = launchWith((d) => path.join(d, 'locked', 'export.pdf'));
  const locked = path.join(dir, 'locked');
  const target = path.join(locked, 'export.pdf');
  let app;

  before(async () => {
    fs.mkdirSync(locked);
    fs.writeFileSync(target, 'the earlier export');
    fs.chmodSync(target, 0o444);
    fs.chmodSync(locked, 0o555);
    app = await Tevra.launch(profile, [path.join(dir, 'Harbour Plan.md')]);
    await openNote(app);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.chmodSync(locked, 0o755);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('shows the refusal and leaves the file there unchanged', async () => {
    for (const [item, kind] of [
      ['PDF (.pdf)', 'PDF'],
      ['Word (.docx)', 'Word document']
    ]) {
      await choose(app, 'Download', item);
      const toast = await waitForToast(app, `Could not save the ${kind}: `);
      assert.equal(toast.type, 'error');
      assert.match(toast.text, /Permission denied \(os error 13\)$/);
      assert.equal(fs.readFileSync(target, 'utf8'), 'the earlier export');
      assert.deepEqual(fs.readdirSync(locked), ['export.pdf']);
    }
    await screenshot(app, 'export-refused');
  });
});

const element = (app, script, what, args = []) => markElement(app, script, what, args, 30000);

const buttonNamed = (app, text) =>
  element(
    app,
    `return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0] && !b.disabled);`,
    `the button "${text}"`,
    [text]
  );

describe('the downloads of an HTML and a YAML file', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-export-files-'));
  const page = '<!doctype html><html><head><title>Board</title></head><body><h1>Board</h1></body></html>';
  const data = '# plan\nitems:\n  - a\n  - b\n';
  fs.writeFileSync(path.join(dir, 'Board.html'), page);
  fs.writeFileSync(path.join(dir, 'plan.yaml'), data);
  const target = path.join(os.tmpdir(), `tevra-export-download-${process.pid}`);
  const profile = new ExportProfile(target, dir);
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [path.join(dir, 'Board.html')]);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
    fs.rmSync(target, { force: true });
  });

  test('Download HTML saves the page on its own, with the icon inside it', async () => {
    await app.session.clickElement(await buttonNamed(app, 'Download HTML'));
    const saved = await waitFor(() => (fs.existsSync(target) ? fs.readFileSync(target, 'utf8') : null), {
      timeoutMs: 30000,
      what: 'the HTML to be saved'
    });
    assert.match(saved, /<h1>Board<\/h1>/);
    assert.match(saved, /<link rel="icon" type="image\/svg\+xml" href="data:image\/svg\+xml/);
    assert.match(profile.logText(), /the download board-html\.html takes the preset save answer/);
    fs.rmSync(target);
  });

  test("Download YAML saves the file's own text under its name", async () => {
    await app.session.clickElement(await buttonNamed(app, 'Open folder'));
    await app.session.clickElement(
      await element(app, `return document.querySelector('[role=tree] [aria-label^="Expand "]');`, 'the folder row')
    );
    await app.session.clickElement(
      await element(app, `return document.querySelector('[role=tree] [aria-label="Open plan.yaml"]');`, 'the YAML row')
    );
    await app.session.clickElement(await buttonNamed(app, 'Download YAML'));
    await waitFor(() => fs.existsSync(target) && fs.readFileSync(target, 'utf8') === data, {
      timeoutMs: 30000,
      what: 'the YAML to be saved'
    });
    assert.match(profile.logText(), /the download plan\.yaml takes the preset save answer/);
    assert.equal(fs.readFileSync(path.join(dir, 'plan.yaml'), 'utf8'), data);
  });
});
