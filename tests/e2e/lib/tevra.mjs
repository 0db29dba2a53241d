// Starts the real program under WebDriver with a profile of its own (its own configuration,
// data, cache, state and runtime folders), and talks to its page.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Driver } from './webdriver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');
export const binary = process.env.TEVRA_BINARY ?? path.join(repoRoot, 'build', 'tevra');
// The program's version, as VERSION holds it for every part of the build.
export const programVersion = fs.readFileSync(path.join(repoRoot, 'VERSION'), 'utf8').trim();
const launcher = path.join(here, 'launch.sh');
let launches = 0;

export class Profile {
  constructor() {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-e2e-'));
    for (const dir of ['config', 'data', 'cache', 'state', 'run', 'home']) {
      fs.mkdirSync(path.join(this.root, dir), { mode: 0o700 });
    }
  }

  get env() {
    return {
      ...process.env,
      HOME: path.join(this.root, 'home'),
      XDG_CONFIG_HOME: path.join(this.root, 'config'),
      XDG_DATA_HOME: path.join(this.root, 'data'),
      XDG_CACHE_HOME: path.join(this.root, 'cache'),
      XDG_STATE_HOME: path.join(this.root, 'state'),
      XDG_RUNTIME_DIR: path.join(this.root, 'run'),
      // Web processes may outlive the program for a moment; keep them from writing here.
      MESA_SHADER_CACHE_DISABLE: 'true'
    };
  }

  // The program's own folder under one of the XDG folders.
  appFolder(kind) {
    return path.join(this.root, kind, 'com.tevra.desktop');
  }

  logText() {
    const file = path.join(this.appFolder('state'), 'logs', 'Tevra.log');
    return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
  }

  remove() {
    try {
      fs.rmSync(this.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
    } catch (error) {
      // A leftover temporary folder is not worth failing a run for.
      console.warn(`could not remove ${this.root}: ${error.message}`);
    }
  }
}

// A profile whose native dialogs answer at once: the open dialog with `open`, the save dialog with
// `save`, a message with its first button. Read at each launch, so a test may change them (and
// `extraEnv`) between launches.
export class PresetProfile extends Profile {
  constructor({ open = null, save = null, env = {} } = {}) {
    super();
    this.open = open;
    this.save = save;
    this.extraEnv = env;
  }

  get env() {
    return {
      ...super.env,
      ...this.extraEnv,
      TEVRA_DIALOG_PRESET: JSON.stringify({ open: this.open, save: this.save, message: true })
    };
  }
}

export class Tevra {
  // Starts the program (`program`: another copy of it; `env`: variables added to the profile's;
  // `onboarding`: leave the welcome dialog of a fresh profile open); `args` follow the
  // automation flag.
  static async launch(
    profile,
    args = [],
    { program = binary, env: extraEnv = {}, onboarding = false } = {}
  ) {
    const options = { program, extraEnv, onboarding };
    try {
      return await Tevra.#start(profile, args, options);
    } catch (error) {
      // A program that ended before its page connected (an X server busy resetting, a display
      // refused) gets one more start; one that starts and then fails does not.
      if (!error.endedBeforePage) throw error;
      return Tevra.#start(profile, args, options);
    }
  }

  static async #start(profile, args, { program, extraEnv, onboarding }) {
    const exitFile = path.join(profile.root, `exit-${++launches}`);
    const env = { ...profile.env, ...extraEnv, TEVRA_REAL_BINARY: program, TEVRA_EXIT_FILE: exitFile };
    const driver = await Driver.start({ env });
    try {
      const session = await sessionUnlessEnded(driver, ['--automation', ...args], exitFile);
      const app = new Tevra(profile, driver, session, exitFile);
      await session.setScriptTimeout(30000);
      await app.waitForPage();
      if (!onboarding) await app.skipOnboarding();
      return app;
    } catch (error) {
      await driver.stop();
      throw new Error(`${error.message}\n${driver.output}`);
    }
  }

