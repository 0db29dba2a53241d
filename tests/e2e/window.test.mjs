// The interface zoom as stored by the page, applied at start, and the window brought forward by
// a second start. Screenshots of the zoomed page land in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { painted } from './lib/page.mjs';
import { Profile, repoRoot, Tevra, binary, waitFor } from './lib/tevra.mjs';
import { dropInputFocus } from './lib/x11.mjs';

const artifacts = path.join(repoRoot, 'tests', 'e2e', 'artifacts');

// The page's width in CSS pixels against the window's own width in device pixels.
async function widths(app) {
  const size = await app.invoke('plugin:window|inner_size');
  assert.equal(size.ok, true, JSON.stringify(size));
  const css = await app.execute('return window.innerWidth;');
  return { window: size.value.width, css };
}

async function startWithZoom(profile, stored) {
  // The page reads the stored factor at start: store it, then start again.
  const first = await Tevra.launch(profile);
  await first.execute('localStorage.setItem("interface-zoom", arguments[0]);', [stored]);
  assert.equal(await first.quit(), 0);
  return Tevra.launch(profile);
}

describe('interface zoom', () => {
  const profile = new Profile();
  let app;

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('a stored "1.5" opens the page at 150 %, in both themes', async () => {
    app = await startWithZoom(profile, '1.5');
    const zoomed = await waitFor(async () => {
      const now = await widths(app);
      return Math.abs(now.css - now.window / 1.5) <= 2 ? now : null;
    }, { what: 'the page to be zoomed to 1.5' });
    assert.ok(zoomed.css < zoomed.window, JSON.stringify(zoomed));

    fs.mkdirSync(artifacts, { recursive: true });
    for (const theme of ['light', 'dark']) {
      await app.execute('localStorage.setItem("theme", arguments[0]);', [theme]);
      await app.session.refresh();
      await app.waitForPage();
      await waitFor(async () => {
        const now = await widths(app);
        return Math.abs(now.css - now.window / 1.5) <= 2;
      }, { what: 'the zoom to be applied again after a reload' });
      await painted(app);
      fs.writeFileSync(path.join(artifacts, `zoom-150-${theme}.png`), await app.session.screenshot());
    }
    assert.equal(await app.quit(), 0);
    app = null;
  });

  test('a stored "abc" opens the page at 100 %', async () => {
    app = await startWithZoom(profile, 'abc');
    // Give the start-up's zoom step time to run, then the page is at its natural size.
    await app.executeAsync('setTimeout(arguments[0], 500);');
    const now = await widths(app);
    assert.ok(Math.abs(now.css - now.window) <= 1, JSON.stringify(now));
  });
});

describe('a second start', () => {
  const profile = new Profile();
  let app;

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('with a note’s path brings the window forward', async () => {
    app = await Tevra.launch(profile);
    const focused = async () => (await app.invoke('plugin:window|is_focused')).value;
    // As if the user had switched to another program.
    await dropInputFocus();
    await waitFor(async () => (await focused()) === false, { what: 'the window to lose the focus' });
    const note = path.join(profile.root, 'notes', 'plan.md');
    fs.mkdirSync(path.dirname(note), { recursive: true });
    fs.writeFileSync(note, '# Plan\n');
    const run = spawnSync(binary, [note], { cwd: profile.root, env: profile.env, timeout: 20000 });
    assert.equal(run.status, 0, String(run.stderr));
    await waitFor(async () => (await focused()) === true, { what: 'the window to come forward' });
  });
});
