// The cloud folder tree on the real program, against the stand-in: folders made, nested and
// renamed through the tree's dialogs and menus, a note dragged into another folder, a folder
// dropped below itself refused, a delete undone (the child's undo first answers with the hint
// about its deleted parent), two .md files dropped from disk made notes, and the open note
// deleted by another client kept on screen, marked. Bad input shows its message and writes
// nothing on the service (its request log): an empty and a 101-character folder name, a 600 KB
// .md (refused before it is read) and a .pdf.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { CloudStandIn, useStandIn, cloudCall as cloud } from './lib/cloud.mjs';
import { DRAG_SCRIPT } from './lib/drag.mjs';
import { markElement, recordedToasts, recordToasts, byText } from './lib/page.mjs';
import { screenshotThemes } from './lib/screens.mjs';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

const TREE = '[data-sidebar-view=folders] [role=tree][aria-label="Cloud folders"]';
const folderRow = (id) => `document.querySelector('${TREE} [data-folder-id="${id}"]')`;
const noteRow = (id) => `document.querySelector('${TREE} [data-note-id="${id}"]')`;
const path = (app) => app.execute('return location.pathname;');

async function click(app, script, what, args = []) {
  await app.session.clickElement(await markElement(app, script, what, args, 20000));
}

async function waitToast(app, message, count = 1) {
  await waitFor(async () => (await recordedToasts(app)).filter((m) => m === message).length >= count, {
    timeoutMs: 20000,
    what: `the toast "${message}" (seen ${JSON.stringify(await recordedToasts(app))})`
  });
}

// The toast's Undo, pressed while the toast shows. Pressed from a script: toasts slide in and
// shift as others leave, and a pointer aimed at one Undo can land on its neighbour's.
async function undo(app, message) {
  const find = `return [...document.querySelectorAll('.toast-container')].find((t) => t.querySelector('.toast-message')?.textContent.trim() === arguments[0])?.querySelector('.toast-action') ?? null;`;
  await markElement(app, find, `Undo of "${message}"`, [message]);
  await app.execute(`(() => { ${find} })().click(); return true;`, [message]);
}

async function menu(app, folderId, item) {
  await click(app, `return ${folderRow(folderId)}?.querySelector('.menu-button') ?? null;`, 'Folder options');
  await click(app, byText('.menu [role=menuitem]'), item, [item]);
}

// Empties a field the way typing would, so that the page's binding sees it.
const clear = (app, script) =>
  app.execute(`const f = (() => { ${script} })(); f.value = ''; f.dispatchEvent(new Event('input', { bubbles: true })); return true;`);

async function folderDialog(app, name) {
  const script = 'return document.querySelector(".create-folder-dialog input");';
  const field = await markElement(app, script, 'the folder name field');
  await clear(app, script);
  if (name) await app.session.sendKeys(field, name);
  await click(app, byText('.create-folder-dialog button'), 'Create Folder', ['Create Folder']);
}

const foldersOf = async (service, user, spaceId) =>
  (await service.get(`/api/spaces/${spaceId}/folders`, { token: user.token })).body;

async function folderNamed(service, user, spaceId, name) {
  return waitFor(async () => (await foldersOf(service, user, spaceId)).find((f) => f.name === name && !f.deleted_at) ?? null, {
    what: `the folder "${name}" on the service`
  });
}

// Writes the service took since the log was last cleared.
const writes = async (service) => (await service.requests()).filter((r) => r.method !== 'GET').map((r) => `${r.method} ${r.path}`);

