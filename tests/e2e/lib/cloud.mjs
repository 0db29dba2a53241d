// The cloud stand-in (cloud/) for the end-to-end files: started on a free loopback port with a
// data folder of its own and its test switches, and talked to as another client would.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { repoRoot, waitFor } from './tevra.mjs';

export class CloudStandIn {
  static async start(extraArgs = []) {
    const data = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-e2e-cloud-'));
    const child = spawn(
      process.execPath,
      [path.join(repoRoot, 'cloud', 'src', 'main.js'), '--port', '0', '--data', data, '--test-controls', ...extraArgs],
      { stdio: ['ignore', 'pipe', 'pipe'] }
    );
    let output = '';
    child.stdout.on('data', (chunk) => (output += chunk));
    child.stderr.on('data', (chunk) => (output += chunk));
    const url = await waitFor(() => /listening on (http:\/\/\S+)/.exec(output)?.[1] ?? (child.exitCode !== null ? 'gone' : null), {
      timeoutMs: 20000,
      what: 'the cloud stand-in to listen'
    });
    if (url === 'gone') throw new Error(`the cloud stand-in did not start:\n${output}`);
    const service = new CloudStandIn(child, data, url);
    service.output = () => output;
    service.key = (await service.get('/api/client-config')).body.publishableKey;
    return service;
  }

  constructor(child, data, url) {
    this.child = child;
    this.data = data;
    this.url = url;
  }

  async request(method, route, { body, token, headers = {} } = {}) {
    const response = await fetch(`${this.url}${route}`, {
      method,
      headers: {
        ...(body === undefined ? {} : { 'Content-Type': 'application/json' }),
        ...(this.key ? { apikey: this.key } : {}),
        ...(token ? { Authorization: `Bearer ${token}` } : {}),
        ...headers
      },
      body: body === undefined ? undefined : JSON.stringify(body),
      redirect: 'manual'
    });
    const text = await response.text();
    let parsed = text;
    try {
      parsed = JSON.parse(text);
    } catch {
      // an HTML page or nothing
    }
    return { status: response.status, headers: response.headers, body: parsed };
  }

  get(route, options) {
    return this.request('GET', route, options);
  }

  control(method, route, body) {
    return this.request(method, `/__control${route}`, { body });
  }

  /** A new account (confirmation off), answering its address, password and session. */
  async newUser(label) {
    const email = `${label}-${process.pid}-${Date.now()}@example.test`;
    const password = 'correct horse';
    const { status, body } = await this.request('POST', '/auth/v1/signup', {
      body: { email, password, data: { name: label } }
    });
    if (status !== 200) throw new Error(`sign-up failed: ${status} ${JSON.stringify(body)}`);
    return { email, password, session: body, token: body.access_token, id: body.user.id };
  }

  async requests() {
    return (await this.control('GET', '/requests')).body;
  }

  async stop() {
    if (this.child.exitCode === null) {
      this.child.kill('SIGTERM');
      await new Promise((resolve) => this.child.once('exit', resolve));
    }
    fs.rmSync(this.data, { recursive: true, force: true });
  }
}

/**
 * Runs `script` (which starts a new page load) and waits for the new page to be ready: the old
 * page carries a mark, so that its own ready flag, still there while the load begins, is not
 * taken for the new one's.
 */
export async function loadAgain(app, script, args = []) {
  await app.execute(`window.__e2eOldPage = true; ${script}; return true;`, args);
  await waitFor(
    () =>
      app
        .execute('return !window.__e2eOldPage && document.documentElement.dataset.tvReady === "1";')
        .catch(() => false),
    { timeoutMs: 30000, what: 'the page after its new load' }
  );
}

// Points a running program's page at the stand-in and reloads it, as a user's restart would.
export const useStandIn = (app, service) =>
  loadAgain(app, 'localStorage.setItem("tv-cloud-base-url", arguments[0]); location.reload()', [service.url]);

/** Signs `user` in through the page's own cloud client, as the sign-in dialog would. */
export async function signInThroughPage(app, user) {
  const failed = await app.executeAsync(
    'const done = arguments[2]; window.__tevraAutomation.loadCloud().then((c) => c.signIn(arguments[0], arguments[1])).then(done);',
    [user.email, user.password]
  );
  if (failed !== null) throw new Error(`sign-in failed: ${failed}`);
}

// The page's cloud session as the automation hook reports it.
export const cloudSession = (app) =>
  app.executeAsync('window.__tevraAutomation.loadCloud().then((cloud) => arguments[0](cloud.session()));');

/** Calls the page's cloud automation entry (`call` is an expression on it, e.g. "offlineState()"). */
export const cloudCall = (app, call, args = []) =>
  app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__tevraAutomation.loadCloud().then((cloud) => cloud.${call}).then(done, (e) => done({ failed: String(e) }));`,
    args
  );
