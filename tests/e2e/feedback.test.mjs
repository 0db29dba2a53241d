// Send Feedback on the real program: opened from the Help menu with the keyboard, filled in,
// two screenshots attached, and sent to a loopback stand-in for the feedback service, which
// receives the fields in order; the form thanks the user and closes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { walkMenu } from './lib/menus.mjs';
import { encodePng } from './lib/png.mjs';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';
import { screenshot } from './lib/screens.mjs';

const text = (app, selector) =>
  app.execute(`return document.querySelector(${JSON.stringify(selector)})?.textContent.trim() ?? null;`);

// The feedback service's stand-in: records each report's parts in order and accepts it.
function feedbackService() {
  const reports = [];
  const server = http.createServer(async (request, response) => {
    const cors = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*' };
    if (request.method === 'OPTIONS') {
      response.writeHead(204, cors).end();
      return;
    }
    const chunks = [];
    for await (const chunk of request) chunks.push(chunk);
    if (request.url !== '/api/feedback') {
      // The install signal of the same cloud service: taken and not looked at.
      response.writeHead(200, { ...cors, 'Content-Type': 'application/json' }).end('{}');
      return;
    }
    const form = await new Response(Buffer.concat(chunks), {
      headers: { 'Content-Type': request.headers['content-type'] ?? '' }
    }).formData();
    const parts = [];
    for (const [name, value] of form.entries()) {
      parts.push(
        typeof value === 'string'
          ? { name, value }
          : { name, file: value.name, type: value.type, size: value.size }
      );
    }
    reports.push({ path: request.url, parts });
    response.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
    response.end(JSON.stringify({ success: true }));
  });
  return { server, reports };
}

describe('Send Feedback', () => {
  const profile = new Profile();
  const images = ['first.png', 'second.png'].map((name, i) => {
    const file = path.join(profile.root, name);
    fs.writeFileSync(file, encodePng(40 + i * 20, 30, [200, 60 * i, 90]));
    return file;
  });
  const { server, reports } = feedbackService();
  let base = '';

  before(async () => {
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    base = `http://127.0.0.1:${server.address().port}`;
  });
  after(() => {
    server.close();
    profile.remove();
  });

  for (const theme of ['light', 'dark']) {
    test(`the Help menu opens the form, and a report with two images reaches the service (${theme})`, async () => {
      const env = theme === 'dark' ? { GTK_THEME: 'Adwaita:dark' } : {};
      const app = await Tevra.launch(profile, [], { env });
      try {
        await app.execute('localStorage.setItem("tv-cloud-base-url", arguments[0]); return true;', [base]);
        await walkMenu(app, ['Help', 'Send Feedback…'], { choose: true });
        await waitFor(() => text(app, '#feedback-heading'), { timeoutMs: 15000, what: 'the feedback form' });
        assert.equal(await text(app, '#feedback-heading'), 'Send Feedback');
        assert.equal(
          await app.execute('return document.activeElement?.id ?? null;'),
          'feedback-email',
          'the empty form starts in the e-mail field'
        );

        await app.session.sendKeys(await app.session.findElement('#feedback-email'), 'ann@example.com');
        await app.session.sendKeys(await app.session.findElement('#feedback-message'), 'The menu works.');
        const input = await app.session.findElement('.feedback input[type="file"]');
        await app.session.sendKeys(input, images.join('\n'));
        await waitFor(
          async () => (await app.execute('return document.querySelectorAll(".feedback .images li").length;')) === 2,
          { what: 'two attached images' }
        );
        assert.match(await text(app, '.feedback .images li .image-label'), /^first\.png \(\d+\.\d KB\)$/);
        await screenshot(app, `feedback-form-${theme}`);
        // Cancel with a typed message asks first; keeping it leaves the form as it was.
        await app.session.clickElement(await app.session.findElement('.feedback footer button.quiet'));
        await waitFor(() => text(app, 'dialog.confirm-dialog[open] h2'), { what: 'the discard question' });
        await screenshot(app, `feedback-discard-${theme}`);
        const offCentre = await app.execute(
          `const r = document.querySelector('dialog.confirm-dialog[open]').getBoundingClientRect();
           return [r.left + r.width / 2 - innerWidth / 2, r.top + r.height / 2 - innerHeight / 2];`
        );
        assert.ok(offCentre.every((d) => Math.abs(d) <= 2), `the question stands in the middle: ${offCentre}`);
        await app.session.pressKeys('\uE00C');
        await waitFor(async () => (await text(app, 'dialog.confirm-dialog[open] h2')) === null, {
          what: 'the discard question to go'
        });
        assert.equal(await text(app, '#feedback-heading'), 'Send Feedback');

        const reportsBefore = reports.length;
        await app.session.clickElement(await app.session.findElement('.feedback button[type="submit"]'));
        await waitFor(() => text(app, '.feedback .thanks'), { timeoutMs: 20000, what: '"Thanks."' });
        assert.equal(await text(app, '.feedback .thanks'), 'Thanks.');
        await waitFor(async () => (await text(app, '#feedback-heading')) === null, {
          what: 'the form to close after its thanks'
        });

        assert.equal(reports.length, reportsBefore + 1);
        const { path: sentTo, parts } = reports.at(-1);
        assert.equal(sentTo, '/api/feedback');
        assert.deepEqual(
          parts.map((part) => part.name),
          ['email', 'message', 'version', 'platform', 'images', 'images']
        );
        const version = (await app.invoke('plugin:app|version')).value;
        assert.deepEqual(parts.slice(0, 4).map((part) => part.value), [
          'ann@example.com',
          'The menu works.',
          version,
          'Desktop · Other'
        ]);
        assert.deepEqual(
          parts.slice(4).map((part) => [part.file, part.type, part.size]),
          images.map((file) => [path.basename(file), 'image/png', fs.statSync(file).size])
        );
      } finally {
        await app.dispose();
      }
    });
  }
});
