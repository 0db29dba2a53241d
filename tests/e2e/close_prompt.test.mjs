// Closing the window over a note whose folder cannot be written: the save truly fails (the folder
// is a read-only bind mount, so even root gets EROFS), the close asks "Couldn't save your
// changes" with the note's name, Cancel keeps the window and the typed text, and "Close Without
// Saving" ends the program with status 0 and the file as it was. A screenshot of the prompt, in
// both themes, lands in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { switchToEditing, typeAfter } from './lib/editing.mjs';
import { painted } from './lib/page.mjs';
import { decodePng, distinctColours } from './lib/png.mjs';
import { Profile, repoRoot, Tevra, waitFor } from './lib/tevra.mjs';

const artifacts = path.join(repoRoot, 'tests', 'e2e', 'artifacts');

const run = (...args) => spawnSync(args[0], args.slice(1), { encoding: 'utf8' });

/** `source` shown read-only at `target`; answers whether the mount is in place. */
function readOnlyMount(source, target) {
  if (run('mount', '--bind', source, target).status !== 0) return false;
  if (run('mount', '-o', 'remount,bind,ro', target).status !== 0) {
    run('umount', target);
    return false;
  }
  return true;
}

const prompt = (app) =>
  app.execute(`
    const title = document.getElementById('quit-failure-title');
    const dialog = title?.closest('dialog[open]');
    return dialog
      ? { title: title.textContent, message: dialog.querySelector('p').textContent, buttons: [...dialog.querySelectorAll('button')].map((b) => b.textContent.trim()) }
      : null;`);

const press = (app, label) =>
  app.execute(
    `[...document.querySelectorAll('dialog[open] button')].find((b) => b.textContent.trim() === arguments[0]).click();`,
    [label]
  );

const toasts = (app) =>
  app.execute(
    'let s; window.__tevraAutomation.toastStore.subscribe((v) => (s = v))(); return s.toasts.map((t) => t.message);'
  );

describe('closing over a note that cannot be saved', () => {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-close-prompt-'));
  const source = path.join(base, 'source');
  const folder = path.join(base, 'notes');
  fs.mkdirSync(source);
  fs.mkdirSync(folder);
  const text = '# Plan\n\nKeep this line.\n';
  fs.writeFileSync(path.join(source, 'plan.md'), text);
  const note = path.join(folder, 'plan.md');
  const profile = new Profile();
  let mounted = false;
  let app;

  before(() => {
    mounted = readOnlyMount(source, folder);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    if (mounted) run('umount', folder);
    fs.rmSync(base, { recursive: true, force: true });
  });

  test('asks, Cancel keeps the text, "Close Without Saving" exits 0 and the note is as it was', async (t) => {
    if (!mounted) return t.skip('a read-only bind mount needs mount rights here');
    assert.throws(() => fs.writeFileSync(path.join(folder, 'probe.md'), ''), { code: 'EROFS' });
    app = await Tevra.launch(profile, [note]);
    await waitFor(() => app.execute('return document.title.includes("plan.md") && !!document.querySelector("[data-edit-mode-toggle]");'), {
      timeoutMs: 20000,
      what: 'plan.md open'
    });
    await switchToEditing(app);
    await typeAfter(app, 'Keep this line.', ' Typed here.');
    await waitFor(async () => (await toasts(app)).includes('Failed to save file'), { timeoutMs: 10000, what: 'the save failure' });

    await app.invoke('plugin:window|close').catch(() => {});
    const asked = await waitFor(() => prompt(app), { what: 'the prompt' });
    assert.deepEqual(asked, {
      title: "Couldn't save your changes",
      message: 'Changes in "plan.md" could not be saved. Close without saving them?',
      buttons: ['Cancel', 'Close Without Saving']
    });
    fs.mkdirSync(artifacts, { recursive: true });
    for (const dark of [false, true]) {
      await app.execute('document.documentElement.classList.toggle("dark", arguments[0]);', [dark]);
      await painted(app);
      const png = await app.session.screenshot();
      fs.writeFileSync(path.join(artifacts, `close-prompt-${dark ? 'dark' : 'light'}.png`), png);
      assert.ok(distinctColours(decodePng(png)) > 2, 'the screenshot is blank');
    }

    await press(app, 'Cancel');
    await waitFor(async () => (await prompt(app)) === null, { what: 'the prompt to go' });
    // A while later the window is still there, with the text.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    assert.equal(app.exitStatus(), null);
    assert.match(await app.execute(`return document.querySelector('.ProseMirror').textContent;`), /Keep this line\. Typed here\./);

    await app.invoke('plugin:window|close').catch(() => {});
    await waitFor(() => prompt(app), { what: 'the prompt again' });
    await press(app, 'Close Without Saving').catch(() => {});
    assert.equal(await app.waitForExit(20000), 0);
    assert.equal(fs.readFileSync(note, 'utf8'), text);
    assert.deepEqual(fs.readdirSync(source), ['plan.md']);
  });
});
