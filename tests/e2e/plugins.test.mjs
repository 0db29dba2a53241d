// The shell's plugins on the real program: a folder picked through the dialog (answered from
// the automation preset), web addresses and clicked links handed to the system's handler (a
// recording stand-in for xdg-open), the permission table's refusals, the web view's zoom and
// the deep link the program was started with.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PresetProfile, programVersion, Tevra, waitFor } from './lib/tevra.mjs';

const startLink = 'tevra://auth/callback?code=e2e-code';

// A profile whose runs find a recording xdg-open first on PATH and answer dialogs from a preset.
class PluginProfile extends PresetProfile {
  constructor() {
    super();
    this.notes = path.join(this.root, 'notes');
    this.open = this.notes;
    this.bin = path.join(this.root, 'bin');
    this.record = path.join(this.root, 'opened.txt');
    fs.mkdirSync(this.notes);
    fs.mkdirSync(this.bin);
    fs.writeFileSync(
      path.join(this.bin, 'xdg-open'),
      `#!/bin/sh\nprintf '%s\\n' "$*" >> '${this.record}'\n`,
      { mode: 0o755 }
    );
  }

  get env() {
    return {
      ...super.env,
      PATH: `${this.bin}:${process.env.PATH}`
    };
  }

  opened() {
    return fs.existsSync(this.record) ? fs.readFileSync(this.record, 'utf8').split('\n').filter(Boolean) : [];
  }
}

describe('plugins', () => {
  const profile = new PluginProfile();
  let app;

  before(async () => {
    app = await Tevra.launch(profile, [startLink]);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('a folder picked through the dialog comes back as its path', async () => {
    assert.deepEqual(await app.invoke('plugin:dialog|open', { directory: true, title: 'Open Folder' }), {
      ok: true,
      value: profile.notes
    });
    assert.deepEqual(await app.invoke('plugin:dialog|save', { defaultPath: 'plan.md' }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('plugin:dialog|message', { message: 'Remove?', buttons: 'yesNo' }), {
      ok: true,
      value: true
    });
  });

  test('open_url hands web addresses to the system handler and refuses others', async () => {
    assert.deepEqual(await app.invoke('plugin:opener|open_url', { url: 'https://tevra.app/docs?a=1' }), {
      ok: true,
      value: null
    });
    await waitFor(() => profile.opened().includes('https://tevra.app/docs?a=1'), { what: 'xdg-open to run' });
    assert.deepEqual(await app.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' }), {
      ok: false,
      error: 'Not allowed to open url file:///etc/passwd'
    });
    assert.equal(profile.opened().length, 1);
  });

  test('a link that opens a new window goes to the system handler', async () => {
    await app.execute(`
      const link = document.createElement('a');
      link.id = 'external';
      link.href = 'https://tevra.app/changelog';
      link.target = '_blank';
      link.textContent = 'Changelog';
      document.body.prepend(link);`);
    const link = await app.session.call('POST', '/element', { using: 'css selector', value: '#external' });
    await app.session.call('POST', `/element/${Object.values(link)[0]}/click`, {});
    await waitFor(() => profile.opened().includes('https://tevra.app/changelog'), { what: 'the link to open' });
    assert.match(await app.execute('return location.href;'), /^app:\/\/tevra\.localhost\//);
  });

  test('refused and unsupported commands are told apart', async () => {
    const cases = [
      ['plugin:clipboard-manager|read_text', 'Command plugin:clipboard-manager|read_text not allowed by ACL'],
      ['plugin:log|log', 'Command plugin:log|log not allowed by ACL'],
      ['plugin:window|show', 'Command plugin:window|show not allowed by ACL'],
      ['plugin:tray|new', 'plugin:tray|new is not supported on this platform']
    ];
    for (const [command, error] of cases) {
      assert.deepEqual(await app.invoke(command, {}), { ok: false, error }, command);
    }
    assert.deepEqual(await app.invoke('plugin:clipboard-manager|write_text', { text: 'copied' }), {
      ok: true,
      value: null
    });
    assert.deepEqual(await app.invoke('plugin:window|set_title', { value: 'Plan.md' }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('plugin:app|version', {}), { ok: true, value: programVersion });
  });

  test('the web view zoom scales the page', async () => {
    const before = await app.execute('return window.innerWidth;');
    assert.deepEqual(await app.invoke('plugin:webview|set_webview_zoom', { value: 2 }), { ok: true, value: null });
    const zoomed = await waitFor(async () => {
      const width = await app.execute('return window.innerWidth;');
      return width < before ? width : null;
    });
    assert.ok(Math.abs(zoomed - before / 2) <= 2, `${zoomed} is about half of ${before}`);
    await app.invoke('plugin:webview|set_webview_zoom', { value: 1 });
  });

  test('the deep link the program was started with', async () => {
    assert.deepEqual(await app.invoke('plugin:deep-link|get_current', {}), { ok: true, value: [startLink] });
  });
});
