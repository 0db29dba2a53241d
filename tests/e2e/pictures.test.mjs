// Pictures that come from outside the program, on the real program with a note opened on its own
// from the command line: a picture another program copied pastes (Ctrl+V through the X server)
// as a file beside the note, never as an address that dies with the page; a picture another
// program rewrites shows its new bytes in the reading view, with no folder watch to say so.
// Screenshots in both themes land in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { switchToEditing, typeAfter } from './lib/editing.mjs';
import { focusProgramWindow, pressKeys } from './lib/menus.mjs';
import { decodePng, encodePng } from './lib/png.mjs';
import { screenshotThemes } from './lib/screens.mjs';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

const READING_IMAGE = '[data-static-reader-body] img';

describe('pictures from outside the program', () => {
  const profile = new Profile();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-pictures-'));
  const note = path.join(dir, 'Trip.md');
  const picture = path.join(dir, 'map.png');
  let app;
  let clipboard;

  before(async () => {
    fs.writeFileSync(note, '# Trip\n\nThe map:\n\n![map](map.png)\n\nPacked the bags.\n');
    fs.writeFileSync(picture, encodePng(40, 30, [200, 30, 30]));
    app = await Tevra.launch(profile, [note]);
    await app.execute(`localStorage.setItem('desktop-editor-hints-shown', '[1,2,3,4]'); return true;`);
  });

  after(async () => {
    clipboard?.kill();
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('a picture rewritten on disk shows its new bytes in the reading view', async () => {
    const first = await waitFor(
      () => app.execute(`return document.querySelector(arguments[0])?.getAttribute('src') ?? null;`, [READING_IMAGE]),
      { timeoutMs: 20000, what: 'the picture in the reading view' }
    );
    const width = () => app.execute(`return document.querySelector(arguments[0])?.naturalWidth ?? 0;`, [READING_IMAGE]);
    assert.equal(await waitFor(async () => ((await width()) === 40 ? 40 : null), { what: 'the first picture drawn' }), 40);

    fs.writeFileSync(picture, encodePng(80, 30, [30, 30, 200]));
    const later = new Date(Date.now() + 5000);
    fs.utimesSync(picture, later, later);
    // The note's poll comes every five seconds.
    const next = await waitFor(
      async () => {
        const src = await app.execute(`return document.querySelector(arguments[0])?.getAttribute('src');`, [READING_IMAGE]);
        return src && src !== first ? src : null;
      },
      { timeoutMs: 15000, what: 'a new address for the rewritten picture' }
    );
    assert.ok(next.startsWith('asset://'), next);
    assert.equal(await waitFor(async () => ((await width()) === 80 ? 80 : null), { what: 'the new picture drawn' }), 80);
    await screenshotThemes(app, 'pictures-reading-rewritten');
  });

  test('a picture another program copied is pasted as a file beside the note', async () => {
    const copied = path.join(dir, 'copied.png');
    fs.writeFileSync(copied, encodePng(12, 9, [20, 160, 60]));
    // xclip owns the clipboard as another program would, until it is stopped.
    clipboard = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'image/png', '-i', copied], {
      env: process.env,
      stdio: 'ignore'
    });
    await new Promise((resolve) => setTimeout(resolve, 500));

    await switchToEditing(app);
    await typeAfter(app, 'Packed the bags.', ' ');
    await focusProgramWindow(app);
    await pressKeys('ctrl+v');

    const text = await waitFor(
      () => {
        const now = fs.readFileSync(note, 'utf8');
        return /!\[\]\(\S+\)/.test(now) ? now : null;
      },
      { timeoutMs: 20000, what: 'the pasted picture in the note on disk' }
    );
    assert.doesNotMatch(text, /blob:/);
    const source = /!\[\]\((\S+)\)/.exec(text)[1];
    assert.match(source, /^\.\/Trip\.assets\/img-[0-9a-f-]+\.(png|webp)$/);
    const stored = fs.readFileSync(path.join(dir, source));
    if (source.endsWith('.png')) assert.deepEqual(decodePng(stored).width, 12);
    else assert.equal(stored.subarray(8, 12).toString('latin1'), 'WEBP');
    await waitFor(
      () => app.execute(`return [...document.querySelectorAll('.ProseMirror img')].some((img) => img.naturalWidth === 12);`),
      { what: 'the pasted picture drawn in the editor' }
    );
    await screenshotThemes(app, 'pictures-pasted');
  });
});
