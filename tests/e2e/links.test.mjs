// Links of a note on the real program: a web address goes to the system's handler (a recording
// stand-in for xdg-open), refused schemes say so and open nothing, a relative link opens the
// other note, a link to a note that does not exist names it. Screenshots, in both themes, land
// in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { switchToEditing, typeAfter } from './lib/editing.mjs';
import { painted, settledElement } from './lib/page.mjs';
import { decodePng, distinctColours } from './lib/png.mjs';
import { Profile, repoRoot, Tevra, waitFor } from './lib/tevra.mjs';

const artifacts = path.join(repoRoot, 'tests', 'e2e', 'artifacts');
const CONTROL = '\uE009';
const ENTER = '\uE007';

const START = `# Start

Read [the other note](sub/other.md) or [the web page](https://tevra.app/links?a=1).

Refused: [an ftp file](ftp://example.com/x.md). Missing: [[Nowhere]].
`;

// A profile whose runs find a recording xdg-open first on PATH and pick the notes folder.
class LinksProfile extends Profile {
  constructor() {
    super();
    this.notes = path.join(this.root, 'home', 'notes');
    this.bin = path.join(this.root, 'bin');
    this.record = path.join(this.root, 'opened.txt');
    fs.mkdirSync(path.join(this.notes, 'sub'), { recursive: true });
    fs.mkdirSync(this.bin);
    fs.writeFileSync(path.join(this.bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${this.record}'\n`, {
      mode: 0o755
    });
  }

  get env() {
    return {
      ...super.env,
      PATH: `${this.bin}:${process.env.PATH}`,
      TEVRA_DIALOG_PRESET: JSON.stringify({
        open: this.notes,
        save: null,
        message: true
      })
    };
  }

  write(relative, text) {
    fs.writeFileSync(path.join(this.notes, relative), text);
  }

  opened() {
    return fs.existsSync(this.record) ? fs.readFileSync(this.record, 'utf8').split('\n').filter(Boolean) : [];
  }
}

export async function screenshot(app, name) {
  await painted(app);
  const png = await app.session.screenshot();
  fs.mkdirSync(artifacts, { recursive: true });
  fs.writeFileSync(path.join(artifacts, `${name}.png`), png);
  assert.ok(distinctColours(decodePng(png)) > 2, `the screenshot ${name} holds a single colour`);
}

const toasts = (app) =>
  app.execute(`return [...document.querySelectorAll('.toast-container .toast-message')].map((t) => t.textContent);`);

export async function waitForToast(app, text) {
  await waitFor(async () => (await toasts(app)).includes(text), {
    timeoutMs: 15000,
    what: `the toast "${text}"`
  });
}

async function dismissToasts(app) {
  await app.execute(`document.querySelectorAll('.toast-dismiss').forEach((b) => b.click());`);
  await waitFor(async () => (await toasts(app)).length === 0, {
    what: 'the toasts to go'
  });
}

/** Opens the folder through the dialog preset and the note `name` from the tree, for reading. */
export async function openFromTree(app, name, heading) {
  await waitFor(
    () =>
      app.execute(
        `if (document.querySelector('[data-folder-id]')) return true;
         const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Open folder');
         b?.click(); return false;`
      ),
    { timeoutMs: 30000, what: 'the folder row' }
  );
  await waitFor(
    () =>
      app.execute(
        `const row = document.querySelector('[role=tree] [aria-label="Open ' + arguments[0] + '"]');
         if (row) { row.click(); return true; }
         const folder = document.querySelector('[data-folder-id]');
         if (folder && folder.getAttribute('aria-expanded') !== 'true') folder.click();
         return false;`,
        [name]
      ),
    { timeoutMs: 30000, what: `the row of ${name}` }
  );
  await waitForHeading(app, heading);
}

export async function waitForHeading(app, heading) {
  await waitFor(
    () =>
      app.execute(
        `return document.querySelector('.local-markdown-read-section .note-content h1')?.textContent === arguments[0];`,
        [heading]
      ),
    { timeoutMs: 20000, what: `the note "${heading}" in the reading view` }
  );
}

