// HTML files and pictures on the real page: an HTML file named on the command line opens
// read-only as a live document beside its own picture, out of reach of the bridge, of files it
// was not given and of the top page; a new text on disk is served under a new registration and
// the old one is gone; a document that keeps reloading itself, and a program without its
// child-frame guard, end on the failure notice. A diagram opens full-window, zooms and closes
// back to where the reader was. A note's picture in a watched folder shows through a versioned
// address and shows anew when rewritten; pictures outside the note's folder and remote ones do
// not load. Screenshots, in both themes, land in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { decodePng, encodePng } from './lib/png.mjs';
import { screenshotBothThemes } from './lib/page.mjs';
// Takes the screen as it is.
import { screenshot as shot } from './lib/screens.mjs';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

const LOAD = { timeoutMs: 30000 };

const screenshot = screenshotBothThemes;

// Runs `script` (asynchronous: it ends by calling its last argument) in the viewer's frame.
async function inViewerFrame(app, script, args = []) {
  const frame = await app.execute('return document.querySelector(".html-viewer-frame");');
  if (!frame) return null;
  await app.session.call('POST', '/frame', { id: frame });
  try {
    return await app.executeAsync(script, args);
  } finally {
    await app.session.call('POST', '/frame', { id: null });
  }
}

const viewerState = (app) =>
  app.execute(`return {
    badge: document.querySelector('.html-viewer-badge')?.textContent.trim() ?? null,
    src: document.querySelector('.html-viewer-frame')?.getAttribute('src') ?? null,
    sandbox: document.querySelector('.html-viewer-frame')?.getAttribute('sandbox') ?? null,
    covered: !!document.querySelector('.html-viewer-cover'),
    alert: document.querySelector('[role="alert"]')?.textContent.replace(/\\s+/g, ' ').trim() ?? null
  };`);

const report = (heading) =>
  '<!doctype html><html><head><title>Report</title></head><body style="background:#fff;color:#222;font:16px sans-serif">' +
  `<h1 id="heading">${heading}</h1><p id="ran">waiting</p>` +
  '<img id="pic" src="chart.png" width="160" height="90">' +
  '<script>document.getElementById("ran").textContent = "script ran";</script></body></html>';

