// The cloud sign-in on the real program, against the stand-in (cloud/) on a loopback port:
// Help → Welcome to Tevra → e-mail sign-in, kept across a restart with the live stream open and
// another client's change reaching a store; Google through the system browser (a recording
// xdg-open, the test playing the browser) and back by tevra:// link; changes made offline sent
// once back online; and the sign-in pages, looked at in both themes.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { CloudStandIn, cloudSession, loadAgain, useStandIn, cloudCall as cloud } from './lib/cloud.mjs';
import { walkMenu } from './lib/menus.mjs';
import { markElement, recordToasts, recordedToasts } from './lib/page.mjs';
import { screenshotThemes } from './lib/screens.mjs';
import { binary, Profile, Tevra, waitFor } from './lib/tevra.mjs';
import { dropInputFocus } from './lib/x11.mjs';

const text = (app, selector) =>
  app.execute(`return document.querySelector(${JSON.stringify(selector)})?.textContent.trim() ?? null;`);

async function clickButton(app, scope, label) {
  const button = await markElement(
    app,
    `return [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent.trim() === arguments[1] && !b.disabled) ?? null;`,
    `the button "${label}"`,
    [scope, label]
  );
  await app.session.clickElement(button);
}

async function toCloudStep(app, { throughMenu = true } = {}) {
  if (throughMenu) await walkMenu(app, ['Help', 'Welcome to Tevra'], { choose: true });
  // Key presses through the X server would keep the program from taking the focus back later.
  else await app.executeAsync('window.__tevraAutomation.openWelcome().then(arguments[0]);');
  await waitFor(async () => (await text(app, '#onboarding-heading')) === 'Welcome to Tevra', { what: 'the welcome dialog' });
  await clickButton(app, '.onboarding', 'Continue');
  await clickButton(app, '.onboarding', 'Continue');
  assert.equal(await text(app, '#onboarding-heading'), 'Cloud notes (optional)');
  await clickButton(app, '.onboarding', 'Sign in');
  await waitFor(async () => (await text(app, '#auth-modal-heading')) === 'Welcome Back', { what: 'the sign-in dialog' });
}

const session = (app, check, what) =>
  waitFor(async () => {
    const state = await cloudSession(app);
    return check(state) ? state : null;
  }, { timeoutMs: 20000, what });

async function personalSpace(service, token) {
  const spaces = (await service.get('/api/spaces', { token })).body;
  const space = spaces.find((s) => s.type === 'personal');
  const folders = (await service.get(`/api/spaces/${space.id}/folders`, { token })).body;
  return { space, folder: folders.find((f) => f.is_default) ?? folders[0] };
}

// Runs of the program find a recording xdg-open first on PATH.
class BrowserProfile extends Profile {
  constructor() {
    super();
    this.bin = path.join(this.root, 'bin');
    this.record = path.join(this.root, 'opened.txt');
    fs.mkdirSync(this.bin);
    fs.writeFileSync(path.join(this.bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${this.record}'\n`, { mode: 0o755 });
  }

  get env() {
    return { ...super.env, PATH: `${this.bin}:${process.env.PATH}` };
  }

  opened() {
    return fs.existsSync(this.record) ? fs.readFileSync(this.record, 'utf8').split('\n').filter(Boolean) : [];
  }
}

/** A second start of the program with `args`, as the desktop hands it a link or a file. */
function secondStart(profile, args) {
  const run = spawnSync(binary, args, { cwd: profile.root, env: profile.env, timeout: 20000 });
  assert.equal(run.status, 0, String(run.stderr));
}

/** Plays the system browser on the stand-in's own Google page: answers the tevra:// link it ends at. */
async function playBrowser(service, authorizeUrl, email) {
  const page = await fetch(authorizeUrl);
  const html = await page.text();
  assert.match(html, /Local sign-in — no Google account is used/);
  const action = /<form method="post" action="([^"]+)"/.exec(html)[1].replace(/&amp;/g, '&');
  const form = new URLSearchParams({ email, name: 'Gail' });
  for (const [, name, value] of html.matchAll(/<input type="hidden" name="([^"]+)" value="([^"]*)">/g)) {
    form.set(name, value.replace(/&amp;/g, '&'));
  }
  const posted = await fetch(action, { method: 'POST', body: form, redirect: 'manual' });
  const desktopPage = posted.headers.get('location');
  assert.match(desktopPage, /\/auth\/desktop\?code=/);
  const handedOn = await fetch(desktopPage, { redirect: 'manual' });
  return handedOn.headers.get('location');
}

