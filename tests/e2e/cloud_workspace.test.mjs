// The cloud workspace on the real program, against the stand-in seeded with a personal space of
// 25 notes, a dashboard and a collection: from the editor the app bar's Cloud switch leads a
// signed-out user to "/cloud", whose sign-in leads into the workspace; My notes pages in as it
// scrolls; a dashboard shows in its frame and a collection as a table; Ctrl+K finds a note; the
// Folders view shows the folder tree, a folder made through its dialog joins it and "New note"
// makes a note through its dialog; Local goes back to the editor. The app bar is looked at in both themes on /edit, /cloud and a note.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { CloudStandIn, useStandIn } from './lib/cloud.mjs';
import { markElement, byText } from './lib/page.mjs';
import { screenshotThemes } from './lib/screens.mjs';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

const path = (app) => app.execute('return location.pathname;');

async function click(app, script, what, args = []) {
  await app.session.clickElement(await markElement(app, script, what, args, 20000));
}

// The note's title sits in its title field.
const noteTitled =
  'return [...document.querySelectorAll(\'.note-page input[aria-label="Note title"]\')].find((e) => e.value === arguments[0]) ?? null;';

async function seed(service, user) {
  const spaces = (await service.get('/api/spaces', { token: user.token })).body;
  const space = spaces.find((s) => s.type === 'personal');
  const folders = (await service.get(`/api/spaces/${space.id}/folders`, { token: user.token })).body;
  const folder = folders.find((f) => f.is_default) ?? folders[0];
  const make = async (body) => {
    const answer = await service.request('POST', `/api/folders/${folder.id}/prompts`, { token: user.token, body });
    assert.equal(answer.status, 201, JSON.stringify(answer.body));
    return answer.body;
  };
  for (let i = 1; i <= 25; i++) await make({ title: `Plain note ${String(i).padStart(2, '0')}`, content: `# Note ${i}\n\nBody ${i}.` });
  const dashboard = await make({
    title: 'Sales dashboard',
    content: '<!doctype html><html><body><h1 id="dash">Quarterly sales</h1></body></html>',
    metadata: { content_type: 'html_dashboard' }
  });
  const records = [
    { title: 'Alpha', id: 1 },
    { title: 'Beta', id: 2 }
  ];
  const collection = await make({
    title: 'Projects',
    content: '- title: Alpha\n  id: 1\n- title: Beta\n  id: 2\n',
    metadata: { is_collection: true, vault_data: records }
  });
  const marker = await make({ title: 'Zebra findable note', content: 'Striped.' });
  return { dashboard, collection, marker, folder, space };
}