describe('cloud folders', () => {
  let service;
  before(async () => {
    service = await CloudStandIn.start();
  });
  after(() => service?.stop());

  test('folders made, nested, renamed, moved, deleted and undone; files dropped; the open note deleted elsewhere', async () => {
    const user = await service.newUser('fern');
    const space = (await service.get('/api/spaces', { token: user.token })).body.find((s) => s.type === 'personal');
    const inbox = (await foldersOf(service, user, space.id)).find((f) => f.is_default);
    const make = async (title) =>
      (await service.request('POST', `/api/folders/${inbox.id}/prompts`, { token: user.token, body: { title, content: `# ${title}` } })).body;
    const moving = await make('Moving note');
    const open = await make('Open note');
    const profile = new Profile();
    const app = await Tevra.launch(profile);
    try {
      await useStandIn(app, service);
      await app.skipOnboarding();
      assert.equal(await cloud(app, 'signIn(arguments[0], arguments[1])', [user.email, user.password]), null);
      await click(app, 'return document.querySelector(\'[data-desktop-view="cloud"]\');', 'the Cloud switch');
      await waitFor(async () => (await path(app)) === `/notes/${open.id}`, { timeoutMs: 30000, what: 'the newest note open' });
      await app.execute(DRAG_SCRIPT);
      await recordToasts(app);
      // Counts every read of a file's text, to show a refused file is never read.
      await app.execute(
        'window.__e2eReads = 0; for (const m of ["text", "arrayBuffer"]) { const real = Blob.prototype[m]; Blob.prototype[m] = function () { window.__e2eReads++; return real.call(this); }; } return true;'
      );
      await click(app, byText('[role=tab]'), 'the Folders view', ['Folders']);
      await markElement(app, `return ${folderRow(inbox.id)};`, 'the default folder', [], 20000);

      // A folder name that is empty or too long is refused in the dialog; nothing is sent.
      await service.control('DELETE', '/requests');
      await click(app, `return document.querySelector('${TREE} .new-folder');`, 'New Folder');
      await folderDialog(app, '');
      await markElement(app, byText('.create-folder-dialog [role=alert]'), 'the empty-name message', ['Folder name is required']);
      await folderDialog(app, 'x'.repeat(101));
      await markElement(app, byText('.create-folder-dialog [role=alert]'), 'the long-name message', ['Folder name must be 100 characters or less']);
      assert.deepEqual(await writes(service), [], 'a refused name writes nothing');

      // A folder, its subfolder and that one's subfolder; the third is renamed.
      await folderDialog(app, 'Alpha');
      const alpha = await folderNamed(service, user, space.id, 'Alpha');
      await markElement(app, `return ${folderRow(alpha.id)};`, 'Alpha in the tree');
      await menu(app, alpha.id, 'New Subfolder');
      await markElement(app, byText('.create-folder-dialog h2'), 'the subfolder dialog', ['Create New Subfolder']);
      await folderDialog(app, 'Beta');
      const beta = await folderNamed(service, user, space.id, 'Beta');
      assert.equal(beta.parent_id, alpha.id);
      await markElement(app, `return ${folderRow(beta.id)};`, 'Beta in the tree');
      await menu(app, beta.id, 'New Subfolder');
      await folderDialog(app, 'Gamma');
      const gamma = await folderNamed(service, user, space.id, 'Gamma');
      assert.equal(gamma.parent_id, beta.id);
      await markElement(app, `return ${folderRow(gamma.id)};`, 'Gamma in the tree');
      await click(app, `return ${folderRow(gamma.id)}?.querySelector('.menu-button') ?? null;`, 'Folder options of Gamma');
      const items = await app.execute('return [...document.querySelectorAll(".menu [role=menuitem]")].map((b) => b.textContent.trim());');
      assert.ok(!items.includes('New Subfolder'), `a third-level folder offers no subfolder: ${items}`);
      await click(app, byText('.menu [role=menuitem]'), 'Rename folder', ['Rename folder']);
      const renameScript = `return ${folderRow(gamma.id)}?.querySelector('input[aria-label="Folder name"]') ?? null;`;
      const renameField = await markElement(app, renameScript, 'the rename field');
      await clear(app, renameScript);
      await app.session.sendKeys(renameField, 'Gamma renamed');
      await click(app, `return ${folderRow(gamma.id)}?.querySelector('button[type=submit]') ?? null;`, 'Save');
      await waitToast(app, 'Folder renamed');
      await folderNamed(service, user, space.id, 'Gamma renamed');
      await screenshotThemes(app, 'cloud-folders-nested');

      // A note dragged from the default folder onto Alpha moves there on the service.
      if ((await app.execute(`return ${folderRow(inbox.id)}.getAttribute('aria-expanded');`)) !== 'true')
        await click(app, `return ${folderRow(inbox.id)}.querySelector('.row-main');`, 'the default folder');
      await markElement(app, `return ${noteRow(moving.id)};`, 'the note in the default folder', [], 20000);
      const over = await app.execute(`return window.__e2eDrag.internal(${noteRow(moving.id)}, ${folderRow(alpha.id)});`);
      assert.deepEqual(over, { accepted: true, effect: 'move' });
      await waitToast(app, 'Moved "Moving note" to Alpha');
      const moved = (await service.get(`/api/prompts/${moving.id}`, { token: user.token })).body;
      assert.equal(moved.folder_id, alpha.id);

      // A folder dropped below itself: its grandchild (a third-level folder) takes no drop at
      // all, and a drop that comes anyway is refused with the message, like one on its child.
      await service.control('DELETE', '/requests');
      const ontoGrandchild = await app.execute(`return window.__e2eDrag.internal(${folderRow(alpha.id)}, ${folderRow(gamma.id)});`);
      assert.equal(ontoGrandchild.accepted, false);
      await waitToast(app, 'Cannot move folder into its own subfolder');
      const ontoChild = await app.execute(`return window.__e2eDrag.internal(${folderRow(alpha.id)}, ${folderRow(beta.id)});`);
      assert.equal(ontoChild.accepted, true);
      await waitToast(app, 'Cannot move folder into its own subfolder', 2);
      assert.deepEqual(await writes(service), [], 'a refused move sends nothing');

      // Delete the child, then its parent; the child's undo first answers with the hint, and
      // works once the parent is back.
      await menu(app, gamma.id, 'Delete folder');
      await click(app, byText('.confirm-dialog button'), 'Delete', ['Delete']);
      await waitToast(app, 'Deleted "Gamma renamed"');
      await menu(app, beta.id, 'Delete folder');
      await click(app, byText('.confirm-dialog button'), 'Delete', ['Delete']);
      await waitToast(app, 'Deleted "Beta"');
      await waitFor(() => app.execute(`return !${folderRow(beta.id)};`), { what: 'Beta gone from the tree' });
      await undo(app, 'Deleted "Gamma renamed"');
      const hint = '"Gamma renamed" was not restored. Undo the delete of the folder above it first, then undo this one.';
      await waitToast(app, hint);
      await undo(app, 'Deleted "Beta"');
      await markElement(app, `return ${folderRow(beta.id)};`, 'Beta back in the tree', [], 20000);
      await undo(app, hint);
      await folderNamed(service, user, space.id, 'Gamma renamed');
      await markElement(app, `return ${folderRow(gamma.id)};`, 'Gamma back in the tree', [], 20000);

      // Two .md files dropped from disk onto Alpha become notes there.
      const dropped = await app.execute(
        `return window.__e2eDrag.files(${folderRow(alpha.id)}, [{ name: 'packing.md', text: '# Packing\\n\\nTent.' }, { name: 'route.md', text: '# Route\\n\\nNorth.' }]);`
      );
      assert.deepEqual(dropped, { accepted: true, effect: 'copy' });
      await waitToast(app, '2 notes imported');
      const inAlpha = (await service.get(`/api/folders/${alpha.id}/prompts`, { token: user.token })).body.map((n) => n.title).sort();
      assert.deepEqual(inAlpha, ['Moving note', 'packing', 'route']);

      // A .pdf dropped on the tree and a 600 KB .md dropped on Import File are refused unread.
      await service.control('DELETE', '/requests');
      await app.execute('window.__e2eReads = 0; return true;');
      await app.execute(`return window.__e2eDrag.files(${folderRow(alpha.id)}, [{ name: 'report.pdf', text: '%PDF-1.4' }]);`);
      await waitToast(app, 'Only .md and .txt files are supported');
      await menu(app, alpha.id, 'New Note');
      await click(app, byText('.create-note-dialog [role=tab]'), 'Import File', ['Import File']);
      const zone = 'document.querySelector(\'.create-note-dialog [aria-label="Drop zone for file import. Press Enter or Space to browse files."]\')';
      await markElement(app, `return ${zone};`, 'the file drop zone');
      await app.execute(`return window.__e2eDrag.files(${zone}, [{ name: 'big.md', text: 'x'.repeat(600 * 1024) }]);`);
      await markElement(app, byText('.create-note-dialog [role=alert]'), 'the size message', ['File too large (600.0 KB). Maximum: 500KB']);
      assert.equal(await app.execute('return window.__e2eReads;'), 0, 'no refused file is read');
      await screenshotThemes(app, 'cloud-import-refused');
      await click(app, byText('.create-note-dialog button'), 'Cancel', ['Cancel']);
      assert.deepEqual(await writes(service), [], 'refused files write nothing');

      // Another client deletes the open note: it stays on screen, marked.
      await click(app, `return ${noteRow(open.id)};`, 'the open note in the tree');
      await markElement(
        app,
        'return [...document.querySelectorAll(\'.note-page input[aria-label="Note title"]\')].find((e) => e.value === arguments[0]) ?? null;',
        'the note',
        ['Open note'],
        20000
      );
      const gone = await service.request('DELETE', `/api/prompts/${open.id}`, { token: user.token });
      assert.ok(gone.status < 300, `the other client's delete: ${gone.status}`);
      await markElement(app, byText('.note-page .deleted'), 'the mark', ['This note was deleted on another device.'], 20000);
      await markElement(
        app,
        'return [...document.querySelectorAll(\'.note-page input[aria-label="Note title"]\')].find((e) => e.value === arguments[0]) ?? null;',
        'the note still shown',
        ['Open note']
      );
      await waitFor(() => app.execute(`return !${noteRow(open.id)};`), { what: 'the note gone from the tree' });
      await screenshotThemes(app, 'cloud-note-deleted-elsewhere');
    } finally {
      await app.dispose();
      profile.remove();
    }
  });
});
