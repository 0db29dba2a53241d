// Content search on the real program: the page registers files through its bridge, searches
// them with needles sent as UTF-16 code units, reads heads and link candidates, and clears.
// Needles of fewer than three characters find nothing, whatever the script.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

// Runs in the page: what the page's file backend does around the search commands.
const pageSearch = `
  const [generation, query, done] = arguments;
  const needle = Array.from({ length: query.length }, (_, i) => query.charCodeAt(i));
  window.__TEVRA_IPC__.invoke('local_search_scan', { generation, needle, fallbackLength: query.length }).then(
    (hits) => done({ ok: true, hits: hits.sort((a, b) => a.id.localeCompare(b.id)) }),
    (error) => done({ ok: false, error }));`;

describe('content search from the page', () => {
  const profile = new Profile();
  const notes = path.join(profile.root, 'notes');
  let app;

  before(async () => {
    fs.mkdirSync(notes);
    fs.writeFileSync(path.join(notes, 'dogs.md'), '# Pets\n\nThe big dog sleeps in the sun.\n');
    fs.writeFileSync(path.join(notes, 'tokyo.md'), '# 旅行\n\n東京タワーに行った 😀\n');
    fs.writeFileSync(path.join(notes, 'links.md'), 'See [[Pets]] and [the tower](tokyo.md).\n');
    fs.writeFileSync(path.join(notes, 'page.html'), '<p>the big dog</p>\n');
    app = await Tevra.launch(profile);
    // The workspace clears the registry once it has loaded, at a moment of its own that would
    // race the calls below: they run from a document of the application's origin on which the
    // workspace does not run.
    await app.session.navigate('app://tevra.localhost/tevra-black.svg');
    await waitFor(() => app.execute('return typeof window.__TEVRA_IPC__ === "object";'), {
      what: 'the bridge on the plain document'
    });
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('registers files and finds them by their content', async () => {
    const entries = ['dogs.md', 'tokyo.md', 'links.md', 'page.html'].map((name) => ({
      id: name,
      path: path.join(notes, name),
      content: null,
      mtime: null,
      deferBaseline: name === 'links.md'
    }));
    assert.deepEqual(await app.invoke('local_search_register', { entries }), { ok: true, value: 4 });

    const multi = await app.executeAsync(pageSearch, [1, 'BIG dog']);
    assert.deepEqual(multi, {
      ok: true,
      hits: [
        {
          id: 'dogs.md',
          snippet: '# Pets The big dog sleeps in the sun.',
          contentPhraseMatch: true,
          contentMatchedTerms: 2,
          contentMatchRanges: [
            [11, 14],
            [15, 18]
          ]
        }
      ]
    });

    const cjk = await app.executeAsync(pageSearch, [2, 'タワー']);
    assert.deepEqual(cjk, { ok: true, hits: [{ id: 'tokyo.md', snippet: '# 旅行 東京タワーに行った 😀' }] });

    const none = await app.executeAsync(pageSearch, [3, 'cat']);
    assert.deepEqual(none, { ok: true, hits: [] });

    // Fewer than three characters find nothing, in any script; three or more do.
    for (const [generation, query] of [
      [4, '東京'],
      [5, '😀'],
      [6, '旅行 東京']
    ]) {
      assert.deepEqual(await app.executeAsync(pageSearch, [generation, query]), { ok: true, hits: [] }, query);
    }
    const longer = await app.executeAsync(pageSearch, [7, '東京タワー']);
    assert.deepEqual(
      longer.hits.map((hit) => hit.id),
      ['tokyo.md']
    );
  });

  test('heads, baselines and link candidates', async () => {
    const heads = await app.invoke('local_search_heads', { ids: ['tokyo.md', 'unknown'] });
    assert.equal(heads.ok, true);
    assert.equal(heads.value.length, 1);
    const [head] = heads.value;
    assert.deepEqual(Object.keys(head).sort(), ['content', 'hash', 'id', 'lossy', 'mtime', 'stable', 'truncated', 'utf16Units']);
    assert.equal(head.content, '# 旅行\n\n東京タワーに行った 😀\n');
    assert.equal(head.utf16Units, head.content.length);
    assert.equal(head.truncated, false);
    assert.match(head.hash, /^[0-9a-f]{16}$/);

    const baselines = await app.invoke('local_search_baselines', { ids: ['dogs.md', 'links.md'] });
    assert.deepEqual(baselines.value.map((b) => b.id), ['dogs.md']);

    const links = await app.invoke('local_search_links', { ids: ['dogs.md', 'links.md', 'gone'] });
    assert.deepEqual(links, { ok: true, value: ['links.md', 'gone'] });
  });

  test('a clear empties the registry and refuses bad registrations', async () => {
    assert.deepEqual(await app.invoke('local_search_clear'), { ok: true, value: 0 });
    assert.deepEqual(await app.executeAsync(pageSearch, [1, 'big dog']), { ok: true, hits: [] });
    assert.deepEqual(
      await app.invoke('local_search_register', { entries: [{ id: 'x', path: `${notes}/../x.md` }] }),
      { ok: false, error: "path rejected: '..' components are not allowed" }
    );
    assert.deepEqual(await app.invoke('local_search_register', { entries: [['x', '/a.md']] }), {
      ok: false,
      error:
        'invalid args `entries` for command `local_search_register`: invalid length 2, expected struct Registration with 5 elements'
    });
  });
});