/** Clicks the link of the reading view whose text is `text`, as the user does. */
async function clickLink(app, text) {
  const id = await app.execute(
    `const link = [...document.querySelectorAll('.local-markdown-read-section a, .local-markdown-read-section [data-type="wikiLink"]')]
       .find((a) => a.textContent === arguments[0]);
     if (!link) return null;
     link.id = 'link-under-test';
     link.scrollIntoView({ block: 'center' });
     return link.id;`,
    [text]
  );
  assert.ok(id, `a link "${text}" in the reading view`);
  await app.session.clickElement(await app.session.findElement('#link-under-test'));
  await app.execute(`document.getElementById('link-under-test')?.removeAttribute('id');`);
}

describe('link clicks', () => {
  const profile = new LinksProfile();
  profile.write('start.md', START);
  profile.write('sub/other.md', '# Other\n\nThe other note.\n');
  let app;

  before(async () => {
    app = await Tevra.launch(profile);
    await openFromTree(app, 'start.md', 'Start');
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('a web address goes to the system handler and the page stays', async () => {
    const page = await app.execute('return location.href;');
    await clickLink(app, 'the web page');
    await waitFor(() => profile.opened().includes('https://tevra.app/links?a=1'), { what: 'xdg-open to run' });
    assert.equal(await app.execute('return location.href;'), page);
  });

  test('refused schemes say so and open nothing', async () => {
    await clickLink(app, 'an ftp file');
    await waitForToast(app, "This link can't be opened.");
    await dismissToasts(app);
    // The renderer never makes a script address a link; one put there anyway is refused too.
    await app.execute(
      `const a = document.createElement('a');
       a.href = 'javascript:document.title = "ran"';
       a.textContent = 'script link';
       document.querySelector('.local-markdown-read-section .note-content p').append(' ', a);`
    );
    await clickLink(app, 'script link');
    await waitForToast(app, "This link can't be opened.");
    assert.notEqual(await app.execute('return document.title;'), 'ran');
    assert.deepEqual(profile.opened(), ['https://tevra.app/links?a=1']);
    await dismissToasts(app);
  });

  test('a wiki link to an unknown note names it', async () => {
    await clickLink(app, 'Nowhere');
    await waitForToast(app, 'Note not found: Nowhere');
    await dismissToasts(app);
  });

  test('a relative link opens the other note', async () => {
    await clickLink(app, 'the other note');
    await waitForHeading(app, 'Other');
    assert.match(await app.execute('return location.pathname;'), /^\/edit\//);
  });

  test('the link dialog links the selected word to a file of the folder', async () => {
    await switchToEditing(app);
    await selectText(app, 'other');
    // The toolbar is laid into the editor a moment after it turns editable, as a user sees it.
    await waitFor(() => app.execute(`return document.querySelector('.custom-link-btn')?.disabled === false;`), {
      what: 'the link button'
    });
    await app.session.clickElement(await app.session.findElement('.custom-link-btn'));
    await waitFor(() => app.execute(`return !!document.querySelector('dialog.link-modal[open]');`), {
      what: 'the link dialog'
    });
    await clickButton(app, 'dialog.link-modal [role=tab]', 'File');
    await waitFor(
      () => app.execute(`return document.querySelectorAll('dialog.link-modal [role=option]').length === 1;`),
      { what: 'the other file of the folder' }
    );
    await app.execute(`document.querySelector('dialog.link-modal [role=option]').click();`);
    await screenshot(app, 'links-dialog-light');
    await clickButton(app, 'dialog.link-modal button', 'Insert');
    const other = path.join(profile.notes, 'sub/other.md');
    await waitFor(() => fs.readFileSync(other, 'utf8').includes('../start.md'), {
      timeoutMs: 15000,
      what: 'the link written to disk'
    });
    assert.equal(fs.readFileSync(other, 'utf8'), '# Other\n\nThe [other](../start.md) note.\n');
  });

  test('"[[" and a chosen file write a wiki link', async () => {
    await typeAfter(app, 'note.', ' [[sta');
    await waitFor(
      () =>
        app.execute(
          `return [...document.querySelectorAll('[data-suggestions=wiki] [role=option]')].map((o) => o.textContent.trim()).join('|') === 'start';`
        ),
      { what: 'the suggestion "start"' }
    );
    await screenshot(app, 'links-wiki-popup-light');
    await app.session.sendKeys(await app.session.findElement('.ProseMirror'), ENTER);
    const other = path.join(profile.notes, 'sub/other.md');
    await waitFor(() => fs.readFileSync(other, 'utf8').includes('[[start]]'), {
      timeoutMs: 15000,
      what: 'the wiki link written to disk'
    });
    assert.equal(fs.readFileSync(other, 'utf8'), '# Other\n\nThe [other](../start.md) note. [[start]]\n');
    await typeAfter(app, 'note.', ' /data');
    await waitFor(() => app.execute(`return document.querySelectorAll('[data-suggestions=data] [role=option]').length === 4;`), {
      what: 'the data-block choices'
    });
    await screenshot(app, 'links-data-popup-light');
    await app.session.sendKeys(await app.session.findElement('.ProseMirror'), '\uE00C');
    await waitFor(() => app.execute(`return !document.querySelector('[data-suggestions]');`), { what: 'the popup to close' });
  });
});

/** Selects the first occurrence of `text` in the editor. */
async function selectText(app, text) {
  await app.execute(
    `const editor = document.querySelector('.ProseMirror');
     const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
     let node;
     while ((node = walker.nextNode()) && !node.data.includes(arguments[0]));
     editor.focus();
     const range = document.createRange();
     const at = node.data.indexOf(arguments[0]);
     range.setStart(node, at);
     range.setEnd(node, at + arguments[0].length);
     getSelection().removeAllRanges();
     getSelection().addRange(range);`,
    [text]
  );
  // The toolbar's buttons act on the editor's own selection, which follows the page's a moment
  // later: a button pressed before would find nothing selected.
  await waitFor(
    () =>
      app.execute(
        `const { state } = document.querySelector('.ProseMirror').editor;
         const { from, to } = state.selection;
         return getSelection().toString() === arguments[0] && state.doc.textBetween(from, to) === arguments[0];`,
        [text]
      ),
    { what: 'the selection' }
  );
}

async function clickButton(app, selector, label) {
  const clicked = await app.execute(
    `const b = [...document.querySelectorAll(arguments[0])].find((b) => b.textContent.trim() === arguments[1]);
     b?.click(); return !!b;`,
    [selector, label]
  );
  assert.ok(clicked, `a button "${label}"`);
}

// The block source dialog on a preserved block: one comment changes and no other byte of the
// note; blank text cannot be saved and writes nothing.
describe('block source dialog', () => {
  const profile = new Profile();
  const dir = path.join(profile.root, 'home', 'blocks');
  const note = path.join(dir, 'blocks.md');
  const TEXT = '# Blocks\r\n\r\nBefore the block.\r\n\r\n<!-- status: draft -->\r\n\r\nAfter  the block.\r\n';
  let app;

  before(async () => {
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(note, TEXT);
    app = await Tevra.launch(profile, [note]);
    await waitForHeading(app, 'Blocks');
    await switchToEditing(app);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  const openSourceDialog = async () => {
    await waitFor(() => app.execute(`return !!document.querySelector('.durable-block-edit-btn');`), {
      what: 'the "Edit source" button'
    });
    await app.session.clickElement(await settledElement(app, '.durable-block-edit-btn', 'the "Edit source" button'));
    try {
      await waitFor(
        () =>
          app.execute(
            `return document.activeElement === document.querySelector('dialog.edit-source-modal[open] textarea');`
          ),
        { what: 'the block source dialog with its text focused' }
      );
    } catch (error) {
      // Should the dialog still not open, say what the page showed.
      const state = await app.execute(
        `const a = document.activeElement;
         return JSON.stringify({
           dialog: !!document.querySelector('dialog.edit-source-modal'),
           open: !!document.querySelector('dialog.edit-source-modal[open]'),
           buttons: document.querySelectorAll('.durable-block-edit-btn').length,
           focused: a ? a.tagName + '.' + a.className : null,
           windowFocused: document.hasFocus()
         });`
      );
      throw new Error(`${error.message}; the page: ${state}`);
    }
  };

  const setSource = (text) =>
    app.execute(
      `const area = document.querySelector('dialog.edit-source-modal textarea');
       area.value = arguments[0];
       area.dispatchEvent(new Event('input', { bubbles: true }));`,
      [text]
    );

  test('blank source cannot be saved and writes nothing', async () => {
    await openSourceDialog();
    assert.equal(
      await app.execute(`return document.querySelector('dialog.edit-source-modal textarea').value;`),
      '<!-- status: draft -->'
    );
    await screenshot(app, 'links-block-source-light');
    await setSource('  \n');
    assert.equal(
      await app.execute(
        `return [...document.querySelectorAll('dialog.edit-source-modal button')].find((b) => b.textContent.trim() === 'Save').disabled;`
      ),
      true
    );
    await app.session.pressChord([CONTROL, ENTER]);
    assert.equal(await app.execute(`return !!document.querySelector('dialog.edit-source-modal');`), true);
    await clickButton(app, 'dialog.edit-source-modal button', 'Cancel');
    await waitFor(() => app.execute(`return !document.querySelector('dialog.edit-source-modal');`), {
      what: 'the dialog to close'
    });
    assert.equal(fs.readFileSync(note, 'utf8'), TEXT);
  });

  test('a changed comment is saved and no other byte changes', async () => {
    await openSourceDialog();
    await setSource('<!-- status: done -->');
    await app.session.pressChord([CONTROL, ENTER]);
    const expected = TEXT.replace('draft', 'done');
    await waitFor(() => fs.readFileSync(note, 'utf8') === expected, {
      timeoutMs: 15000,
      what: `the note on disk to read ${JSON.stringify(expected)} (has ${JSON.stringify(fs.readFileSync(note, 'utf8'))})`
    });
  });
});

describe('the link and block source dialogs, dark', () => {
  const profile = new Profile();
  const dir = path.join(profile.root, 'home', 'dark');
  const note = path.join(dir, 'dark.md');
  const TEXT = '# Dark\n\nA word to link.\n\n<!-- status: draft -->\n';
  let app;

  before(async () => {
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(note, TEXT);
    app = await Tevra.launch(profile, [note], { env: { GTK_THEME: 'Adwaita:dark' } });
    await waitForHeading(app, 'Dark');
    await switchToEditing(app);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('both dialogs in the dark theme, closed without writing', async () => {
    await selectText(app, 'word');
    await waitFor(() => app.execute(`return document.querySelector('.custom-link-btn')?.disabled === false;`), {
      what: 'the link button'
    });
    await app.session.clickElement(await app.session.findElement('.custom-link-btn'));
    await waitFor(() => app.execute(`return !!document.querySelector('dialog.link-modal[open]');`), {
      what: 'the link dialog'
    });
    await screenshot(app, 'links-dialog-dark');
    await clickButton(app, 'dialog.link-modal button', 'Cancel');
    await waitFor(() => app.execute(`return !document.querySelector('dialog.link-modal[open]');`), {
      what: 'the link dialog to close'
    });
    await app.session.clickElement(await app.session.findElement('.durable-block-edit-btn'));
    await waitFor(() => app.execute(`return !!document.querySelector('dialog.edit-source-modal[open]');`), {
      what: 'the block source dialog'
    });
    await screenshot(app, 'links-block-source-dark');
    await clickButton(app, 'dialog.edit-source-modal button', 'Cancel');
    await waitFor(() => app.execute(`return !document.querySelector('dialog.edit-source-modal');`), {
      what: 'the block source dialog to close'
    });
    assert.equal(fs.readFileSync(note, 'utf8'), TEXT);
  });
});