describe('cloud sign-in', () => {
  let service;
  before(async () => {
    service = await CloudStandIn.start();
  });
  after(() => service?.stop());

  test('Welcome to Tevra → e-mail sign-in; a restart keeps the session, the stream connects and other clients\' changes arrive', async () => {
    const user = await service.newUser('ann');
    const profile = new Profile();
    try {
      let app = await Tevra.launch(profile);
      try {
        await useStandIn(app, service);
        await toCloudStep(app);
        await screenshotThemes(app, 'auth-modal-options');
        await clickButton(app, '.auth-modal', 'Continue with email');
        await app.session.sendKeys(await app.session.findElement('.auth-modal input[type="email"]'), user.email);
        await app.session.sendKeys(await app.session.findElement('.auth-modal input[type="password"]'), user.password);
        await screenshotThemes(app, 'auth-modal-email');
        await clickButton(app, '.auth-modal', 'Sign in');
        await waitFor(async () => (await text(app, '.onboarding .signed-in')) === `Signed in as ${user.email}`, {
          timeoutMs: 20000,
          what: '"Signed in as …"'
        });
        await screenshotThemes(app, 'onboarding-signed-in');
        await session(app, (s) => s.streamConnected && s.hasBackendUser, 'the live stream');
        await clickButton(app, '.onboarding', 'Done');
      } finally {
        await app.dispose();
      }

      await service.control('DELETE', '/requests');
      app = await Tevra.launch(profile);
      try {
        const state = await session(app, (s) => s.email === user.email && s.streamConnected, 'the kept session and its stream');
        assert.equal(state.userId, user.id);
        const streams = (await service.requests()).filter((r) => r.path === '/api/sync/ticket' || r.path === '/api/sync/stream');
        assert.deepEqual(streams.map((r) => [r.method, r.path]).slice(0, 2), [
          ['POST', '/api/sync/ticket'],
          ['GET', '/api/sync/stream']
        ]);
        assert.equal(streams[0].sub, user.id);
        assert.doesNotMatch(streams[1].query, /eyJ/, 'the stream URL carries a ticket, never the token');

        // The page's own change echoes back with its own client id and is not news; another
        // client's event is.
        const { space } = await personalSpace(service, user.token);
        const folders = () => cloud(app, 'folderNames(arguments[0])', [space.id]);
        await cloud(app, 'loadFolders(arguments[0])', [space.id]);
        await service.request('POST', `/api/spaces/${space.id}/folders`, {
          token: user.token,
          body: { name: 'From elsewhere' },
          headers: { 'X-Client-ID': state.clientId }
        });
        await new Promise((resolve) => setTimeout(resolve, 1500));
        assert.ok(!(await folders()).includes('From elsewhere'));
        await service.control('POST', '/emit', {
          type: 'folder_created',
          email: user.email,
          data: { id: 'f-elsewhere', space_id: space.id },
          client_id: 'another-client'
        });
        await waitFor(async () => (await folders()).includes('From elsewhere'), { what: 'the folder in the store' });

        // Bad input: an event no JSON reader accepts is dropped with its log line.
        await app.execute(
          `window.__e2eErrors = [];
           const original = console.error;
           console.error = (...args) => { window.__e2eErrors.push(String(args[0])); original.apply(console, args); };
           return true;`
        );
        await service.control('DELETE', '/requests');
        await service.control('POST', '/emit', { type: 'folder_created', email: user.email, raw: '{"id": ' });
        await waitFor(
          async () => (await app.execute('return window.__e2eErrors;')).includes('[SyncService] Failed to parse folder_created event:'),
          { what: 'the log line of the unparsable event' }
        );
        await new Promise((resolve) => setTimeout(resolve, 500));
        assert.deepEqual((await service.requests()).filter((r) => r.path.endsWith('/folders')), []);
      } finally {
        await app.dispose();
      }
    } finally {
      profile.remove();
    }
  });

  test('Continue with Google: the browser signs in, the tevra:// link brings the user back to the note, once', async () => {
    const profile = new BrowserProfile();
    const notes = path.join(profile.root, 'notes');
    fs.mkdirSync(notes);
    fs.writeFileSync(path.join(notes, 'first.md'), '# First\n');
    fs.writeFileSync(path.join(notes, 'second.md'), '# Second\n');
    const email = `gail-${process.pid}@example.test`;
    const app = await Tevra.launch(profile, [path.join(notes, 'first.md')]);
    const pathname = () => app.execute('return location.pathname;');
    try {
      const first = await waitFor(async () => ((await pathname()).startsWith('/edit/') ? pathname() : null), {
        timeoutMs: 20000,
        what: 'the first note'
      });
      await useStandIn(app, service);
      await recordToasts(app);
      await toCloudStep(app, { throughMenu: false });
      await clickButton(app, '.auth-modal', 'Continue with Google');
      const authorize = await waitFor(() => profile.opened().find((line) => line.includes('/auth/v1/authorize')), {
        what: 'xdg-open to get the authorize URL'
      });
      const url = new URL(authorize);
      assert.equal(url.origin, service.url);
      assert.equal(url.searchParams.get('provider'), 'google');
      assert.equal(url.searchParams.get('redirect_to'), `${service.url}/auth/desktop`);
      assert.ok(url.searchParams.get('code_challenge'), 'a proof key goes with the desktop sign-in');

      // Meanwhile the user opens another note; the sign-in still returns to the first.
      secondStart(profile, [path.join(notes, 'second.md')]);
      await waitFor(async () => (await pathname()) !== first, { timeoutMs: 20000, what: 'the second note' });

      const link = await playBrowser(service, authorize, email);
      assert.match(link, /^tevra:\/\/auth\/callback\?code=/);
      await service.control('DELETE', '/requests');
      // As if the user were still in the browser.
      await dropInputFocus();
      await waitFor(async () => (await app.invoke('plugin:window|is_focused')).value === false, {
        what: 'the window to lose the focus'
      });
      secondStart(profile, [link]);
      await session(app, (s) => s.email === email, 'the Google session');
      await waitFor(async () => (await app.invoke('plugin:window|is_focused')).value === true, {
        what: 'the window to come forward'
      });
      await waitFor(async () => (await pathname()) === first, { what: 'the return to the first note' });
      await waitFor(async () => (await text(app, '.onboarding .signed-in')) === `Signed in as ${email}`, {
        what: 'the welcome dialog to show the account'
      });

      // The same link again: the code is not exchanged twice, and no failure is shown.
      secondStart(profile, [link]);
      await new Promise((resolve) => setTimeout(resolve, 1500));
      const exchanges = (await service.requests()).filter((r) => r.path === '/auth/v1/token' && r.query.includes('pkce'));
      assert.equal(exchanges.length, 1);
      assert.ok(!(await recordedToasts(app)).some((message) => message.startsWith('Sign in failed')));

      secondStart(profile, ['tevra://auth/callback?error=access_denied&error_description=The+user+said+no']);
      await waitFor(async () => (await recordedToasts(app)).includes('The user said no'), { what: 'the error toast' });
    } finally {
      await app.dispose();
      profile.remove();
    }
  });

  test('a change made while the service is unreachable is queued, and sent once, by its own user, when back online', async () => {
    const user = await service.newUser('olga');
    const profile = new Profile();
    const app = await Tevra.launch(profile);
    try {
      await useStandIn(app, service);
      assert.equal(await cloud(app, 'signIn(arguments[0], arguments[1])', [user.email, user.password]), null);
      await session(app, (s) => s.email === user.email && s.hasBackendUser, 'the session');
      const { folder } = await personalSpace(service, user.token);
      const created = await service.request('POST', `/api/folders/${folder.id}/prompts`, {
        token: user.token,
        body: { title: 'Plan', content: 'text' }
      });
      const noteId = created.body.id;
      await recordToasts(app);

      await service.control('POST', '/refuse', {});
      assert.deepEqual(await cloud(app, 'patchNote(arguments[0], arguments[1], arguments[2])', [noteId, created.headers.get('etag'), { title: 'Written offline' }]), {
        status: 202,
        queued: true,
        error: null
      });
      const [kept] = await cloud(app, 'queued()');
      assert.equal(kept.subject, user.id);
      assert.ok(!Object.keys(kept.headers).some((name) => name.toLowerCase() === 'authorization'), 'no token is kept');
      await cloud(app, 'enqueueFor(arguments[0], arguments[1], "PATCH", "{}")', ['someone-else', `${service.url}/api/prompts/elsewhere`]);

      await service.control('DELETE', '/refuse');
      await service.control('DELETE', '/requests');
      await app.execute('window.dispatchEvent(new Event("online")); return true;');
      await waitFor(async () => (await recordedToasts(app)).includes('Synced 1 offline changes'), {
        timeoutMs: 20000,
        what: '"Synced 1 offline changes"'
      });
      const patches = (await service.requests()).filter((r) => r.method === 'PATCH');
      assert.deepEqual(
        patches.map((r) => [r.path, r.sub]),
        [[`/api/prompts/${noteId}`, user.id]]
      );
      assert.equal((await service.get(`/api/prompts/${noteId}`, { token: user.token })).body.title, 'Written offline');
      assert.deepEqual((await cloud(app, 'queued()')).map((r) => r.subject), ['someone-else']);
    } finally {
      await app.dispose();
      profile.remove();
    }
  });

  test('the sign-in pages, in both themes', async () => {
    const user = await service.newUser('pia');
    const profile = new Profile();
    const app = await Tevra.launch(profile);
    const visit = (route) => loadAgain(app, 'location.assign(arguments[0])', [route]);
    try {
      await useStandIn(app, service);
      await visit('/auth/login');
      await waitFor(() => text(app, 'h1'), { what: 'the login page' });
      assert.equal(await text(app, 'h1'), 'Sign in to Tevra');
      await screenshotThemes(app, 'auth-login');
      await visit('/auth/signup');
      assert.equal(await text(app, 'h1'), 'Create your account');
      await screenshotThemes(app, 'auth-signup');
      assert.equal(await cloud(app, 'signIn(arguments[0], arguments[1])', [user.email, user.password]), null);
      await session(app, (s) => s.email === user.email, 'the session');
      const consent = '/oauth/consent?client_id=claude&redirect_uri=https%3A%2F%2Fclaude.ai%2Fapi%2Fmcp%2Fauth_callback&scope=prompts%3Aread%20prompts%3Awrite&state=s1';
      await visit(consent);
      await waitFor(async () => (await text(app, '.consent h2')) === 'Claude wants to access your Tevra account', {
        what: 'the consent card'
      });
      assert.equal(await app.execute('return document.title;'), 'Authorize Application - Tevra');
      await screenshotThemes(app, 'oauth-consent');
      await visit(consent.replace('client_id=claude', 'client_id=nobody'));
      await waitFor(async () => (await text(app, '.consent h2')) === 'Unknown application', { what: 'the unknown application' });
      assert.equal(await app.execute('return [...document.querySelectorAll(".consent button")].map((b) => b.textContent.trim()).join();'), 'Deny');
      await screenshotThemes(app, 'oauth-consent-unknown');
      // Last: the failure view leaves for home after three seconds.
      await visit('/oauth/check');
      await waitFor(async () => (await text(app, 'h1')) === 'Authentication check failed', { what: 'the check failure' });
      await screenshotThemes(app, 'oauth-check-failed');
    } finally {
      await app.dispose();
      profile.remove();
    }
  });
});
