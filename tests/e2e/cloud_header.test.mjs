// The cloud note's header on the real program against the stand-in: another member's session
// joining the note shows their face, and their leave takes it away; a version made from
// "Version History" is listed, shown when selected and left with "Back to current"; metadata
// YAML that is no mapping ("- a") or no YAML ("a: [") is refused with its message and nothing
// is written to the service; a note:// link opens its note. The header is looked at in both
// themes.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { CloudStandIn, loadAgain, useStandIn, cloudCall as cloud } from './lib/cloud.mjs';
import { spaceFolder } from './lib/cloud_notes.mjs';
import { markElement, byText } from './lib/page.mjs';
import { screenshotThemes } from './lib/screens.mjs';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

async function click(app, script, what, args = []) {
  await app.session.clickElement(await markElement(app, script, what, args, 20000));
}

const writes = async (service, noteId) =>
  (await service.requests()).filter((r) => r.method !== 'GET' && r.path.startsWith(`/api/prompts/${noteId}`));

/** An organisation of `owner` with `member` in it, and a note in its shared space. */
async function sharedNote(service, owner, member) {
  const org = await service.request('POST', '/api/organizations', { token: owner.token, body: { name: 'Acme Research' } });
  assert.equal(org.status, 201, JSON.stringify(org.body));
  const invite = await service.request('POST', `/api/organizations/${org.body.id}/invites`, { token: owner.token });
  const joined = await service.request('POST', `/api/invites/${invite.body.token}/accept`, { token: member.token });
  assert.equal(joined.status < 300, true, JSON.stringify(joined.body));
  const folder = await spaceFolder(service, owner.token, org.body.space_id, 'Team library');
  const granted = await service.request('POST', `/api/folders/${folder.id}/access`, {
    token: owner.token,
    body: { user_id: member.id, permission: 'write' }
  });
  assert.equal(granted.status < 300, true, JSON.stringify(granted.body));
  const note = await service.request('POST', `/api/folders/${folder.id}/prompts`, {
    token: owner.token,
    body: { title: 'Launch plan', content: '# Launch plan\n\nShip it on Friday.\n' }
  });
  assert.equal(note.status, 201, JSON.stringify(note.body));
  const other = await service.request('POST', `/api/folders/${folder.id}/prompts`, {
    token: owner.token,
    body: { title: 'Checklist', content: `Back to [the plan](note://${note.body.id}).\n` }
  });
  assert.equal(other.status, 201, JSON.stringify(other.body));
  return { note: note.body, other: other.body };
}

