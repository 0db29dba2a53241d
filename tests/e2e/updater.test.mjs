// Updates on the real program, from a release server on 127.0.0.1: a signed newer package
// gives the pill, and a click puts it in place of the program and starts it; a package whose
// bytes differ from what was signed is never offered and leaves the program as it was.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { minisignKeys, releaseServer } from './lib/releases.mjs';
import { Profile, Tevra, binary, waitFor } from './lib/tevra.mjs';

function installCopy(profile) {
  const installed = path.join(profile.root, 'bin', 'tevra');
  fs.mkdirSync(path.dirname(installed), { recursive: true });
  fs.copyFileSync(binary, installed);
  fs.chmodSync(installed, 0o755);
  return installed;
}

const pillText = (app) =>
  app.execute('return document.querySelector(".update-pill")?.textContent.trim() ?? null;');

describe('updates', () => {
  const keys = minisignKeys();

  describe('a signed newer release', () => {
    const profile = new Profile();
    after(() => profile.remove());

    test('shows the pill, and a click replaces the program and starts it', async () => {
      const installed = installCopy(profile);
      const report = path.join(profile.root, 'restarted');
      const pkg = Buffer.from(`#!/bin/sh\necho "0.2.0 $*" > "${report}"\n`);
      const { server, endpoint } = await releaseServer(pkg, keys.sign(pkg));
      const app = await Tevra.launch(profile, [], {
        program: installed,
        env: { TEVRA_UPDATER_ENDPOINT: endpoint, TEVRA_UPDATER_PUBKEY: keys.publicKey }
      });
      try {
        const text = await waitFor(() => pillText(app), { timeoutMs: 20000, what: 'the update pill' });
        assert.equal(text, 'Update 0.2.0 ready');
        assert.match(profile.logText(), /\[updater\] downloaded 0\.2\.0, waiting for the user/);
        assert.deepEqual(fs.readFileSync(installed), fs.readFileSync(binary));
        await app.execute(
          'setTimeout(() => document.querySelector(".update-pill").click(), 200); return true;'
        );
        const restarted = await waitFor(() => fs.existsSync(report) && fs.readFileSync(report, 'utf8'), {
          timeoutMs: 15000,
          what: 'the updated program'
        });
        assert.equal(restarted.trim(), '0.2.0 --automation');
        assert.deepEqual(fs.readFileSync(installed), pkg);
        assert.equal(fs.statSync(installed).mode & 0o777, 0o755);
      } finally {
        await app.dispose();
        server.close();
      }
    });
  });

  describe('a package changed after signing', () => {
    const profile = new Profile();
    after(() => profile.remove());

    test('is never offered and leaves the program as it was', async () => {
      const installed = installCopy(profile);
      const pkg = Buffer.from('#!/bin/sh\necho tampered\n');
      const signature = keys.sign(pkg);
      const tampered = Buffer.from(pkg);
      tampered[12] ^= 1;
      const { server, requests, endpoint } = await releaseServer(tampered, signature);
      const app = await Tevra.launch(profile, [], {
        program: installed,
        env: { TEVRA_UPDATER_ENDPOINT: endpoint, TEVRA_UPDATER_PUBKEY: keys.publicKey }
      });
      try {
        await waitFor(() => requests.includes('/tevra-0.2.0'), { timeoutMs: 20000, what: 'the download' });
        await waitFor(() => /\[updater\] refused 0\.2\.0/.test(profile.logText()), {
          timeoutMs: 10000,
          what: 'the refusal in the log'
        });
        assert.equal(await pillText(app), null);
        assert.deepEqual(fs.readFileSync(installed), fs.readFileSync(binary));
        const downloads = path.join(profile.appFolder('cache'), 'updates');
        assert.deepEqual(fs.existsSync(downloads) ? fs.readdirSync(downloads) : [], []);
      } finally {
        await app.dispose();
        server.close();
      }
    });
  });
});
