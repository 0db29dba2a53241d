// A small WebDriver client for WebKitGTK's driver: just the endpoints the end-to-end tests use.
import { spawn } from 'node:child_process';
import net from 'node:net';

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(base, deadline) {
  for (;;) {
    try {
      const response = await fetch(`${base}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error('WebKitWebDriver did not start');
    await new Promise((r) => setTimeout(r, 100));
  }
}

export class Driver {
  static async start({ env }) {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`], {
      env,
      stdio: ['ignore', 'pipe', 'pipe']
    });
    const driver = new Driver(child, `http://127.0.0.1:${port}`);
    child.stdout.on('data', (d) => (driver.output += d));
    child.stderr.on('data', (d) => (driver.output += d));
    await waitForDriver(driver.base, Date.now() + 10000);
    return driver;
  }

  constructor(child, base) {
    this.child = child;
    this.base = base;
    this.output = '';
  }

  async call(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body)
    });
    const json = await response.json();
    if (!response.ok) {
      const error = new Error(`${method} ${path}: ${JSON.stringify(json.value ?? json)}`);
      error.webdriver = json.value;
      throw error;
    }
    return json.value;
  }

  async newSession(binary, args) {
    const value = await this.call('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } }
      }
    });
    return new Session(this, value.sessionId);
  }

  // A session on a program that runs already, through the inspector server it was started with
  // ("127.0.0.1:port"): the way back to a page after its web process ended the first session.
  async attachSession(targetAddress) {
    const value = await this.call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { targetAddress } } }
    });
    return new Session(this, value.sessionId);
  }

  async stop() {
    const ended = () => this.child.exitCode !== null || this.child.signalCode !== null;
    if (ended()) return;
    const exited = new Promise((r) => this.child.once('exit', r));
    this.child.kill('SIGTERM');
    await exited;
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  call(method, path, body) {
    return this.driver.call(method, `/session/${this.id}${path}`, body);
  }

  // Runs a script in the page; `args` arrive as its arguments.
  execute(script, args = []) {
    return this.call('POST', '/execute/sync', { script, args });
  }

  // Runs an asynchronous script: its last argument is the callback that ends it.
  executeAsync(script, args = []) {
    return this.call('POST', '/execute/async', { script, args });
  }

  async setScriptTimeout(ms) {
    await this.call('POST', '/timeouts', { script: ms });
  }

  navigate(url) {
    return this.call('POST', '/url', { url });
  }

  refresh() {
    return this.call('POST', '/refresh', {});
  }

  // The first element matching a CSS selector, as the driver's element reference.
  async findElement(selector) {
    const found = await this.call('POST', '/element', { using: 'css selector', value: selector });
    return Object.values(found)[0];
  }

  // A real pointer click in the middle of the element.
  clickElement(element) {
    return this.call('POST', `/element/${element}/click`, {});
  }

  // Types into the element as a user would (WebDriver key codes such as "\uE009" for Control).
  sendKeys(element, text) {
    return this.call('POST', `/element/${element}/value`, { text });
  }

  // Presses keys with modifiers held: `keys` is a list such as ['\uE009', 's'] (Control+S).
  async pressChord(keys) {
    const down = keys.map((value) => ({ type: 'keyDown', value }));
    const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
    await this.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
    await this.call('DELETE', '/actions').catch(() => {});
  }

  // Presses keys through W3C actions: each entry is a key ("\uE015" is Arrow Down) or a chord
  // ({ key, modifiers: ["\uE009"] } holds Control while pressing the key).
  async pressKeys(...sequence) {
    const actions = [];
    for (const entry of sequence) {
      const { key, modifiers = [] } = typeof entry === 'string' ? { key: entry } : entry;
      for (const m of modifiers) actions.push({ type: 'keyDown', value: m });
      actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key });
      for (const m of [...modifiers].reverse()) actions.push({ type: 'keyUp', value: m });
    }
    await this.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.call('DELETE', '/actions');
  }

  // Types text into the focused element, one key per character.
  typeText(text) {
    return this.pressKeys(...[...text]);
  }

  // A pointer click on an element with a button (0 main, 1 middle) while modifiers are held.
  async clickWith(element, { button = 0, modifiers = [] } = {}) {
    const keys = [];
    const pointer = [];
    for (const m of modifiers) {
      keys.push({ type: 'keyDown', value: m });
      pointer.push({ type: 'pause', duration: 0 });
    }
    const steps = [
      { type: 'pointerMove', duration: 0, origin: { 'element-6066-11e4-a52e-4f735466cecf': element }, x: 0, y: 0 },
      { type: 'pointerDown', button },
      { type: 'pointerUp', button }
    ];
    for (const step of steps) {
      pointer.push(step);
      keys.push({ type: 'pause', duration: 0 });
    }
    for (const m of modifiers) {
      keys.push({ type: 'keyUp', value: m });
      pointer.push({ type: 'pause', duration: 0 });
    }
    await this.call('POST', '/actions', {
      actions: [
        { type: 'key', id: 'keyboard', actions: keys },
        { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: pointer }
      ]
    });
    await this.call('DELETE', '/actions');
  }

  async screenshot() {
    return Buffer.from(await this.call('GET', '/screenshot'), 'base64');
  }

  async end() {
    try {
      await this.call('DELETE', '');
    } catch {
      // the program may already have ended
    }
  }
}
