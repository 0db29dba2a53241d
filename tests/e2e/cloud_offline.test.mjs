// The signed-in user's cloud notes kept offline, on the real program against the stand-in: one
// full download at sign-in into an encrypted cache (no note text readable in the profile, the key
// not extractable), a restart that asks only for what changed, another client's edit arriving
// with that delta, searches by title prefix and by a typo with the service refusing
// connections, another user's sign-in wiping the first user's copy before its own download, and
// a sign-out that leaves both databases and the cached API answers empty.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { CloudStandIn, useStandIn, cloudCall as cloud } from './lib/cloud.mjs';
import { addNotes, twoSpaces } from './lib/cloud_notes.mjs';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

const settled = (app, check, what) =>
  waitFor(async () => {
    const state = await cloud(app, 'offlineState()');
    return check(state) ? state : null;
  }, { timeoutMs: 60000, what });

const syncCalls = async (service, path) =>
  (await service.requests()).filter((r) => r.method === 'GET' && r.path === path).length;

describe('cloud notes offline', () => {
  let service;
  before(async () => {
    service = await CloudStandIn.start();
  });
  after(() => service?.stop());

  test('encrypted copy, delta on restart, offline search, user switch and sign-out', async () => {
    const ann = await service.newUser('ann');
    const { personal, shared } = await twoSpaces(service, ann.token);
    const personalIds = await addNotes(service, ann.token, personal.id, 250, (i) => `Field report ${i}`, (i) => (i === 7 ? 'harbour soundings' : ''));
    await addNotes(service, ann.token, shared.id, 249, (i) => `Team memo ${i}`);
    const [known] = await addNotes(service, ann.token, shared.id, 1, () => 'Zanzibar expedition ledger');
    const profile = new Profile();
    let app = await Tevra.launch(profile);
    try {
      await useStandIn(app, service);
      await service.control('DELETE', '/requests');
      assert.equal(await cloud(app, 'signIn(arguments[0], arguments[1])', [ann.email, ann.password]), null);
      const first = await settled(app, (s) => s.stage === 'complete' && s.counts.prompts === 500, 'the full download');
      assert.equal(first.counts.folders >= 2, true);
      assert.equal(await syncCalls(service, '/api/sync/all'), 1, 'one full download at sign-in');

      // What rests in the profile: no note text in the clear, the key locked.
      const raw = await cloud(app, 'rawOfflineValues()');
      const cacheText = JSON.stringify(raw.cache);
      for (const text of ['Zanzibar', 'Field report', 'harbour soundings', 'Body of note']) {
        assert.equal(cacheText.includes(text), false, `"${text}" is stored in the clear`);
      }
      const keyRecord = JSON.parse(raw.keys.find((s) => s.name === 'encryption-keys').values[0]);
      assert.deepEqual({ ...keyRecord.key, usages: keyRecord.key.usages.sort() }, {
        cryptoKey: true,
        extractable: false,
        usages: ['decrypt', 'encrypt']
      });
      assert.equal('keyMaterial' in keyRecord, false);
      assert.equal((await cloud(app, 'offlineCachedNote(arguments[0])', [known])).title, 'Zanzibar expedition ledger');
      const byDescription = await cloud(app, 'offlineSearchFor(arguments[0])', ['harbour']);
      assert.deepEqual(byDescription.map((r) => r.title), ['Field report 7']);

      // Another client renames a note; the next start asks only for what changed since.
      const current = await service.get(`/api/prompts/${personalIds[3]}`, { token: ann.token });
      const renamed = await service.request('PATCH', `/api/prompts/${personalIds[3]}`, {
        token: ann.token,
        body: { title: 'Renamed elsewhere' },
        headers: { 'If-Match': current.headers.get('etag') }
      });
      assert.ok(renamed.status < 300, JSON.stringify(renamed.body));
      // A delta within 30 s of the last download is skipped by design.
      await new Promise((resolve) => setTimeout(resolve, 31000));
      await app.quit();
      app = await Tevra.launch(profile);
      await service.control('DELETE', '/requests');
      await settled(app, (s) => s.isInitialized && s.stage === 'complete', 'the delta after the restart');
      assert.equal(await syncCalls(service, '/api/sync/all'), 0, 'no full download after a restart');
      assert.equal(await syncCalls(service, '/api/sync/delta'), 1);
      assert.equal((await cloud(app, 'offlineCachedNote(arguments[0])', [personalIds[3]])).title, 'Renamed elsewhere');

      // While the program runs, another client's edit arrives by the live stream, before any delta.
      const other = await service.get(`/api/prompts/${personalIds[4]}`, { token: ann.token });
      const edited = await service.request('PATCH', `/api/prompts/${personalIds[4]}`, {
        token: ann.token,
        body: { title: 'Changed while open' },
        headers: { 'If-Match': other.headers.get('etag'), 'X-Client-ID': 'another-device' }
      });
      assert.ok(edited.status < 300, JSON.stringify(edited.body));
      await waitFor(
        async () => (await cloud(app, 'offlineCachedNote(arguments[0])', [personalIds[4]]))?.title === 'Changed while open',
        { timeoutMs: 30000, what: 'the edit in the offline copy by the live stream' }
      );
      assert.equal(await syncCalls(service, '/api/sync/delta'), 1, 'no delta was needed');

      // The service refuses connections: the copy still lists and searches.
      await service.control('POST', '/refuse', {});
      try {
        const prefix = await cloud(app, 'offlineSearchFor(arguments[0])', ['zanzi']);
        assert.deepEqual(prefix.map((r) => [r.title, r.space_name, r.folder_name]), [
          ['Zanzibar expedition ledger', 'Personal Space', 'Team library']
        ]);
        const typo = await cloud(app, 'offlineSearchFor(arguments[0])', ['expedtion']);
        assert.equal(typo[0]?.title, 'Zanzibar expedition ledger');
        assert.equal(typo[0]?.is_approximate, true);
        assert.equal((await cloud(app, 'offlineSearchFor(arguments[0])', ['renamed']))[0]?.title, 'Renamed elsewhere');
      } finally {
        await service.control('DELETE', '/refuse');
      }

      // Bob signs in over Ann: her copy is gone before his download answers.
      const bob = await service.newUser('bob');
      await addNotes(service, bob.token, (await twoSpaces(service, bob.token)).personal.id, 3, (i) => `Bob note ${i}`);
      await service.control('POST', '/delay', { ms: 4000, method: 'GET', path: '/api/sync/all' });
      assert.equal(await cloud(app, 'signIn(arguments[0], arguments[1])', [bob.email, bob.password]), null);
      const during = await settled(app, (s) => s.isSyncing, 'bob\'s download to start');
      assert.deepEqual(during.counts, { prompts: 0, folders: 0, versions: 0 });
      const meanwhile = JSON.stringify((await cloud(app, 'rawOfflineValues()')).cache);
      assert.equal(meanwhile.includes(ann.id), false, 'nothing of the first user is left');
      await settled(app, (s) => s.stage === 'complete' && s.counts.prompts === 3, 'bob\'s download');
      assert.deepEqual(await cloud(app, 'offlineSearchFor(arguments[0])', ['zanzibar']), []);
      await service.control('POST', '/reset');

      // Sign-out leaves nothing.
      await cloud(app, 'signOut()');
      await settled(app, (s) => !s.isInitialized && s.counts.prompts === 0, 'the sign-out');
      const left = await cloud(app, 'rawOfflineValues()');
      assert.deepEqual(left.cache.flatMap((s) => s.values), []);
      assert.deepEqual(left.keys.flatMap((s) => s.values), []);
      assert.deepEqual((await cloud(app, 'apiCacheNames()')).filter((n) => n.startsWith('tevra-api-')), []);
    } finally {
      await app.quit();
      profile.remove();
    }
  });
});
