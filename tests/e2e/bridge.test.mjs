// The command bridge on the real program: answers and rejections as the page sees them, the
// refusal of calls from a sandboxed child frame, the second start, and the close handshake.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { descendants } from './lib/processes.mjs';
import { Profile, Tevra, binary, waitFor } from './lib/tevra.mjs';

describe('commands from the page', () => {
  const profile = new Profile();
  const note = path.join(profile.root, 'start.md');
  let app;

  before(async () => {
    fs.writeFileSync(note, '# Start\n');
    app = await Tevra.launch(profile, [note]);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('answer values, plain rejections and error records', async () => {
    // The page takes the note named at start for itself and opens it, which leaves nothing pending.
    await waitFor(() => app.execute(`return location.pathname.startsWith('/edit/') && document.title.includes('start.md');`), {
      timeoutMs: 20000,
      what: 'the note named at start to open'
    });
    const cases = [
      ['take_pending_open_files', {}, { ok: true, value: [] }],
      ['quit_ack', {}, { ok: true, value: false }],
      [
        'set_window_close_guard',
        { active: 'yes' },
        {
          ok: false,
          error:
            'invalid args `active` for command `set_window_close_guard`: invalid type: string "yes", expected a boolean'
        }
      ],
      [
        'sync_status',
        { anything: [1, 2] },
        {
          ok: false,
          error: {
            error_type: 'platform_unsupported',
            message: 'Tevra Sync is not available on this platform (linux). The sync daemon ships for macOS only.'
          }
        }
      ],
      ['quit_Ack', {}, { ok: false, error: 'Command quit_Ack not found' }],
      ['plugin:window|maximize', {}, { ok: false, error: 'Command plugin:window|maximize not allowed by ACL' }]
    ];
    for (const [command, args, expected] of cases) {
      assert.deepEqual(await app.invoke(command, args), expected, command);
    }
  });

  test('a sandboxed child frame cannot call a command', async () => {
    await app.execute(`
      const frame = document.createElement('iframe');
      frame.id = 'untrusted';
      frame.setAttribute('sandbox', 'allow-scripts');
      frame.srcdoc = '<p>user document</p>';
      document.body.appendChild(frame);`);
    await waitFor(() => app.execute('return !!document.getElementById("untrusted").contentWindow;'));
    const frame = await app.execute('return document.getElementById("untrusted");');
    await app.session.call('POST', '/frame', { id: frame });
    const outcome = await app.executeAsync(`
      const done = arguments[arguments.length - 1];
      fetch('ipc://localhost/log_update_event', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ event: 'downloaded', version: '9.8.7' })
      }).then((r) => done('status ' + r.status), (e) => done('failed: ' + e));`);
    await app.session.call('POST', '/frame', { id: null });
    assert.doesNotMatch(outcome, /status 200/);
    assert.equal(await app.execute('return typeof window.frames[0].__TEVRA_IPC__;').catch(() => 'undefined'), 'undefined');
    assert.doesNotMatch(profile.logText(), /9\.8\.7/);
  });

  test('a second start hands its markdown file to the running window and ends', async () => {
    await app.execute(`
      window.__opened = [];
      window.__TEVRA_IPC__.listen('file:open', (event) => window.__opened.push(...event.payload));`);
    const second = path.join(profile.root, 'notes', 'plan.md');
    fs.mkdirSync(path.dirname(second), { recursive: true });
    fs.writeFileSync(second, '# Plan\n');
    const run = spawnSync(binary, ['notes/plan.md', 'missing.md'], {
      cwd: profile.root,
      env: profile.env,
      timeout: 20000
    });
    assert.equal(run.status, 0, String(run.stderr));
    const opened = await waitFor(async () => {
      const paths = await app.execute('return window.__opened;');
      return paths.length ? paths : null;
    });
    assert.deepEqual(opened, [second]);
  });
});


describe('closing', () => {
  const profile = new Profile();
  after(() => profile.remove());

  // WebDriver ends its session when the page crashes, so the program's own log tells the story.
  test('a page whose web process crashes is loaded again, but not when it crashes straight away', async () => {
    // Each page that starts prints a line, which tells when the new page runs.
    process.env.TEVRA_STARTUP_PROBE = 'print';
    const app = await Tevra.launch(profile).finally(() => delete process.env.TEVRA_STARTUP_PROBE);
    const pagesStarted = () => app.driver.output.split('startup-probe ').length - 1;
    try {
      await app.execute(`window.__TEVRA_IPC__.listen('tv://close-requested', () => {});`);
      assert.deepEqual(await app.invoke('set_window_close_guard', { active: true }), { ok: true, value: null });
      const launcher = Number(fs.readFileSync(`${app.exitFile}.pid`, 'utf8'));
      const crash = () => {
        const pages = descendants(launcher, 'WebKitWebProces');
        assert.equal(pages.length, 1, 'one web process runs the page');
        process.kill(pages[0], 'SIGKILL');
        return pages[0];
      };
      const first = crash();
      await waitFor(() => app.driver.output.includes('ended unexpectedly (crash); loading it again'));
      await waitFor(() => pagesStarted() === 2);
      assert.notEqual(crash(), first);
      await waitFor(() => app.driver.output.includes('crashed again within ten seconds'));
      assert.equal(app.exitStatus(), null);
    } finally {
      await app.dispose();
    }
  });

  test('a close request with the guard held waits for the page; quitting without saving exits 0', async () => {
    const app = await Tevra.launch(profile);
    try {
      // The page's close guard holds the window, as it does for a note that is still saving.
      await waitFor(() => app.execute('return !!window.__tevraAutomation?.setWindowCloseHandler;'));
      await app.execute(`
        window.__closeRequests = 0;
        window.__tevraAutomation.setWindowCloseHandler((event) => {
          event.preventDefault();
          window.__closeRequests++;
        });`);
      assert.deepEqual(await app.invoke('set_window_close_guard', { active: true }), { ok: true, value: null });
      await app.invoke('plugin:window|close');
      await waitFor(() => app.execute('return window.__closeRequests === 1;'));
      // Longer than the close watchdog: the guard keeps the window.
      await new Promise((r) => setTimeout(r, 16000));
      assert.equal(app.exitStatus(), null);
      assert.equal(await app.execute('return document.documentElement.dataset.tvReady;'), '1');
      assert.equal(await app.quit(), 0);
    } finally {
      await app.dispose();
    }
  });
});

describe('restart for an update', () => {
  const profile = new Profile();
  after(() => profile.remove());

  test('the program installed at the start path runs again, with the same arguments, and the lock is free', async () => {
    // A copy of the program that the "update" then replaces, as an installer would.
    const installed = path.join(profile.root, 'bin', 'tevra');
    fs.mkdirSync(path.dirname(installed));
    fs.copyFileSync(binary, installed);
    fs.chmodSync(installed, 0o755);
    const app = await Tevra.launch(profile, ['--flag-for-restart'], { program: installed });
    try {
      const report = path.join(profile.root, 'restarted');
      const lock = path.join(profile.appFolder('run'), 'instance.lock');
      const update = `${installed}.new`;
      fs.writeFileSync(
        update,
        `#!/bin/sh\nif flock -n "${lock}" true; then state=free; else state=held; fi\necho "$state $*" > "${report}"\n`,
        { mode: 0o755 }
      );
      fs.renameSync(update, installed);
      // The command never answers: the process is replaced, so the call goes out after this
      // script has returned to the driver.
      await app.execute(`setTimeout(() => window.__TEVRA_IPC__.invoke('restart_for_update'), 200); return true;`);
      const text = await waitFor(() => fs.existsSync(report) && fs.readFileSync(report, 'utf8'), {
        timeoutMs: 15000,
        what: 'the restarted program'
      });
      assert.equal(text.trim(), 'free --automation --flag-for-restart');
      assert.equal(await app.waitForExit(), 0);
    } finally {
      await app.dispose();
    }
  });
});
