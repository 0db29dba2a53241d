// Organisations on the real program, against the stand-in: an owner makes an organisation (an
// empty or 101-character name is refused with nothing sent) and invites; a second user opens the
// link signed out, signs in and joins; the owner is told who joined; the member sees no controls;
// sharing a folder with one person asks to switch to individual access, and the member's tree
// learns of it; an expired link reads "Invalid Invite"; "/sync" takes an address for its list;
// Ctrl+K finds "Organizations".
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { CloudStandIn, loadAgain, useStandIn, cloudCall as cloud } from './lib/cloud.mjs';
import { markElement, recordToasts, recordedToasts, untilState, byText } from './lib/page.mjs';
import { screenshotThemes } from './lib/screens.mjs';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

const path = (app) => app.execute('return location.pathname;');
const visit = (app, route) => loadAgain(app, 'location.assign(arguments[0])', [route]);

async function click(app, selector, label, what = label) {
  await app.session.clickElement(await markElement(app, byText(selector), what, [label], 20000));
}

async function start(service) {
  const profile = new Profile();
  const app = await Tevra.launch(profile);
  await useStandIn(app, service);
  await app.skipOnboarding();
  return { app, profile };
}

async function signedIn(service, label) {
  const user = await service.newUser(label);
  const { app, profile } = await start(service);
  assert.equal(await cloud(app, 'signIn(arguments[0], arguments[1])', [user.email, user.password]), null);
  return { user, app, profile };
}

const nameField = 'input[placeholder="Enter organization name"]';
const setName = (app, name) =>
  app.execute(
    `const f = document.querySelector('${nameField}'); f.value = arguments[0]; f.dispatchEvent(new Event('input', { bubbles: true })); return true;`,
    [name]
  );

const orgWrites = (log) => log.filter((r) => r.method === 'POST' && r.path === '/api/organizations');

