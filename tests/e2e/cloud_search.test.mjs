// The cloud sidebar's search on the real program against the stand-in: typing searches after a
// pause and Enter at once, a result opens its note; with the service refusing connections the
// answers come from the offline index under its notice; seventeen distinct words are refused on
// the page without a request. The results are looked at in both themes.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { CloudStandIn, loadAgain, useStandIn, cloudCall as cloud } from './lib/cloud.mjs';
import { addNotes, spaceFolder, twoSpaces } from './lib/cloud_notes.mjs';
import { markElement } from './lib/page.mjs';
import { screenshotThemes } from './lib/screens.mjs';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const path = (app) => app.execute('return location.pathname;');

async function seed(service, user) {
  const { personal } = await twoSpaces(service, user.token);
  const one = async (title, description = '') => (await addNotes(service, user.token, personal.id, 1, () => title, () => description))[0];
  await addNotes(service, user.token, personal.id, 4, (i) => `Plain note ${i}`);
  const harbour = await one('Harbour soundings', 'depths at low tide');
  const zebra = await one('Zebra crossing survey');
  return { harbour: { id: harbour }, zebra: { id: zebra } };
}

const searches = async (service) =>
  (await service.requests()).filter((r) => r.method === 'GET' && r.path.startsWith('/api/search'));