describe('cloud note header', () => {
  let service;
  before(async () => {
    service = await CloudStandIn.start();
  });
  after(() => service?.stop());

  test('presence, versions and metadata YAML on a shared note', async () => {
    const ann = await service.newUser('ann');
    const bob = await service.newUser('bob');
    const { note, other } = await sharedNote(service, ann, bob);
    const profile = new Profile();
    const app = await Tevra.launch(profile);
    const presence = (who, action) =>
      service.request('POST', '/api/sync/presence', { token: who.token, body: { note_id: note.id, action, editing: action === 'join' } });
    try {
      await useStandIn(app, service);
      assert.equal(await cloud(app, 'signIn(arguments[0], arguments[1])', [ann.email, ann.password]), null);
      await loadAgain(app, 'location.assign(arguments[0])', [`/notes/${note.id}`]);
      await markElement(
        app,
        'return [...document.querySelectorAll(\'input[aria-label="Note title"]\')].find((e) => e.value === arguments[0]) ?? null;',
        'the note',
        ['Launch plan'],
        30000
      );

      // Bob's session joins: his face shows, marked as editing; his leave takes it away.
      assert.equal((await presence(bob, 'join')).status, 200);
      await markElement(app, `return document.querySelector('.presence [data-user-id="${bob.id}"]');`, "Bob's face", [], 30000);
      assert.deepEqual(
        await app.execute(`const face = document.querySelector('.presence [data-user-id="${bob.id}"]'); return [face.title, face.textContent.trim()];`),
        ['bob — editing', 'BO']
      );
      assert.equal(
        await app.execute(`return document.querySelector('.presence [data-user-id="${ann.id}"]') === null;`),
        true,
        'the user is never among the faces'
      );
      await screenshotThemes(app, 'cloud-header');
      assert.equal((await presence(bob, 'leave')).status, 200);
      await waitFor(() => app.execute('return document.querySelector(".presence") === null;'), {
        timeoutMs: 30000,
        what: "Bob's face gone"
      });

      // A version made, selected and left.
      await click(app, byText('.cloud-header button'), 'Version History', ['Version History']);
      await markElement(app, byText('.cloud-version-history p'), 'the empty list', [
        'No versions yet. Create your first version to preserve the current state.'
      ]);
      await service.control('DELETE', '/requests');
      await click(app, byText('.cloud-version-history button'), 'Create Version', ['Create Version']);
      await markElement(app, byText('.cloud-version-history .row strong'), 'v1 in the list', ['v1'], 20000);
      assert.deepEqual(
        (await writes(service, note.id)).map((r) => `${r.method} ${r.path}`),
        [`POST /api/prompts/${note.id}/versions`]
      );
      await click(app, 'return document.querySelector(".cloud-version-history .row");', 'v1');
      await markElement(app, byText('.version-bar span'), 'the version shown', ['Viewing v1']);
      assert.equal(await app.execute('return new URL(location.href).searchParams.get("version");'), '1');
      await click(app, byText('.version-bar button'), 'Back to current', ['Back to current']);
      await waitFor(() => app.execute('return document.querySelector(".version-bar") === null && !location.search.includes("version");'), {
        what: 'the current text again'
      });

      // Metadata YAML that is refused is never written.
      await service.control('DELETE', '/requests');
      await click(app, 'return document.querySelector(".cloud-metadata .toggle");', 'the metadata panel');
      await click(app, byText('.cloud-metadata [role=tab]'), 'the YAML tab', ['YAML']);
      await markElement(app, 'return document.querySelector(\'.cloud-metadata textarea[aria-label="YAML frontmatter"]\');', 'the YAML text');
      for (const [text, message] of [
        ['- a', 'Invalid YAML: must be an object'],
        ['a: [', 'Invalid YAML syntax']
      ]) {
        // The whole text at once, as a paste puts it.
        await app.execute(
          `const field = document.querySelector('.cloud-metadata textarea[aria-label="YAML frontmatter"]');
           field.value = arguments[0];
           field.dispatchEvent(new Event('input', { bubbles: true }));
           return true;`,
          [text]
        );
        await markElement(app, byText('.cloud-metadata [role=alert]'), message, [message]);
      }
      await new Promise((resolve) => setTimeout(resolve, 1500));
      assert.deepEqual(await writes(service, note.id), [], 'nothing written for refused YAML');
      const stored = (await service.get(`/api/prompts/${note.id}`, { token: ann.token })).body;
      assert.equal(stored.metadata.frontmatter, undefined);

      // A note link in another note's editor opens this one in the workspace.
      await loadAgain(app, 'location.assign(arguments[0])', [`/notes/${other.id}`]);
      // Found and clicked in one script: the editor redraws its nodes between two WebDriver calls.
      await waitFor(
        () =>
          app.execute(
            `const link = [...document.querySelectorAll('[data-cloud-note] .ProseMirror a')].find((a) => a.textContent.trim() === 'the plan');
             link?.click();
             return !!link;`
          ),
        { what: 'the note link' }
      );
      await waitFor(async () => (await app.execute('return location.pathname;')) === `/notes/${note.id}`, {
        what: 'the linked note opened'
      });
    } finally {
      await app.dispose();
      profile.remove();
    }
  });
});
