// The page shell on the real program: the theme before the first paint and the native frame,
// the editor as the start page, the error page, the boot-parameter cleaning, the file-drop
// guard and the toasts. Screenshots of what it shows land in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { painted } from './lib/page.mjs';
import { decodePng, distinctColours } from './lib/png.mjs';
import { Profile, repoRoot, Tevra, waitFor } from './lib/tevra.mjs';

const artifacts = path.join(repoRoot, 'tests', 'e2e', 'artifacts');
const ORIGIN = 'app://tevra.localhost';

async function screenshot(app, name) {
  // The boot splash fades out once the page has mounted; then two frames are painted.
  await waitFor(() => app.execute('return !document.getElementById("app-splash");'), { what: 'the splash to go' });
  await painted(app);
  const png = await app.session.screenshot();
  fs.mkdirSync(artifacts, { recursive: true });
  fs.writeFileSync(path.join(artifacts, `${name}.png`), png);
  return decodePng(png);
}

function meanBrightness({ pixels, channels }) {
  let sum = 0;
  for (let i = 0; i < pixels.length; i += channels) sum += pixels[i] + pixels[i + 1] + pixels[i + 2];
  return sum / ((pixels.length / channels) * 3);
}

const pageTheme = (app) =>
  app.execute(`return {
    path: location.pathname,
    dark: document.documentElement.classList.contains('dark'),
    themeColor: document.querySelector('meta[name="theme-color"]').content,
    background: getComputedStyle(document.body).backgroundColor
  };`);

// The page's toast store, which the page hands to automation (and only to automation).
const SHOW_TOAST = `
  window.__tevraAutomation.toastStore.show(arguments[0], 'info', 0);
  return true;`;

describe('the shell on a dark system', () => {
  const profile = new Profile();
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [], {
      env: { GTK_THEME: 'Adwaita:dark' }
    });
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('opens on the editor, dark from the first paint without a stored theme', async () => {
    assert.deepEqual(await pageTheme(app), {
      path: '/edit',
      dark: true,
      themeColor: '#000000',
      background: 'rgb(0, 0, 0)'
    });
    const panel = await app.execute(`
      const panel = document.querySelector('aside[aria-label="Recent files"]');
      return panel && { width: panel.getBoundingClientRect().width, stored: localStorage.getItem('sidebar-open') };`);
    assert.deepEqual(panel, { width: 288, stored: 'true' });
    // In system mode the frame follows the system.
    assert.deepEqual(await app.invoke('plugin:window|theme'), { ok: true, value: 'dark' });
  });

  test('a stored light theme gives a light page and asks for a light frame; the two differ', async () => {
    const dark = await screenshot(app, 'edit-dark');
    await app.execute(`localStorage.setItem('theme', 'light');`);
    await app.session.refresh();
    await app.waitForPage();
    assert.deepEqual(await pageTheme(app), {
      path: '/edit',
      dark: false,
      themeColor: '#faf9f5',
      background: 'rgb(250, 249, 245)'
    });
    assert.deepEqual(await app.invoke('plugin:window|theme'), {
      ok: true,
      value: 'light'
    });
    const light = await screenshot(app, 'edit-light');
    for (const image of [dark, light]) assert.ok(distinctColours(image) > 2, 'a blank screenshot');
    assert.ok(meanBrightness(light) - meanBrightness(dark) > 100, 'the themes look alike');
  });
});

describe('the shell', () => {
  const profile = new Profile();
  let app;

  before(async () => {
    app = await Tevra.launch(profile);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('an unknown path shows the error page, and Go to Home returns to the editor', async () => {
    await app.session.navigate(`${ORIGIN}/no/such/page`);
    await app.waitForPage();
    const shown = await app.execute(`return { title: document.title, text: document.body.innerText };`);
    assert.equal(shown.title, '404 - Tevra');
    assert.match(shown.text, /404/);
    assert.match(shown.text, /Page not found/);
    await screenshot(app, 'not-found');
    await app.session.clickElement(await app.session.findElement('.error-actions button.primary'));
    await waitFor(
      () =>
        app
          .execute('return location.pathname === "/edit" && document.documentElement.dataset.tvReady === "1";')
          .catch(() => false),
      {
        what: 'the editor after Go to Home'
      }
    );
  });

  test('removes the boot parameters in place, without a history entry', async () => {
    const before = await app.execute('return history.length;');
    await app.session.navigate(`${ORIGIN}/edit?_cleared=1&foo=1`);
    await app.waitForPage();
    const after = await app.execute('return { search: location.search, entries: history.length };');
    assert.deepEqual(after, { search: '?foo=1', entries: before + 1 });
  });

  test('a file dropped on the page never navigates away', async () => {
    const dropped = await app.executeAsync(`
      const done = arguments[arguments.length - 1];
      const transfer = new DataTransfer();
      transfer.items.add(new File(['# dropped'], 'dropped.md', { type: 'text/markdown' }));
      const target = document.querySelector('[data-editor-area]');
      const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: transfer });
      const drop = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer });
      target.dispatchEvent(over);
      target.dispatchEvent(drop);
      setTimeout(() => done({
        over: over.defaultPrevented, effect: transfer.dropEffect, drop: drop.defaultPrevented, path: location.pathname
      }), 300);`);
    assert.deepEqual(dropped, {
      over: true,
      effect: 'none',
      drop: true,
      path: '/edit'
    });
  });

  test('a toast goes away with its Dismiss button', async () => {
    assert.equal(await app.execute(SHOW_TOAST, ['Saved to disk']), true);
    const dismiss = await app.session.findElement('.toast-host button[aria-label="Dismiss"]');
    await screenshot(app, 'toast');
    await app.session.clickElement(dismiss);
    await waitFor(
      () => app.execute(`return !document.querySelector('.toast-host').textContent.includes('Saved to disk');`),
      {
        what: 'the toast to go'
      }
    );
  });
});