describe('cloud search', () => {
  let service;
  before(async () => {
    service = await CloudStandIn.start();
  });
  after(() => service?.stop());

  test('typing and Enter find and open notes; offline answers; seventeen words are refused', async () => {
    const user = await service.newUser('sam');
    const notes = await seed(service, user);
    const profile = new Profile();
    const app = await Tevra.launch(profile);
    try {
      await useStandIn(app, service);
      await app.skipOnboarding();
      assert.equal(await cloud(app, 'signIn(arguments[0], arguments[1])', [user.email, user.password]), null);
      await waitFor(
        async () => {
          const state = await cloud(app, 'offlineState()');
          return state.stage === 'complete' && state.counts.prompts >= 6;
        },
        { timeoutMs: 60000, what: 'the offline copy' }
      );
      await loadAgain(app, 'location.assign(arguments[0])', ['/notes']);
      // The newest note opens by itself and takes the focus; typing starts after that.
      await waitFor(async () => (await path(app)) === `/notes/${notes.zebra.id}`, { timeoutMs: 30000, what: 'the first note opened' });
      const field = await markElement(app, 'return document.querySelector(\'.sidebar input[aria-label="Search cloud notes"]\');', 'the search field', [], 30000);
      const result = (id) => `return document.querySelector('[data-search-results] [data-result-id="${id}"]');`;
      const offlineLine = () =>
        app.execute('return document.querySelector("[data-search-results] .offline")?.textContent.trim() ?? null;');

      // Typing: the search runs by itself after the pause.
      await service.control('DELETE', '/requests');
      await app.session.sendKeys(field, 'harbour');
      await markElement(app, result(notes.harbour.id), 'the typed search\'s result', [], 20000);
      await waitFor(
        () => app.execute('return document.querySelector("[data-search-results] .title strong")?.textContent === "Harbour";'),
        { what: 'the whole typed word searched' }
      );
      assert.equal(await offlineLine(), null);
      const sent = await searches(service);
      assert.ok(sent.length >= 1, 'the service was asked');
      await screenshotThemes(app, 'cloud-search-results');
      await app.session.clickElement(await markElement(app, result(notes.harbour.id), 'the result'));
      await waitFor(async () => (await path(app)) === `/notes/${notes.harbour.id}`, { what: 'the found note opened' });
      assert.equal(await app.execute('return new URLSearchParams(location.search).get("q");'), 'harbour');
      await markElement(
        app,
        'return [...document.querySelectorAll(\'.note-page input[aria-label="Note title"]\')].find((e) => e.value === "Harbour soundings") ?? null;',
        'the note',
        [],
        20000
      );

      // Enter searches at once.
      await app.session.sendKeys(field, ESCAPE);
      await app.session.sendKeys(field, `zebra${ENTER}`);
      await app.session.clickElement(await markElement(app, result(notes.zebra.id), 'the submitted search\'s result', [], 20000));
      await waitFor(async () => (await path(app)) === `/notes/${notes.zebra.id}`, { what: 'the second note opened' });

      // Connections refused: the offline index answers, a typo included, under its notice.
      await service.control('POST', '/refuse', {});
      try {
        await app.session.sendKeys(field, ESCAPE);
        await app.session.sendKeys(field, `harbur${ENTER}`);
        await markElement(app, result(notes.harbour.id), 'the offline result', [], 30000);
        assert.equal(await offlineLine(), 'Offline search: titles and descriptions only');
        await screenshotThemes(app, 'cloud-search-offline');
      } finally {
        await service.control('DELETE', '/refuse');
      }

      // Seventeen distinct words: the message, and no request reaches the service.
      await service.control('DELETE', '/requests');
      await app.session.sendKeys(field, ESCAPE);
      const words = Array.from({ length: 17 }, (_, i) => `word${i}`).join(' ');
      await app.session.sendKeys(field, `${words}${ENTER}`);
      await markElement(
        app,
        'return [...document.querySelectorAll("[data-search-results] [role=alert]")].find((e) => e.textContent.trim() === "Use at most 16 distinct search terms.") ?? null;',
        'the terms message',
        [],
        10000
      );
      await new Promise((resolve) => setTimeout(resolve, 600));
      assert.deepEqual(await searches(service), []);
    } finally {
      await app.dispose();
      profile.remove();
    }
  });

  test('in the Folders view a note title opens its folder with that note alone; nonsense says so', async () => {
    const user = await service.newUser('ria');
    const { personal, shared } = await twoSpaces(service, user.token);
    const spaceId = personal.space_id;
    const garden = await spaceFolder(service, user.token, spaceId, 'Garden');
    await addNotes(service, user.token, garden.id, 1, () => 'Compost rota');
    await addNotes(service, user.token, personal.id, 2, (i) => `Plain note ${i}`);
    const [harbour] = await addNotes(service, user.token, personal.id, 1, () => 'Harbour soundings');
    const profile = new Profile();
    const app = await Tevra.launch(profile);
    try {
      await useStandIn(app, service);
      await app.skipOnboarding();
      assert.equal(await cloud(app, 'signIn(arguments[0], arguments[1])', [user.email, user.password]), null);
      await loadAgain(app, 'location.assign(arguments[0])', ['/notes']);
      await app.session.clickElement(
        await markElement(app, 'return [...document.querySelectorAll(".sidebar [role=tab]")].find((e) => e.textContent.trim() === "Folders") ?? null;', 'the Folders view', [], 30000)
      );
      const field = await markElement(app, 'return document.querySelector(\'.sidebar input[aria-label="Search cloud notes"]\');', 'the search field');
      const shown = () =>
        app.execute(`return [...document.querySelectorAll('[data-folder-id], [data-note-id]')].map((e) =>
          e.dataset.noteId ? 'n:' + e.dataset.noteId : 'f:' + e.dataset.folderId + (e.getAttribute('aria-expanded') === 'true' ? '+' : ''));`);

      await app.session.sendKeys(field, 'harbour');
      await markElement(app, `return document.querySelector('[data-note-id="${harbour}"]');`, 'the matching note in the tree', [], 30000);
      assert.deepEqual(await shown(), [`f:${personal.id}+`, `n:${harbour}`], 'only the note\'s folder, opened, with that note');
      assert.equal(await app.execute(`return !!document.querySelector('[data-folder-id="${shared.id}"], [data-folder-id="${garden.id}"]');`), false);
      await screenshotThemes(app, 'cloud-tree-search');
      assert.equal(await app.execute(`return localStorage.getItem('folder-search-query');`), 'harbour');

      await app.session.sendKeys(field, ESCAPE);
      await app.session.sendKeys(field, 'qwxzyv');
      await markElement(
        app,
        'return [...document.querySelectorAll(".sidebar p")].find((e) => e.textContent.trim() === \'No folders or notes matching "qwxzyv"\') ?? null;',
        'the no-matches line',
        [],
        20000
      );
      assert.deepEqual(await shown(), []);
    } finally {
      await app.dispose();
      profile.remove();
    }
  });
});
