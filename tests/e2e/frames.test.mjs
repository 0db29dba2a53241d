// HTML documents in sandboxed frames and local images on the real program: the document and
// its neighbour image shown once, the spent page after a reload, what a framed document cannot
// reach (the bridge, commands, the top page, other sites), the top-level guard, granted and
// ungranted images through the asset scheme, and the security-policy violation log.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { painted } from './lib/page.mjs';
import { encodePng } from './lib/png.mjs';
import { Profile, Tevra, repoRoot, waitFor } from './lib/tevra.mjs';

const artifacts = path.join(repoRoot, 'tests', 'e2e', 'artifacts');
const token = () => crypto.randomBytes(16).toString('hex');

// Runs `script` inside the frame with id "doc", then returns to the page.
async function inFrame(app, script, args = []) {
  const frame = await app.execute('return document.getElementById("doc");');
  await app.session.call('POST', '/frame', { id: frame });
  try {
    return await app.executeAsync(script, args);
  } finally {
    await app.session.call('POST', '/frame', { id: null });
  }
}

describe('html frames', () => {
  const profile = new Profile();
  const docs = path.join(profile.root, 'docs');
  const secret = path.join(profile.root, 'secret.md');
  const frameToken = token();
  let app;
  let frameUrl;

  before(async () => {
    fs.mkdirSync(docs);
    fs.writeFileSync(path.join(docs, 'pic.png'), encodePng(40, 30, [200, 30, 30]));
    fs.writeFileSync(secret, 'top secret words');
    app = await Tevra.launch(profile);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('a sandboxed frame shows the document and its neighbour image', async () => {
    const html =
      '<!doctype html><body style="background:#fff"><h1 id="title">Framed report</h1>' +
      '<img id="pic" src="pic.png" width="80" height="60"></body>';
    const opened = await app.invoke('html_frame_open', { token: frameToken, html, directory: docs });
    assert.deepEqual(opened, { ok: true, value: `tvframe://localhost/${frameToken}/index.html` });
    frameUrl = opened.value;
    await app.execute(
      `window.__frameMessages = [];
       window.addEventListener('message', (event) => window.__frameMessages.push(event.data));
       const frame = document.createElement('iframe');
       frame.id = 'doc';
       frame.setAttribute('sandbox', 'allow-scripts');
       frame.style.cssText = 'position:fixed;top:10px;left:10px;width:400px;height:200px;z-index:9999;background:#fff';
       frame.src = arguments[0];
       document.body.appendChild(frame);`,
      [frameUrl]
    );
    const shown = await waitFor(() =>
      inFrame(
        app,
        `const done = arguments[arguments.length - 1];
         const pic = document.getElementById('pic');
         done(pic && pic.complete && pic.naturalWidth > 0
           ? { title: document.getElementById('title').textContent, width: pic.naturalWidth, origin: String(window.origin) }
           : null);`
      ).catch(() => null)
    );
    assert.deepEqual(shown, { title: 'Framed report', width: 40, origin: 'null' });
    await waitFor(() => app.execute('return !document.getElementById("app-splash");'), { what: 'the splash to go' });
    await painted(app);
    fs.mkdirSync(artifacts, { recursive: true });
    fs.writeFileSync(path.join(artifacts, 'frame-document.png'), await app.session.screenshot());
  });

  test('the framed document reaches neither the bridge, nor commands, nor the top page', async () => {
    const page = await app.execute('return location.href;');
    const outcome = await inFrame(
      app,
      `const done = arguments[arguments.length - 1];
       const result = { bridge: typeof window.__TEVRA_IPC__ };
       try {
         top.location.href = 'app://tevra.localhost/?moved';
         result.top = 'changed';
       } catch (error) {
         result.top = 'refused: ' + error.name;
       }
       fetch('ipc://localhost/fs_read_text_file', {
         method: 'POST',
         headers: { 'Content-Type': 'application/json' },
         body: JSON.stringify({ path: arguments[0] })
       })
         .then((r) => r.text().then((text) => 'status ' + r.status + ': ' + text))
         .catch((error) => 'failed: ' + error)
         .then((call) => done({ ...result, call }));`,
      [secret]
    );
    assert.equal(outcome.bridge, 'undefined');
    assert.match(outcome.top, /^refused/);
    assert.doesNotMatch(outcome.call, /top secret|status 200/);
    assert.equal(await app.execute('return location.href;'), page);
  });

  test('a link to another site is cancelled inside the frame and logged by its origin', async () => {
    await inFrame(
      app,
      `const done = arguments[arguments.length - 1];
       const link = document.createElement('a');
       link.href = 'https://example.com/private/notes.html?q=hidden';
       link.textContent = 'out';
       document.body.appendChild(link);
       link.click();
       done();`
    );
    await waitFor(() => /\[navigation-guard\] refusing [a-z-]+ navigation to https:\/\/example\.com$/m.test(profile.logText()), {
      what: 'the refusal in the log'
    });
    assert.doesNotMatch(profile.logText(), /private|hidden/);
    const title = await inFrame(
      app,
      `arguments[arguments.length - 1](document.getElementById('title')?.textContent ?? null);`
    );
    assert.equal(title, 'Framed report');
  });

  test('a reload gets the spent page, which tells the parent', async () => {
    await inFrame(app, `const done = arguments[arguments.length - 1]; setTimeout(() => location.reload(), 0); done();`);
    const messages = await waitFor(async () => {
      const received = await app.execute('return window.__frameMessages;');
      return received.length ? received : null;
    });
    assert.deepEqual(messages, [{ type: 'tv-frame-spent', token: frameToken }]);
  });

  test("a framed document cannot load the application's page in a frame of its own", async () => {
    const html = '<!doctype html><iframe id="nested" src="app://tevra.localhost/"></iframe>';
    const opened = await app.invoke('html_frame_open', { token: token(), html });
    assert.equal(opened.ok, true);
    await app.execute(
      `const frame = document.createElement('iframe');
       frame.setAttribute('sandbox', 'allow-scripts');
       frame.src = arguments[0];
       document.body.appendChild(frame);`,
      [opened.value]
    );
    await waitFor(() => profile.logText().includes('[navigation-guard] refusing child-frame navigation to app://tevra.localhost'), {
      what: 'the refusal in the log'
    });
  });

  test('a frame URL never becomes the page', async () => {
    const page = await app.execute('return location.href;');
    await app.execute('location.href = arguments[0];', [frameUrl]);
    await waitFor(() => profile.logText().includes('[navigation-guard] refusing off-origin navigation to tvframe://localhost'), {
      what: 'the refusal in the log'
    });
    assert.equal(await app.execute('return location.href;'), page);
    assert.equal(await app.execute('return document.documentElement.dataset.tvReady;'), '1');
    assert.doesNotMatch(profile.logText(), new RegExp(frameToken));
  });
});

describe('local images', () => {
  const profile = new Profile();
  const notes = path.join(profile.root, 'notes');
  let app;

  before(async () => {
    fs.mkdirSync(path.join(notes, 'sub'), { recursive: true });
    for (const [name, colour] of [
      ['photo.png', [20, 120, 220]],
      ['other.png', [20, 220, 20]],
      ['swap.png', [220, 220, 20]]
    ]) {
      fs.writeFileSync(path.join(notes, name), encodePng(32, 32, colour));
    }
    app = await Tevra.launch(profile);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  const resolve = async (file) => {
    const resolved = await app.invoke('fs_resolve_image_asset', { path: file, roots: [notes] });
    assert.equal(resolved.ok, true, JSON.stringify(resolved));
    return resolved.value;
  };
  const status = (url) =>
    app.executeAsync(
      `const done = arguments[arguments.length - 1];
       fetch(arguments[0]).then(
         (r) => r.arrayBuffer().then((body) => done({ status: r.status, bytes: body.byteLength, type: r.headers.get('Content-Type') })),
         (error) => done({ failed: String(error) }));`,
      [url]
    );
  const assetUrl = (file, version) =>
    `asset://localhost/${encodeURIComponent(file)}${version ? `?v=${version}` : ''}`;

  test('a granted image shows, and the page can fetch it across origins', async () => {
    const photo = path.join(notes, 'photo.png');
    const { path: granted, version } = await resolve(photo);
    assert.equal(granted, photo);
    assert.match(version, /^[0-9a-f]+-[0-9a-f]+$/);
    const url = assetUrl(granted, version);
    const width = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const img = new Image();
       img.onload = () => done(img.naturalWidth);
       img.onerror = () => done('error');
       img.src = arguments[0];`,
      [url]
    );
    assert.equal(width, 32);
    assert.deepEqual(await status(url), { status: 200, bytes: fs.statSync(photo).size, type: 'image/png' });
  });

  test('the same file ungranted, in another case, or through ".." answers 403', async () => {
    const { path: granted } = await resolve(path.join(notes, 'photo.png'));
    const urls = [
      assetUrl(path.join(notes, 'other.png')),
      assetUrl(granted.replace('photo.png', 'Photo.png')),
      assetUrl(`${notes}/sub/../photo.png`),
      `asset://localhost/${encodeURIComponent(path.join(notes, 'sub'))}/%2e%2e/${encodeURIComponent('photo.png')}`
    ];
    for (const url of urls) assert.equal((await status(url)).status, 403, url);
  });

  test('a link swapped in after the grant answers 403', async () => {
    const swap = path.join(notes, 'swap.png');
    const { path: granted, version } = await resolve(swap);
    assert.equal((await status(assetUrl(granted, version))).status, 200);
    fs.rmSync(swap);
    fs.symlinkSync(path.join(notes, 'other.png'), swap);
    assert.equal((await status(assetUrl(granted, `${version}x`))).status, 403);
  });

  test('a blocked source writes one cleaned line to the log', async () => {
    await app.execute(`
      for (let i = 0; i < 3; i++) {
        const img = document.createElement('img');
        img.src = 'https://blocked.example/private/pic.png?key=1';
        document.body.appendChild(img);
      }`);
    const line = '[csp] blocked img-src from https://blocked.example';
    await waitFor(() => profile.logText().includes(line), { what: 'the violation in the log' });
    // Reports are sent as they happen; give any duplicate the time to arrive.
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(profile.logText().split(line).length - 1, 1);
    assert.doesNotMatch(profile.logText(), /private|key=/);
  });
});

describe('without a child-frame guard', () => {
  const profile = new Profile();
  after(() => profile.remove());

  test('no document is registered', async () => {
    const app = await Tevra.launch(profile, [], { env: { TEVRA_NAVIGATION_GUARD_FAILURE: 'simulated failure' } });
    try {
      assert.deepEqual(await app.invoke('html_frame_open', { token: token(), html: '<p>x</p>' }), {
        ok: false,
        error: 'html frame: child-frame guard unavailable'
      });
      assert.match(profile.logText(), /\[navigation-guard\] child-frame navigation hook failed: simulated failure/);
    } finally {
      await app.dispose();
    }
  });
});
