// A note whose page keeps crashing is not reopened in a loop: the web process of "/edit/<id>" is
// stopped for 3 s (so its heartbeat is a few seconds old, as in a hang) and then killed, twice,
// more than ten seconds apart (the program reloads a crashed page once per ten seconds). The
// second restart trips the breaker: that load goes on to "/notes", which in this build is the
// local editor's home: the notice shows once, the note's tab stays listed but is not opened
// again, and the load after shows no notice. A later launch opens the note as usual.
// WebKitWebDriver ends its session when the web process dies; the program survives and reloads
// the page, and a new session reattaches to it through the inspector server the program was
// started with. Screenshots of the landing, in both themes, land in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { decodePng, distinctColours } from './lib/png.mjs';
import { descendants } from './lib/processes.mjs';
import { painted, resizeWindow } from './lib/screens.mjs';
import { Driver } from './lib/webdriver.mjs';
import { Profile, repoRoot, Tevra, waitFor } from './lib/tevra.mjs';

const artifacts = path.join(repoRoot, 'tests', 'e2e', 'artifacts');
const NOTICE = 'The app crashed repeatedly opening this page — opened home instead';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The page's toasts, read from its store. */
const toasts = (session) =>
  session.execute(
    'let s; window.__tevraAutomation.toastStore.subscribe((v) => (s = v))(); return s.toasts.map((t) => t.message);'
  );

const ready = (session) =>
  session.execute('return document.documentElement.dataset.tvReady === "1" ? location.pathname : null;').catch(() => null);