describe('organisations', () => {
  let service;
  const open = [];
  before(async () => {
    service = await CloudStandIn.start();
  });
  after(async () => {
    for (const { app, profile } of open) {
      await app.dispose();
      profile.remove();
    }
    await service?.stop();
  });

  test('an owner invites, a second user joins through the link, and sharing a folder with them asks first', async () => {
    const owner = await signedIn(service, 'olga');
    open.push(owner);
    const { app } = owner;
    await visit(app, '/orgs?create=true');
    await untilState(app, (a) => a.execute('return location.pathname + location.search;'), 'the address back at /orgs', (shown) => shown === '/orgs', { timeoutMs: 20000 });
    const field = await markElement(app, `return document.querySelector('${nameField}');`, 'the name field');

    // Bad names are refused on the page; nothing reaches the service.
    await service.control('DELETE', '/requests');
    for (const [name, message] of [
      ['', 'Organization name is required'],
      ['x'.repeat(101), 'Organization name must be 100 characters or less']
    ]) {
      await setName(app, name);
      await click(app, 'form.create button', 'Create Organization');
      await markElement(app, byText('form.create [role=alert]'), message, [message]);
    }
    assert.deepEqual(orgWrites(await service.requests()), []);
    await screenshotThemes(app, 'orgs-create-refused');

    await setName(app, '');
    await app.session.sendKeys(field, 'Harbour Lab');
    await click(app, 'form.create button', 'Create Organization');
    await recordToasts(app);
    const org = await waitFor(
      async () => (await service.get('/api/organizations', { token: owner.user.token })).body.find((o) => o.name === 'Harbour Lab'),
      { what: 'the organisation on the service' }
    );
    assert.equal(orgWrites(await service.requests()).length, 1);

    // The new organisation opens by itself; its owner makes an invitation link.
    const card = `article.org[data-org-id="${org.id}"]`;
    await click(app, `${card} button`, 'Invite Member');
    const link = await waitFor(() => app.execute(`return document.querySelector('${card} code.link')?.textContent.trim() ?? null;`), {
      what: 'the invitation link'
    });
    const token = link.slice(link.lastIndexOf('/invite/') + '/invite/'.length);
    assert.ok(token.length >= 40, link);
    await screenshotThemes(app, 'orgs-owner');

    // The second user opens the link signed out, signs in from it and joins.
    const joiner = await service.newUser('juno');
    const second = await start(service);
    open.push(second);
    const b = second.app;
    await visit(b, `/invite/${token}`);
    await markElement(b, byText('.invite-page h1'), 'the invitation', ['Harbour Lab'], 20000);
    await markElement(b, byText('.invite-page p'), 'the sign-in offer', ['Sign in or create an account to join']);
    await screenshotThemes(b, 'invite-signed-out');
    await click(b, '.invite-page button', 'Sign In');
    await click(b, '.auth-modal button', 'Continue with email');
    await b.session.sendKeys(await b.session.findElement('.auth-modal input[type="email"]'), joiner.email);
    await b.session.sendKeys(await b.session.findElement('.auth-modal input[type="password"]'), joiner.password);
    await click(b, '.auth-modal button', 'Sign in', "the dialog's Sign in");
    await markElement(b, byText('.invite-page p'), 'the signed-in line', [`Signed in as ${joiner.email}`], 20000);
    assert.equal(await path(b), `/invite/${token}`);
    await click(b, '.invite-page button', 'Join Organization');
    await waitFor(async () => (await path(b)) === '/orgs', { timeoutMs: 20000, what: 'the Organizations page after joining' });

    // The owner is told, live.
    await waitFor(async () => (await recordedToasts(app)).includes(`${joiner.email} joined Harbour Lab`), {
      timeoutMs: 20000,
      what: 'the owner told who joined'
    });

    // The member sees the organisation without a single control.
    await b.session.clickElement(await markElement(b, `return document.querySelector('${card} button.toggle');`, 'the organisation', [], 20000));
    await markElement(b, `return [...document.querySelectorAll('${card} li')].find((li) => li.textContent.includes(arguments[0]));`, 'the member list', [
      joiner.email
    ], 20000);
    const controls = await b.execute(
      `const card = document.querySelector('${card}');
       return {
         selects: card.querySelectorAll('select').length,
         buttons: [...card.querySelectorAll('button')].map((x) => x.textContent.trim()).filter((t) => /Rename|Invite|Delete|Remove|Add|×/.test(t)),
         removers: card.querySelectorAll('[title="Remove from organization"]').length,
         badge: card.querySelector('.head .badge')?.textContent.trim()
       };`
    );
    assert.deepEqual(controls, { selects: 0, buttons: [], removers: 0, badge: 'Member' });
    await screenshotThemes(b, 'orgs-member');

    // Sharing a folder: shown to every member first, then one person asks to switch to individual access.
    const space = (await service.get('/api/spaces', { token: owner.user.token })).body.find((s) => s.organization_id === org.id);
    const folder = (await service.request('POST', `/api/spaces/${space.id}/folders`, { token: owner.user.token, body: { name: 'Tide tables' } })).body;
    await visit(app, '/personal');
    await click(app, '[role=tab]', 'Folders', 'the Folders view');
    const tree = '[data-sidebar-view=folders] [role=tree]';
    await app.session.clickElement(
      await markElement(app, `return [...document.querySelectorAll('${tree} .section')].find((row) => row.textContent.includes('Harbour Lab') && row.getAttribute('aria-expanded') === 'false')?.querySelector('.row-main') ?? null;`, 'the organisation in the tree', [], 30000)
    );
    await markElement(app, `return document.querySelector('${tree} [data-folder-id="${folder.id}"]');`, 'the shared folder', [], 30000);
    await app.execute(`document.querySelector('${tree} [data-folder-id="${folder.id}"]').scrollIntoView({ block: 'center' }); return true;`);
    await app.session.clickElement(
      await markElement(app, `return document.querySelector('${tree} [data-folder-id="${folder.id}"]')?.closest('li')?.querySelector('.menu-button') ?? null;`, 'the folder menu button')
    );
    await click(app, '[role=menu] [role=menuitem], [role=menu] button', 'Manage access');
    await markElement(app, 'return document.querySelector(\'.access select[aria-label="Every regular member"]\');', 'the access settings', [], 20000);
    await app.execute('const s = document.querySelector(\'.access select[aria-label="Every regular member"]\'); s.value = "read"; s.dispatchEvent(new Event("change", { bubbles: true })); return true;');
    await waitFor(
      async () => (await service.get(`/api/folders/${folder.id}/access`, { token: owner.user.token })).body.some((e) => e.team_id),
      { what: 'every member shown the folder' }
    );
    await waitFor(async () => (await cloud(b, 'loadFolders(arguments[0]).then(() => null)', [space.id]), (await cloud(b, 'folderNames(arguments[0])', [space.id])).includes('Tide tables')), {
      timeoutMs: 20000,
      what: 'the member seeing the folder'
    });
    const search = await markElement(app, 'return document.querySelector(\'.access input[type="search"]\');', 'the member search');
    await app.session.clickElement(search);
    await app.session.sendKeys(search, 'juno');
    await app.session.clickElement(
      await markElement(app, 'return [...document.querySelectorAll(".access .candidates button")].find((x) => x.textContent.includes(arguments[0])) ?? null;', 'the member to add', [joiner.email])
    );
    await markElement(app, byText('dialog h2, [role=dialog] h2, [role=alertdialog] h2'), 'the switch question', ['Switch to individual access']);
    await screenshotThemes(app, 'folder-access-switch');
    // The member's page hears of the change and reloads the space's folders.
    await service.control('DELETE', '/requests');
    await click(app, 'dialog button, [role=dialog] button, [role=alertdialog] button', 'Continue');
    await waitFor(
      async () => {
        const entries = (await service.get(`/api/folders/${folder.id}/access`, { token: owner.user.token })).body;
        return entries.length === 1 && entries[0].user_id === joiner.id;
      },
      { what: 'access switched to the one person' }
    );
    await waitFor(
      async () => (await service.requests()).some((r) => r.method === 'GET' && r.path === `/api/spaces/${space.id}/folders` && r.sub === joiner.id),
      { timeoutMs: 20000, what: "the member's page reloading the folders when told of the change" }
    );
  });

  test('an expired link, the waiting list and the palette', async () => {
    const { app } = open[0] ?? (await signedIn(service, 'pat'));
    const boss = await service.newUser('ines');
    const org = (await service.request('POST', '/api/organizations', { token: boss.token, body: { name: 'Old Wharf' } })).body;
    const invite = (await service.request('POST', `/api/organizations/${org.id}/invites`, { token: boss.token })).body;
    assert.equal((await service.control('POST', '/expire-invites', { org_id: org.id })).status, 200);
    await visit(app, `/invite/${invite.token}`);
    await untilState(app, (a) => a.execute('return document.querySelector(".invite-page")?.textContent.trim() ?? location.pathname;'), 'the invalid invitation', (shown) => shown.startsWith('Invalid Invite'));
    assert.ok(await app.execute('return document.querySelector(".invite-page [role=alert]").textContent.trim().length > 0;'));
    await screenshotThemes(app, 'invite-expired');

    // "/sync": the waiting list ends with the thanks.
    await visit(app, '/sync');
    const email = await markElement(app, 'return document.querySelector(\'main input[type="email"]\');', 'the waiting-list field', [], 20000);
    await app.session.sendKeys(email, 'harbour-wait@example.test');
    await app.session.sendKeys(email, '\uE007');
    await markElement(app, byText('.thanks'), 'the thanks', ['You’re on the list.'], 20000);
    await screenshotThemes(app, 'sync-waitlist-done');

    // Ctrl+K finds "Organizations" and opens the page.
    await visit(app, '/personal');
    await app.execute('document.body.focus(); return true;');
    await app.execute("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true })); return true;");
    const field = await markElement(app, 'return document.querySelector(\'[role=dialog][aria-label="Command palette"] input\');', 'the palette', [], 20000);
    await app.session.sendKeys(field, 'Organ');
    await markElement(app, byText('#cmdk-listbox [role=option] .label'), 'the Organizations action', ['Organizations']);
    await app.session.sendKeys(field, '\uE007');
    await waitFor(async () => (await path(app)) === '/orgs', { what: 'the Organizations page from the palette' });
  });
});
