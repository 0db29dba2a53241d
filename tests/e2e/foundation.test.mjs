// The real program under Xvfb: it starts, shows its embedded page under its security policy,
// keeps the page's storage across restarts, and leaves its exit files in order.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { decodePng, distinctColours } from './lib/png.mjs';
import { Profile, programVersion, Tevra } from './lib/tevra.mjs';

describe('a first start', () => {
  const profile = new Profile();
  let app;

  before(async () => {
    app = await Tevra.launch(profile);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('shows the embedded page with its launch record', async () => {
    const page = await app.execute(`return {
      origin: location.origin,
      title: document.title,
      launch: window.__TEVRA_LAUNCH__,
      isWindows: window.__TV_IS_WINDOWS__,
      bridge: typeof window.__TEVRA_IPC__
    };`);
    assert.equal(page.origin, 'app://tevra.localhost');
    assert.equal(page.bridge, 'object');
    assert.equal(page.isWindows, false);
    assert.equal(page.launch.deliberatePreviousExit, false);
    assert.equal(page.launch.afterAppliedUpdate, false);
    assert.match(page.launch.id, /^[0-9]+$/);
  });

  test('keeps the launch id across a reload, and the platform flag cannot change', async () => {
    const before = await app.execute('return window.__TEVRA_LAUNCH__.id;');
    await app.session.refresh();
    await app.waitForPage();
    const after = await app.execute(`
      window.__TV_IS_WINDOWS__ = true;
      let redefined = true;
      try { Object.defineProperty(window, '__TV_IS_WINDOWS__', { value: true }); } catch { redefined = false; }
      return { id: window.__TEVRA_LAUNCH__.id, flag: window.__TV_IS_WINDOWS__, redefined };`);
    assert.equal(after.id, before);
    assert.equal(after.flag, false);
    assert.equal(after.redefined, false);
  });

  test('runs the boot page inline scripts but blocks inline event handlers', async () => {
    const result = await app.executeAsync(`
      const done = arguments[arguments.length - 1];
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      const button = document.createElement('button');
      button.setAttribute('onclick', 'window.__inlineHandlerRan = true');
      document.body.appendChild(button);
      button.click();
      setTimeout(() => done({
        bootScriptsRan: typeof window.__tvHideSplash === 'function',
        handlerRan: window.__inlineHandlerRan === true,
        violations
      }), 200);`);
    assert.equal(result.bootScriptsRan, true);
    assert.equal(result.handlerRan, false);
    assert.ok(result.violations.some((d) => d.startsWith('script-src')), JSON.stringify(result));
  });

  test('paints a window that is not blank', async () => {
    const image = decodePng(await app.session.screenshot());
    assert.ok(image.width >= 480 && image.height >= 400, `${image.width}x${image.height}`);
    assert.ok(distinctColours(image) > 2, 'the screenshot holds a single colour');
  });
});

describe('restarts', () => {
  const profile = new Profile();
  after(() => profile.remove());

  test('keep local storage and IndexedDB, and report a deliberate previous exit', async () => {
    const first = await Tevra.launch(profile);
    await first.executeAsync(`
      const done = arguments[arguments.length - 1];
      localStorage.setItem('e2e-key', 'kept');
      const open = indexedDB.open('e2e-db', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('notes');
      open.onsuccess = () => {
        const tx = open.result.transaction('notes', 'readwrite');
        tx.objectStore('notes').put('hello', 'first');
        tx.oncomplete = () => { open.result.close(); done(true); };
      };`);
    assert.equal(await first.quit(), 0);

    const configDir = profile.appFolder('config');
    assert.ok(fs.existsSync(path.join(configDir, 'deliberate-exit')), 'the deliberate-exit marker');
    const frame = JSON.parse(fs.readFileSync(path.join(configDir, 'window-state.json'), 'utf8'));
    assert.ok(frame.main.width >= 480 && frame.main.height >= 400, JSON.stringify(frame));

    const second = await Tevra.launch(profile);
    try {
      const seen = await second.executeAsync(`
        const done = arguments[arguments.length - 1];
        const open = indexedDB.open('e2e-db', 1);
        open.onsuccess = () => {
          const get = open.result.transaction('notes').objectStore('notes').get('first');
          get.onsuccess = () => done({
            stored: get.result,
            local: localStorage.getItem('e2e-key'),
            launch: window.__TEVRA_LAUNCH__
          });
        };`);
      assert.equal(seen.stored, 'hello');
      assert.equal(seen.local, 'kept');
      assert.equal(seen.launch.deliberatePreviousExit, true);
      assert.equal(fs.existsSync(path.join(configDir, 'deliberate-exit')), false, 'the marker is gone');
    } finally {
      await second.dispose();
    }
  });

  test('after an update that applied: the log line and the launch record say so', async () => {
    const configDir = profile.appFolder('config');
    fs.mkdirSync(configDir, { recursive: true });
    fs.writeFileSync(path.join(configDir, 'update-applying'), `${programVersion}\n`);
    const app = await Tevra.launch(profile);
    try {
      const launch = await app.execute('return window.__TEVRA_LAUNCH__;');
      assert.equal(launch.afterAppliedUpdate, true);
      assert.ok(
        profile.logText().includes(`[warning][app_lib] [updater] started on ${programVersion} after update`)
      );
      assert.equal(fs.readdirSync(configDir).some((f) => f.startsWith('update-applying')), false);
    } finally {
      await app.dispose();
    }
  });
});