  constructor(profile, driver, session, exitFile) {
    this.profile = profile;
    this.driver = driver;
    this.session = session;
    this.exitFile = exitFile;
  }

  // The program's exit status once it has ended, or null while it runs.
  exitStatus() {
    return fs.existsSync(this.exitFile) ? Number(fs.readFileSync(this.exitFile, 'utf8').trim()) : null;
  }

  async waitForExit(timeoutMs = 15000) {
    try {
      const ended = await waitFor(
        () => {
          const status = this.exitStatus();
          return status === null ? null : { status };
        },
        { timeoutMs, what: 'the program to end' }
      );
      return ended.status;
    } catch {
      return null;
    }
  }

  async waitForPage(timeoutMs = 20000) {
    await waitFor(
      () =>
        this.session
          .execute('return document.documentElement.dataset.tvReady === "1";')
          .catch(() => false),
      { timeoutMs, what: 'the page to become ready' }
    );
  }

  // Marks the welcome dialog and the editor tips as seen, so they never open over the test, and
  // skips the dialog if it has opened already.
  async skipOnboarding() {
    await this.execute(
      `localStorage.setItem('desktop-onboarding-shown', 'true');
       localStorage.setItem('desktop-editor-hints-shown', '[1,2,3,4]');
       const skip = [...document.querySelectorAll('.onboarding footer button')].find(
         (button) => button.textContent.trim() === 'Skip'
       );
       skip?.click();
       return true;`
    );
  }

  // Calls a command through the page's bridge: {ok: true, value} or {ok: false, error}.
  invoke(command, args = {}) {
    return this.session.executeAsync(
      `const [command, args, done] = arguments;
       window.__TEVRA_IPC__.invoke(command, args).then(
         (value) => done({ ok: true, value: value instanceof ArrayBuffer ? Array.from(new Uint8Array(value)) : value }),
         (error) => done({ ok: false, error: error instanceof ArrayBuffer ? Array.from(new Uint8Array(error)) : error }));`,
      [command, args]
    );
  }

  execute(script, args) {
    return this.session.execute(script, args);
  }

  executeAsync(script, args) {
    return this.session.executeAsync(script, args);
  }

  // Ends the program through quit_without_saving and waits for it; answers its exit status.
  async quit() {
    await this.invoke('quit_without_saving').catch(() => {});
    const status = await this.waitForExit();
    await this.session.end();
    await this.driver.stop();
    return status;
  }

  // Ends the session and makes sure the program has ended too.
  async dispose() {
    await this.session.end();
    if ((await this.waitForExit(5000)) === null) {
      const pidFile = `${this.exitFile}.pid`;
      if (fs.existsSync(pidFile)) {
        try {
          process.kill(Number(fs.readFileSync(pidFile, 'utf8')), 'SIGTERM');
        } catch {
          // already gone
        }
      }
      // A window that still holds unsaved text may keep refusing to close: end the program itself,
      // so that no test run waits on it.
      if ((await this.waitForExit(5000)) === null) {
        const childFile = `${this.exitFile}.child`;
        try {
          process.kill(Number(fs.readFileSync(childFile, 'utf8')), 'SIGKILL');
        } catch {
          // already gone
        }
        await this.waitForExit(5000);
      }
    }
    await this.driver.stop();
  }
}

// WebKitWebDriver waits minutes for a browser that never connects; a program that has already
// ended will not, so the session is given up as soon as the launcher records the exit.
async function sessionUnlessEnded(driver, args, exitFile) {
  const opening = driver.newSession(launcher, args);
  let waiting = true;
  const ended = (async () => {
    while (waiting) {
      if (fs.existsSync(exitFile)) {
        opening.catch(() => {});
        const error = new Error('the program ended before its page connected');
        error.endedBeforePage = true;
        throw error;
      }
      await new Promise((r) => setTimeout(r, 200));
    }
  })();
  try {
    return await Promise.race([opening, ended]);
  } finally {
    waiting = false;
  }
}

export async function waitFor(predicate, { timeoutMs = 10000, intervalMs = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}