describe('the crash-loop breaker', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-crash-loop-'));
  const note = path.join(dir, 'heavy.md');
  fs.writeFileSync(note, '# Heavy\n\nA note whose page keeps crashing.\n');
  const profile = new Profile();
  let app;
  const drivers = [];

  after(async () => {
    await app?.dispose();
    for (const driver of drivers) await driver.stop();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('two unclean restarts of a note land the next load on the local home with the notice once', async () => {
    app = await Tevra.launch(profile, [note]);
    const route = await waitFor(
      async () => {
        const at = await ready(app.session);
        return at?.startsWith('/edit/') ? at : null;
      },
      { timeoutMs: 20000, what: 'the note open' }
    );
    const program = Number(fs.readFileSync(`${app.exitFile}.child`, 'utf8'));
    const inspector = fs
      .readFileSync(`/proc/${program}/environ`, 'utf8')
      .split('\0')
      .find((entry) => entry.startsWith('WEBKIT_INSPECTOR_SERVER='))
      ?.slice('WEBKIT_INSPECTOR_SERVER='.length);
    assert.ok(inspector, 'the program runs an inspector server');

    const reloads = () => app.driver.output.split('ended unexpectedly (crash); loading it again').length - 1;
    // Stopped for 3 s, then killed: the page dies in use, with a heartbeat 3 s old.
    const crash = async () => {
      const pages = descendants(program, 'WebKitWebProces');
      assert.equal(pages.length, 1, 'one web process runs the page');
      const before = reloads();
      process.kill(pages[0], 'SIGSTOP');
      await sleep(3000);
      process.kill(pages[0], 'SIGKILL');
      await waitFor(() => reloads() === before + 1, { what: 'the program to load the page again' });
      return Date.now();
    };
    // A driver of its own for each new session: the first driver keeps its dead session.
    const attach = async () => {
      const driver = await Driver.start({ env: profile.env });
      drivers.push(driver);
      const session = await driver.attachSession(inspector);
      await session.setScriptTimeout(30000);
      return session;
    };

    const first = await crash();
    let session = await attach();
    assert.equal(await waitFor(() => ready(session), { timeoutMs: 30000, what: 'the page again' }), route);
    assert.ok(!(await toasts(session)).includes(NOTICE));
    // Counted once; the age of the dead page's heartbeat tells a miss from a slow reload.
    const [counted, recovery] = await session.execute(`
      const diagnostics = JSON.parse(localStorage.getItem('pwa-diagnostics') ?? '{"events":[]}');
      return [
        JSON.parse(localStorage.getItem('pwa-crash-loop-breaker')).restarts.filter((r) => r.route === arguments[0]).length,
        diagnostics.events.find((e) => e.type === 'CRASH-RECOVERY')?.data ?? null
      ];`, [route]);
    assert.equal(counted, 1, `the first crash is counted; the page found: ${JSON.stringify(recovery)}`);
    // The program reloads a crashed page at most once in ten seconds.
    await sleep(Math.max(0, first + 11000 - Date.now()));

    await crash();
    session = await attach();
    // The breaker holds the crashing page and sends it home by a full load of "/notes".
    const home = await waitFor(
      async () => {
        const at = await ready(session);
        return at === null || at === route ? null : at;
      },
      { timeoutMs: 30000, what: 'the page after the second crash' }
    ).catch(async (error) => {
      const state = await session
        .execute('return [localStorage.getItem("pwa-crash-loop-breaker"), localStorage.getItem("pwa-diagnostics")];')
        .catch((e) => [e.message]);
      throw new Error(`${error.message}; the breaker's record: ${state[0]}; the diagnostics: ${state[1]}`);
    });
    assert.equal(home, '/edit', 'home is the local editor');
    await waitFor(async () => (await toasts(session)).includes(NOTICE), { what: 'the notice' });
    assert.equal((await toasts(session)).filter((t) => t === NOTICE).length, 1);
    const record = JSON.parse(await session.execute('return localStorage.getItem("pwa-crash-loop-breaker");'));
    assert.equal(record.notice, undefined, 'the notice was taken');
    assert.deepEqual(record.restarts.filter((r) => r.route === route), []);

    // The local home, not a missing page; the note's tab is listed but not opened again.
    const landing = () =>
      session.execute(`return {
        loaded: performance.getEntriesByType('navigation')[0]?.name.replace(location.origin, ''),
        path: location.pathname,
        text: document.body.innerText,
        editor: document.querySelector('.ProseMirror') !== null,
        tabs: [...document.querySelectorAll('[role="tab"]')].map(
          (tab) => tab.textContent.trim() + (tab.getAttribute('aria-selected') === 'true' ? '*' : '')
        )
      };`);
    await waitFor(async () => (await landing()).text.includes('No file open'), { what: 'the empty editor' });
    await sleep(2000);
    const shown = await landing();
    assert.equal(shown.loaded, '/notes', 'the full load went to "/notes"');
    assert.equal(shown.path, '/edit');
    assert.ok(!shown.text.includes('Page not found'), shown.text);
    assert.ok(!shown.text.includes('A note whose page keeps crashing'), 'the note is not shown');
    assert.equal(shown.editor, false, 'no editor is open');
    assert.ok(shown.tabs.some((tab) => tab.startsWith('heavy') && !tab.endsWith('*')), `tabs: ${shown.tabs}`);
    assert.ok(shown.tabs.some((tab) => tab.endsWith('*') && !tab.startsWith('heavy')), `tabs: ${shown.tabs}`);
    fs.mkdirSync(artifacts, { recursive: true });
    for (const width of [null, 640]) {
      if (width) await resizeWindow(session, width, 760);
      for (const dark of [false, true]) {
        await session.execute('document.documentElement.classList.toggle("dark", arguments[0]);', [dark]);
        await painted(session);
        const png = await session.screenshot();
        const name = `crash-loop-home${width ? '-narrow' : ''}-${dark ? 'dark' : 'light'}`;
        fs.writeFileSync(path.join(artifacts, `${name}.png`), png);
        assert.ok(distinctColours(decodePng(png)) > 2, `the screenshot ${name} is blank`);
      }
    }
    await session.execute('document.documentElement.classList.remove("dark");');

    // The load after shows nothing.
    await session.refresh();
    assert.ok(await waitFor(() => ready(session), { timeoutMs: 30000, what: 'the reloaded page' }));
    await sleep(1000);
    assert.ok(!(await toasts(session)).includes(NOTICE));
    assert.equal(app.exitStatus(), null);

    // A later launch opens the note as usual.
    // Asked a moment later: a script still running when the program ends would keep its driver
    // waiting for an answer.
    await session.execute('setTimeout(() => window.__TEVRA_IPC__.invoke("quit_without_saving"), 200);');
    assert.equal(await app.waitForExit(), 0);
    // Its driver kept the first, dead session: stopped with the others.
    drivers.push(app.driver);
    app = await Tevra.launch(profile, [note]);
    assert.equal(await waitFor(() => ready(app.session), { timeoutMs: 20000, what: 'the later launch' }).then(() =>
      waitFor(async () => {
        const at = await ready(app.session);
        return at?.startsWith('/edit/') ? at : null;
      }, { timeoutMs: 20000, what: 'the note open again' })
    ), route);
    await waitFor(
      () => app.execute('return document.body.innerText.includes("A note whose page keeps crashing");'),
      { what: "the note's text" }
    );
    assert.ok(!(await toasts(app.session)).includes(NOTICE));
  });
});
