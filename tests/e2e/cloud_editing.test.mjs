// Cloud notes edited in the real program against the stand-in while a second writer saves the
// same notes through the API: different paragraphs merge and save; the same line opens the
// overlapping-edits dialog, whose "Keep My Changes" overwrites the service and whose "Use
// Server Version" takes the service's text and leaves no draft; ten conflicts in a row stop
// autosave; text typed before the program is killed comes back from its draft; a clean note
// takes another writer's change; a dirty note deleted elsewhere offers to save its text as a new
// note; a note over the size limit is never sent.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { CloudStandIn, useStandIn } from './lib/cloud.mjs';
import { typeAfter } from './lib/editing.mjs';
import { markElement, recordToasts, recordedToasts } from './lib/page.mjs';
import { screenshotThemes } from './lib/screens.mjs';
import { SecondWriter } from './lib/second_writer.mjs';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

const BODY = 'First paragraph here.\n\nSecond paragraph here.\n\nThird paragraph here.';

const cloud = (app, call, args = []) =>
  app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__tevraAutomation.loadCloud().then((cloud) => cloud.${call}).then(done, (e) => done({ failed: String(e) }));`,
    args
  );

const byText = (selector) =>
  `return [...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => e.textContent.trim() === arguments[0]) ?? null;`;

async function click(app, script, what, args = []) {
  await app.session.clickElement(await markElement(app, script, what, args, 20000));
}

/** Opens a note through the page's router, as a link in the sidebar would, and waits for its editor. */
async function openNote(app, id) {
  await app.execute(
    `const a = document.createElement('a'); a.href = '/notes/' + arguments[0]; document.body.append(a); a.click(); a.remove(); return true;`,
    [id]
  );
  await markElement(
    app,
    `return document.querySelector('[data-cloud-note="${id}"] .ProseMirror[contenteditable="true"]');`,
    'the cloud editor',
    [],
    30000
  );
}

/** Waits until the editor shows a paragraph of exactly `text` (the editor redraws its nodes freely). */
const shownParagraph = (app, text, what, timeoutMs = 40000) =>
  waitFor(
    () =>
      app.execute(
        'return [...document.querySelectorAll(".ProseMirror p")].some((p) => p.textContent.trim() === arguments[0]);',
        [text]
      ),
    { timeoutMs, what }
  );

const serverText = async (writer, id) => (await writer.read(id)).note.content;

const untilServer = (writer, id, check, what) =>
  waitFor(async () => check(await serverText(writer, id)), { timeoutMs: 20000, what });

const patches = async (service, id) =>
  (await service.requests()).filter((r) => r.method === 'PATCH' && r.path === `/api/prompts/${id}`).length;

async function signedIn(service, user, profile = new Profile()) {
  const app = await Tevra.launch(profile);
  await useStandIn(app, service);
  await app.skipOnboarding();
  assert.equal(await cloud(app, 'signIn(arguments[0], arguments[1])', [user.email, user.password]), null);
  await waitFor(async () => (await cloud(app, 'session()'))?.streamConnected === true, {
    timeoutMs: 30000,
    what: 'the live stream'
  });
  await recordToasts(app);
  return app;
}

describe('cloud editing', () => {
  let service;
  let user;
  let writer;
  let app;
  const profile = new Profile();

  before(async () => {
    service = await CloudStandIn.start();
    user = await service.newUser('edna');
    writer = new SecondWriter(service, user);
    app = await signedIn(service, user, profile);
  });
  after(async () => {
    await app?.dispose();
    await service?.stop();
  });

  test('different paragraphs merge and save; "Merged changes from another editor"', async () => {
    const note = await writer.create('Merge me', BODY);
    await openNote(app, note.id);
    await typeAfter(app, 'First paragraph', ' mine');
    await writer.edit(note.id, (text) => text.replace('Third paragraph', 'Third paragraph theirs'));
    await untilServer(
      writer,
      note.id,
      (text) => text.includes('First paragraph mine here.') && text.includes('Third paragraph theirs here.'),
      'the merge saved'
    );
    await waitFor(async () => (await recordedToasts(app)).includes('Merged changes from another editor'), {
      what: 'the merge toast'
    });
  });

  test('the same line: the dialog, "Keep My Changes" overwrites the service', async () => {
    const note = await writer.create('Clash keep', BODY);
    await openNote(app, note.id);
    await typeAfter(app, 'Second paragraph', ' mine');
    await writer.edit(note.id, (text) => text.replace('Second paragraph', 'Second theirs'));
    await markElement(app, 'return document.querySelector(".cloud-conflict-dialog");', 'the dialog', [], 30000);
    await screenshotThemes(app, 'cloud-conflict-dialog');
    await click(app, byText('.cloud-conflict-dialog button'), 'Keep My Changes', ['Keep My Changes']);
    await untilServer(writer, note.id, (text) => text.includes('Second paragraph mine here.'), 'the local text saved');
    await waitFor(async () => (await recordedToasts(app)).includes('Your changes saved (server overwritten)'), {
      what: 'the overwrite toast'
    });
  });

  test('"Use Server Version" shows the service text and leaves no draft for the next open', async () => {
    const note = await writer.create('Clash server', BODY);
    await openNote(app, note.id);
    await typeAfter(app, 'Second paragraph', ' mine');
    await writer.edit(note.id, (text) => text.replace('Second paragraph', 'Second theirs'));
    await click(app, byText('.cloud-conflict-dialog button'), 'Use Server Version', ['Use Server Version']);
    await shownParagraph(app, 'Second theirs here.', 'the service text');
    assert.equal(await app.execute('return localStorage.getItem(arguments[0]);', [`draft-backup-${note.id}`]), null);
    assert.equal(await serverText(writer, note.id), BODY.replace('Second paragraph', 'Second theirs'));
  });

  test('ten conflicts in a row stop autosave with "Unable to save. Please refresh the page."', async () => {
    const note = await writer.create('Breaker', BODY);
    await openNote(app, note.id);
    const route = `/api/prompts/${note.id}`;
    await service.control('POST', '/script', { method: 'PATCH', path: route, status: 409, json: { error: 'conflict', message: 'Changed' }, times: 10 });
    // The fresh read after each conflict fails too, so every conflict waits for the next autosave.
    await service.control('POST', '/script', { method: 'GET', path: route, status: 500, json: { error: 'boom', message: 'Down' }, times: 9 });
    await service.control('DELETE', '/requests');
    await typeAfter(app, 'Third paragraph', ' edited');
    await waitFor(async () => (await recordedToasts(app)).includes('Unable to save. Please refresh the page.'), {
      timeoutMs: 60000,
      what: 'the breaker toast'
    });
    assert.equal(await patches(service, note.id), 10);
    await typeAfter(app, 'Third paragraph', ' more');
    await new Promise((resolve) => setTimeout(resolve, 3000));
    assert.equal(await patches(service, note.id), 10, 'no save after the breaker');
  });

  test('a clean note takes another writer\'s change with "Note was updated."', async () => {
    const note = await writer.create('Outside', BODY);
    await openNote(app, note.id);
    await writer.edit(note.id, (text) => text.replace('First paragraph', 'First from elsewhere'));
    await shownParagraph(app, 'First from elsewhere here.', 'the outside text');
    await waitFor(async () => (await recordedToasts(app)).includes('Note was updated.'), { what: 'the update toast' });
  });

  test('a dirty note deleted elsewhere offers "Save as new note"', async () => {
    const note = await writer.create('Doomed', BODY);
    await openNote(app, note.id);
    await writer.remove(note.id);
    await typeAfter(app, 'First paragraph', ' rescued');
    await markElement(app, 'return document.querySelector(".rescue-banner");', 'the rescue banner', [], 20000);
    await screenshotThemes(app, 'cloud-rescue-banner');
    await click(app, byText('.rescue-banner button'), 'Save as new note', ['Save as new note']);
    await waitFor(async () => {
      const path = await app.execute('return location.pathname;');
      return path.startsWith('/notes/') && !path.endsWith(note.id) ? path : null;
    }, { timeoutMs: 20000, what: 'the new note opened' });
    const id = (await app.execute('return location.pathname;')).split('/').pop();
    assert.match(await serverText(writer, id), /First paragraph rescued here\./);
  });

  test('819,201 characters are never saved and the limit toast stays', async () => {
    const note = await writer.create('Huge', BODY);
    await openNote(app, note.id);
    await service.control('DELETE', '/requests');
    // The text is put in as another writer's change, then one key takes it over the limit.
    const big = 'x'.repeat(819_200 - BODY.length - 2);
    await writer.edit(note.id, (text) => `${text}\n\n${big}`);
    await shownParagraph(app, 'First paragraph here.', 'the outside text');
    await waitFor(async () => (await recordedToasts(app)).includes('Note was updated.'), { timeoutMs: 20000, what: 'the big text in' });
    await service.control('DELETE', '/requests');
    await typeAfter(app, 'First paragraph', 'y');
    await markElement(app, 'return document.querySelector("[data-cloud-limit].over");', 'the limit line', [], 60000);
    await new Promise((resolve) => setTimeout(resolve, 3500));
    assert.equal(await patches(service, note.id), 0);
    assert.ok(
      (await recordedToasts(app)).includes('Note exceeds 800KB limit and will not be saved. Please reduce content size.')
    );
  });

  test('the program killed mid-edit: the draft comes back on the next open', async () => {
    const note = await writer.create('Crash', BODY);
    await openNote(app, note.id);
    // Saves fail, so only the draft holds the words when the program dies.
    await service.control('POST', '/script', { method: 'PATCH', path: `/api/prompts/${note.id}`, status: 500, json: { error: 'boom', message: 'Down' }, times: 1000 });
    await typeAfter(app, 'Second paragraph', ' unsaved words');
    await waitFor(
      () => app.execute('return localStorage.getItem(arguments[0]);', [`draft-backup-${note.id}`]),
      { what: 'the draft written' }
    );
    const child = Number(fs.readFileSync(`${app.exitFile}.child`, 'utf8'));
    process.kill(child, 'SIGKILL');
    await app.dispose().catch(() => {});
    await service.control('POST', '/reset');
    app = await Tevra.launch(profile);
    await app.waitForPage?.();
    await recordToasts(app);
    await openNote(app, note.id);
    await shownParagraph(app, 'Second paragraph unsaved words here.', 'the restored draft');
  });
});