describe('an HTML file opened from outside', () => {
  const profile = new Profile();
  const docs = path.join(profile.root, 'docs');
  const file = path.join(docs, 'report.html');
  const secret = path.join(profile.root, 'secret.png');
  let app;
  let firstSrc;

  before(async () => {
    fs.mkdirSync(docs);
    fs.writeFileSync(path.join(docs, 'chart.png'), encodePng(40, 24, [30, 140, 200]));
    fs.writeFileSync(secret, encodePng(8, 8, [200, 30, 30]));
    fs.writeFileSync(file, report('Quarterly report'));
    app = await Tevra.launch(profile, [file]);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('shows the document read-only with its picture, its script run', async () => {
    const state = await waitFor(
      async () => {
        const s = await viewerState(app);
        return s.src && !s.covered ? s : null;
      },
      { ...LOAD, what: 'the HTML viewer' }
    );
    assert.equal(state.badge, 'Read-only');
    assert.equal(state.sandbox, 'allow-scripts');
    assert.match(state.src, /^tvframe:\/\/localhost\/[0-9a-f]{32}\/index\.html$/);
    firstSrc = state.src;
    const shown = await waitFor(
      () =>
        inViewerFrame(
          app,
          `const done = arguments[arguments.length - 1];
           const pic = document.getElementById('pic');
           done(pic && pic.complete && pic.naturalWidth > 0
             ? { heading: document.getElementById('heading').textContent, ran: document.getElementById('ran').textContent, width: pic.naturalWidth }
             : null);`
        ).catch(() => null),
      { ...LOAD, what: 'the document and its picture' }
    );
    assert.deepEqual(shown, { heading: 'Quarterly report', ran: 'script ran', width: 40 });
    await waitFor(() => app.execute('return !document.getElementById("app-splash");'), { what: 'the splash to go' });
    await screenshot(app, 'html-viewer');
  });

  test('the document reaches neither the bridge, nor a file it was not given, nor the top page', async () => {
    const page = await app.execute('return location.href;');
    const outcome = await inViewerFrame(
      app,
      `const done = arguments[arguments.length - 1];
       const result = { bridge: typeof window.__TEVRA_IPC__, parentBridge: 'unreachable' };
       try { result.parentBridge = typeof parent.__TEVRA_IPC__; } catch (error) { result.parentBridge = 'refused'; }
       try { top.location.href = 'app://tevra.localhost/?moved'; result.top = 'changed'; }
       catch (error) { result.top = 'refused'; }
       const img = new Image();
       img.onload = () => done({ ...result, secret: 'loaded' });
       img.onerror = () => done({ ...result, secret: 'refused' });
       img.src = 'asset://localhost/' + encodeURIComponent(arguments[0]);`,
      [secret]
    );
    assert.deepEqual(outcome, { bridge: 'undefined', parentBridge: 'refused', top: 'refused', secret: 'refused' });
    assert.equal(await app.execute('return location.href;'), page);
  });

  test('a new text on disk is shown under a new registration; the old one is gone', async () => {
    fs.writeFileSync(file, report('Revised report'));
    const state = await waitFor(
      async () => {
        const s = await viewerState(app);
        return s.src && s.src !== firstSrc && !s.covered ? s : null;
      },
      { ...LOAD, what: 'the new registration' }
    );
    assert.match(state.src, /^tvframe:\/\/localhost\/[0-9a-f]{32}\/index\.html$/);
    const heading = await waitFor(
      () =>
        inViewerFrame(
          app,
          `arguments[arguments.length - 1](document.getElementById('heading')?.textContent ?? null);`
        ).catch(() => null),
      { ...LOAD, what: 'the new text' }
    );
    assert.equal(heading, 'Revised report');
    // The old address is no registered document any more: the guard refuses to load it.
    const refusals = () =>
      profile.logText().match(/refusing [a-z-]+ navigation to tvframe:\/\/localhost$/gm)?.length ?? 0;
    const before = refusals();
    await app.execute(
      `window.__oldFrameMessages = [];
       window.addEventListener('message', (event) => window.__oldFrameMessages.push(event.data));
       const frame = document.createElement('iframe');
       frame.setAttribute('sandbox', 'allow-scripts');
       frame.style.display = 'none';
       frame.src = arguments[0];
       document.body.appendChild(frame);`,
      [firstSrc]
    );
    await waitFor(() => refusals() > before, { ...LOAD, what: 'the refusal of the old address' });
    assert.deepEqual(await app.execute('return window.__oldFrameMessages;'), []);
  });

  test('a document that keeps reloading itself ends on the failure notice', async () => {
    fs.writeFileSync(
      file,
      '<!doctype html><p>again</p><script>addEventListener("load", () => setTimeout(() => location.reload(), 50));</script>'
    );
    const state = await waitFor(
      async () => {
        const s = await viewerState(app);
        return s.alert ? s : null;
      },
      { ...LOAD, what: 'the failure notice' }
    );
    assert.equal(
      state.alert,
      "This file could not be shown The preview is unavailable; if the app's navigation protection failed, restart the app."
    );
    assert.equal(state.src, null);
  });

  test('a file removed from disk says so', async () => {
    fs.writeFileSync(file, report('Back again'));
    await waitFor(async () => (await viewerState(app)).src, { ...LOAD, what: 'the document again' });
    fs.rmSync(file);
    await waitFor(
      () => app.execute(`return document.querySelector('.html-viewer-notice')?.textContent.trim() ?? null;`),
      { ...LOAD, what: 'the missing-file notice' }
    );
    assert.equal((await viewerState(app)).src, null);
  });
});

describe('an HTML file without the child-frame guard', () => {
  const profile = new Profile();
  const file = path.join(profile.root, 'page.html');
  let app;

  before(async () => {
    fs.writeFileSync(file, '<!doctype html><p>hello</p>');
    app = await Tevra.launch(profile, [file], { env: { TEVRA_NAVIGATION_GUARD_FAILURE: 'simulated failure' } });
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('shows the failure notice instead of the document', async () => {
    const state = await waitFor(
      async () => {
        const s = await viewerState(app);
        return s.alert ? s : null;
      },
      { ...LOAD, what: 'the failure notice' }
    );
    assert.match(state.alert, /^This file could not be shown/);
    assert.equal(state.src, null);
    await waitFor(() => app.execute('return !document.getElementById("app-splash");'), { what: 'the splash to go' });
    await screenshot(app, 'html-viewer-failure');
  });
});

describe('a diagram opened full-window', () => {
  const profile = new Profile();
  const note = path.join(profile.root, 'flow.md');
  let app;

  before(async () => {
    const filler = Array.from({ length: 40 }, (_, i) => `Paragraph ${i + 1} before the diagram.`).join('\n\n');
    fs.writeFileSync(
      note,
      `# Flow\n\n${filler}\n\n\`\`\`mermaid\ngraph LR\n  A[Draft] --> B[Review]\n  B --> C[Publish]\n\`\`\`\n\nAfter the diagram.\n`
    );
    app = await Tevra.launch(profile, [note]);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  const lightbox = () =>
    app.execute(`const panel = document.querySelector('.mermaid-lightbox-panel');
      return panel ? {
        label: panel.getAttribute('aria-label'),
        zoom: panel.querySelector('.mermaid-lightbox-zoom').textContent,
        copy: !!panel.querySelector('.mermaid-lightbox-stage svg'),
        focused: document.activeElement?.getAttribute('aria-label') ?? null
      } : null;`);
  const paneTop = () => app.execute('return document.querySelector(".prompt-editor").scrollTop;');

  test('opens on a click, zooms to 600 % at most, and Escape returns to the same place', async () => {
    await waitFor(() => app.execute('return !!document.querySelector(".local-markdown-read-section .note-mermaid svg");'), {
      ...LOAD,
      what: 'the diagram'
    });
    await waitFor(() => app.execute('return !document.getElementById("app-splash");'), { what: 'the splash to go' });
    await app.execute(
      `const pane = document.querySelector('.prompt-editor');
       const frame = document.querySelector('.note-mermaid');
       pane.scrollTop += frame.getBoundingClientRect().top - pane.getBoundingClientRect().top - 150;`
    );
    const before = await paneTop();
    assert.ok(before > 0, 'the pane is scrolled down to the diagram');
    await app.session.clickElement(await app.session.findElement('.note-mermaid svg'));
    const opened = await waitFor(lightbox, { what: 'the lightbox' });
    assert.deepEqual(
      { label: opened.label, copy: opened.copy, focused: opened.focused },
      { label: 'Mermaid diagram — zoom and pan', copy: true, focused: 'Close' }
    );
    assert.equal(await app.execute('return document.body.style.overflow;'), 'hidden');
    await shot(app, 'diagram-lightbox-light');
    const zoomIn = await app.session.findElement('.mermaid-lightbox-toolbar button[aria-label="Zoom in"]');
    for (let i = 0; i < 20; i++) await app.session.clickElement(zoomIn);
    assert.equal((await lightbox()).zoom, '600%');
    await app.session.pressKeys('\uE00C');
    await waitFor(async () => (await lightbox()) === null, { what: 'the lightbox to close' });
    assert.equal(await app.execute('return document.body.style.overflow;'), '');
    // The pane is put back at once and again a moment later; it stays where it was.
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(await paneTop(), before);
    // Escape went to the lightbox alone: the note is still open for reading.
    assert.ok(await app.execute('return !!document.querySelector(".local-markdown-read-section");'));
  });

  test('in the dark theme, the diagram drawn for it opens full-window', async () => {
    await app.execute(
      `document.querySelector('.note-mermaid svg').setAttribute('data-e2e-light', '');
       document.documentElement.classList.add('dark');`
    );
    await waitFor(() => app.execute('return !!document.querySelector(".note-mermaid svg:not([data-e2e-light])");'), {
      ...LOAD,
      what: 'the diagram drawn again'
    });
    try {
      await app.session.clickElement(await app.session.findElement('.note-mermaid svg'));
      await waitFor(lightbox, { what: 'the lightbox' });
      await shot(app, 'diagram-lightbox-dark');
      await app.session.pressKeys('\uE00C');
      await waitFor(async () => (await lightbox()) === null, { what: 'the lightbox to close' });
    } finally {
      await app.execute('document.documentElement.classList.remove("dark");');
    }
  });
});

describe("a note's pictures", () => {
  const profile = new Profile();
  const notes = path.join(profile.root, 'home', 'notes');
  const picture = path.join(notes, 'trip.assets', 'view.png');
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(request.url);
    response.writeHead(404).end();
  });
  let app;

  before(async () => {
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { port } = server.address();
    fs.mkdirSync(path.dirname(picture), { recursive: true });
    fs.writeFileSync(picture, encodePng(40, 24, [30, 140, 200]));
    fs.writeFileSync(path.join(profile.root, 'home', 'outside.png'), encodePng(30, 30, [200, 30, 30]));
    fs.writeFileSync(
      path.join(notes, 'trip.md'),
      `# Trip\n\n![view](trip.assets/view.png)\n\n![outside](../outside.png)\n\n![remote](http://127.0.0.1:${port}/x.png)\n`
    );
    app = await Tevra.launch(profile, [], {
      env: { TEVRA_DIALOG_PRESET: JSON.stringify({ open: notes, save: null, message: true }) }
    });
  });

  after(async () => {
    await app?.dispose();
    server.close();
    profile.remove();
  });

  const pictures = () =>
    app.execute(`return [...document.querySelectorAll('.local-markdown-read-section img')].map((img) => ({
      alt: img.alt, src: img.getAttribute('src'), width: img.complete ? img.naturalWidth : 0
    }));`);

  test('shows through a versioned address, anew when rewritten; outside and remote ones never load', async () => {
    const click = async (script, what) => {
      await waitFor(() => app.execute(`const el = ${script}; if (!el) return false; el.setAttribute('data-e2e-click', ''); return true;`), {
        ...LOAD,
        what
      });
      await app.session.clickElement(await app.session.findElement('[data-e2e-click]'));
      await app.execute('document.querySelector("[data-e2e-click]")?.removeAttribute("data-e2e-click");');
    };
    await click(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Open folder' && !b.disabled)`, 'the Open folder button');
    // The new folder shows collapsed: open it from the keyboard, as a reader would.
    await waitFor(() => app.execute('return !!document.querySelector("[role=tree] [tabindex=\\"0\\"]");'), {
      ...LOAD,
      what: 'the folder row'
    });
    await app.execute('document.querySelector("[role=tree] [tabindex=\\"0\\"]").focus();');
    await app.session.pressKeys('\uE014');
    await click(`document.querySelector('[role=tree] [aria-label="Open trip.md"]')`, 'the row of trip.md');
    const [first] = await waitFor(
      async () => {
        const shown = await pictures();
        return shown.length === 1 && shown[0].width > 0 ? shown : null;
      },
      { ...LOAD, what: 'the picture' }
    );
    assert.equal(first.alt, 'view');
    const address = new URL(first.src);
    assert.equal(`${address.protocol}//${address.host}`, 'asset://localhost');
    assert.equal(decodeURIComponent(address.pathname.slice(1)), picture);
    assert.match(address.searchParams.get('v'), /^[0-9a-f]+-[0-9a-f]+$/);
    assert.equal(first.width, 40);

    fs.writeFileSync(picture, encodePng(64, 48, [30, 200, 90]));
    const [second] = await waitFor(
      async () => {
        const shown = await pictures();
        return shown.length === 1 && shown[0].src !== first.src && shown[0].width > 0 ? shown : null;
      },
      { ...LOAD, what: 'the rewritten picture' }
    );
    assert.notEqual(new URL(second.src).searchParams.get('v'), address.searchParams.get('v'));
    assert.equal(second.width, 64);
    await screenshot(app, 'note-pictures');
    // The outside picture and the remote one stay as their markdown.
    const text = await app.execute(`return document.querySelector('.local-markdown-read-section').innerText;`);
    assert.match(text, /!\[outside\]\(\.\.\/outside\.png\)/);
    assert.match(text, /!\[remote\]\(http:\/\/127\.0\.0\.1:\d+\/x\.png\)/);
    assert.deepEqual(requests, []);
  });

  // The picture as the editor shows it, and the colour of its middle on a screenshot (the page
  // cannot read a local picture's pixels back: its canvas would be tainted).
  const editorPicture = () =>
    app.execute(`const img = document.querySelector('.ProseMirror [data-type="markdownImage"] img');
      return img && img.complete && img.naturalWidth > 0
        ? { src: img.getAttribute('src'), width: img.naturalWidth, same: img.hasAttribute('data-e2e-same') }
        : null;`);
  async function middleColour() {
    const [x, y, scale] = await app.executeAsync(
      `const done = arguments[0];
       const img = document.querySelector('.ProseMirror [data-type="markdownImage"] img');
       img.scrollIntoView({ block: 'center' });
       requestAnimationFrame(() => requestAnimationFrame(() => {
         const box = img.getBoundingClientRect();
         done([box.left + box.width / 2, box.top + box.height / 2, devicePixelRatio]);
       }));`
    );
    const shot = decodePng(await app.session.screenshot());
    const channels = shot.pixels.length / (shot.width * shot.height);
    const at = (Math.round(y * scale) * shot.width + Math.round(x * scale)) * channels;
    return [...shot.pixels.subarray(at, at + 3)];
  }

  test('the editor shows a picture rewritten on disk by another program, in both themes', async () => {
    await app.execute(`document.querySelector('[data-edit-mode-toggle]').click();`);
    let shown = await waitFor(editorPicture, { ...LOAD, what: 'the picture in the editor' });
    try {
      for (const [theme, width, colour] of [
        ['light', 70, [200, 60, 40]],
        ['dark', 76, [240, 200, 20]]
      ]) {
        await app.execute('document.documentElement.classList.toggle("dark", arguments[0]);', [theme === 'dark']);
        await app.execute(`document.querySelector('.ProseMirror [data-type="markdownImage"] img').setAttribute('data-e2e-same', '');`);
        fs.writeFileSync(picture, encodePng(width, 48, colour));
        const next = await waitFor(
          async () => {
            const now = await editorPicture();
            return now && now.src !== shown.src && now.width === width ? now : null;
          },
          { ...LOAD, what: `the rewritten picture in the editor, ${theme}` }
        );
        assert.notEqual(new URL(next.src).searchParams.get('v'), new URL(shown.src).searchParams.get('v'));
        // The same element took the new address: the picture did not fall back to its markdown.
        assert.equal(next.same, true);
        const seen = await middleColour();
        assert.ok(
          seen.every((value, i) => Math.abs(value - colour[i]) <= 8),
          `${theme}: the editor shows ${seen}, the file holds ${colour}`
        );
        await shot(app, `editor-picture-rewritten-${theme}`);
        shown = next;
      }
    } finally {
      await app.execute('document.documentElement.classList.remove("dark");');
    }
  });
});