describe('cloud workspace', () => {
  let service;
  before(async () => {
    service = await CloudStandIn.start();
  });
  after(() => service?.stop());

  test('Cloud switch, sign-in, My notes, a dashboard, a collection, Ctrl+K, Folders and back to Local', async () => {
    const user = await service.newUser('cara');
    const notes = await seed(service, user);
    const profile = new Profile();
    const app = await Tevra.launch(profile);
    try {
      await useStandIn(app, service);
      await app.skipOnboarding();
      await waitFor(async () => (await path(app)).startsWith('/edit'), { what: 'the editor' });
      await markElement(app, 'return document.querySelector(\'[data-desktop-view="local"][aria-current="page"]\');', 'Local as the current view');
      await screenshotThemes(app, 'navbar-edit');

      // Signed out, Cloud leads to the cloud entry page.
      await click(app, 'return document.querySelector(\'[data-desktop-view="cloud"]\');', 'the Cloud switch');
      await waitFor(async () => (await path(app)) === '/cloud', { what: '"/cloud"' });
      await markElement(app, byText('h1'), 'the heading', ['Tevra in the cloud']);
      await screenshotThemes(app, 'navbar-cloud');

      // Its Sign in opens the sign-in dialog; a sign-in leads into the workspace.
      await click(app, byText('main button'), 'Sign in', ['Sign in']);
      await click(app, byText('.auth-modal button'), 'Continue with email', ['Continue with email']);
      await app.session.sendKeys(await app.session.findElement('.auth-modal input[type="email"]'), user.email);
      await app.session.sendKeys(await app.session.findElement('.auth-modal input[type="password"]'), user.password);
      await click(app, byText('.auth-modal button'), 'the dialog\'s Sign in', ['Sign in']);
      // The first recent note opens by itself.
      await waitFor(async () => (await path(app)).startsWith('/notes/'), { timeoutMs: 30000, what: 'the workspace with a note open' });
      assert.equal(await path(app), `/notes/${notes.marker.id}`);
      await markElement(app, noteTitled, 'the note', ['Zebra findable note'], 20000);
      await screenshotThemes(app, 'navbar-note');

      // My notes: 20 rows, then the rest as the end of the list comes into view.
      const rows = () => app.execute('return document.querySelectorAll("[data-sidebar-view=recent] [data-note-id]").length;');
      await waitFor(async () => (await rows()) === 20, { what: 'the first page of My notes' });
      const sawLoading = await app.executeAsync(
        `const done = arguments[0];
         const body = document.querySelector('[data-sidebar-view=recent]');
         let saw = false;
         const observer = new MutationObserver(() => { if (body.textContent.includes('Loading more...')) saw = true; });
         observer.observe(body, { subtree: true, childList: true, characterData: true });
         body.scrollTop = body.scrollHeight;
         setTimeout(() => { observer.disconnect(); done(saw); }, 3000);`
      );
      await waitFor(async () => (await rows()) === 28, { what: 'every note in My notes' });
      assert.ok(sawLoading, '"Loading more..." showed while the next page loaded');

      // A dashboard renders in its frame; a collection as a table.
      await click(app, `return document.querySelector('[data-note-id="${notes.dashboard.id}"]');`, 'the dashboard');
      await markElement(app, 'return document.querySelector(".note-page[data-note-kind=html] iframe.dashboard-iframe");', 'the dashboard frame', [], 20000);
      await click(app, `return document.querySelector('[data-note-id="${notes.collection.id}"]');`, 'the collection');
      const table = await waitFor(
        () =>
          app.execute(
            'const t = document.querySelector(".note-page[data-note-kind=yaml] table"); return t ? [...t.querySelectorAll("th")].map((th) => th.textContent.trim()) : null;'
          ),
        { timeoutMs: 20000, what: 'the collection table' }
      );
      assert.deepEqual(table, ['title', 'id']);

      // Ctrl+K finds a note and opens it.
      await app.execute('document.body.focus(); return true;');
      await app.execute(
        "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true })); return true;"
      );
      const field = await markElement(app, 'return document.querySelector(\'[role=dialog][aria-label="Command palette"] input\');', 'the palette');
      await app.session.sendKeys(field, 'Zebra');
      await markElement(app, byText('#cmdk-listbox [role=option] .label'), 'the found note', ['Zebra findable note']);
      await app.session.sendKeys(field, '\uE007');
      await waitFor(async () => (await path(app)) === `/notes/${notes.marker.id}`, { what: 'the found note opened' });

      // The Folders view shows the tree with the seeded folder; a folder made through the dialog
      // is created on the service and appears in the tree.
      await click(app, byText('[role=tab]'), 'the Folders view', ['Folders']);
      const tree = '[data-sidebar-view=folders] [role=tree][aria-label="Cloud folders"]';
      await markElement(app, `return document.querySelector('${tree} [data-folder-id="${notes.folder.id}"]');`, 'the seeded folder in the tree', [], 20000);
      await screenshotThemes(app, 'cloud-folders-tree');
      await click(app, `return document.querySelector('${tree} .new-folder');`, 'New Folder');
      const name = await markElement(app, 'return document.querySelector(".create-folder-dialog input");', 'the folder name field');
      await app.session.sendKeys(name, 'Field trips');
      await click(app, byText('.create-folder-dialog button'), 'Create Folder', ['Create Folder']);
      await waitFor(() => app.execute('return !document.querySelector(".create-folder-dialog");'), { what: 'the dialog closed' });
      const made = (await service.get(`/api/spaces/${notes.space.id}/folders`, { token: user.token })).body.find((f) => f.name === 'Field trips');
      assert.ok(made, 'the folder exists on the service');
      await markElement(app, `return document.querySelector('${tree} [data-folder-id="${made.id}"]');`, 'the new folder in the tree');
      await app.execute(`document.querySelector('${tree} [data-folder-id="${made.id}"]').scrollIntoView({ block: 'center' }); return true;`);
      await screenshotThemes(app, 'cloud-folders-created');

      // "New note" opens the add-note dialog; its note opens and joins its folder in the tree.
      await click(app, byText('.sidebar button'), 'New note', ['+ New note']);
      const title = await markElement(app, 'return document.querySelector(".create-note-dialog #create-note-form input");', 'the note title field');
      await app.session.sendKeys(title, 'Trip plan');
      await click(app, byText('.create-note-dialog button'), 'Create Note', ['Create Note']);
      await markElement(app, noteTitled, 'the new note', ['Trip plan'], 20000);
      const created = (await path(app)).slice('/notes/'.length);
      assert.notEqual(created, notes.marker.id);
      await markElement(app, `return document.querySelector('${tree} [data-note-id="${created}"]');`, 'the new note in the tree', [], 20000);

      // Local goes back to the editor.
      await click(app, 'return document.querySelector(\'[data-desktop-view="local"]\');', 'the Local switch');
      await waitFor(async () => (await path(app)).startsWith('/edit'), { what: 'the editor again' });
      assert.ok(!profile.logText().includes('unwired fallback'), 'every screen wires its sign-in');
    } finally {
      await app.dispose();
      profile.remove();
    }
  });
});
