// Cloud notes edited in the real program against the stand-in while a second writer saves the
// same notes through the API: different paragraphs merge and save; the same line opens the
// overlapping-edits dialog, whose "Keep My Changes" overwrites the service and whose "Use
// Server Version" takes the service's text and leaves no draft; ten conflicts in a row stop
// autosave; text typed before the program is killed comes back from its draft; a clean note
// takes another writer's change; a dirty note deleted elsewhere offers to save its text as a new
// note, and leaving it saves the text as a new note or asks; a note over the size limit is never
// sent. Pictures pasted into a cloud note are uploaded
// and shown, while a TIFF or an upload the service refuses puts nothing in; the title is saved
// with the body under its ETag; a version is shown only after the dirty note was saved, and
// editing goes on once it is left.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { CloudStandIn, useStandIn, cloudCall as cloud } from './lib/cloud.mjs';
import { typeAfter } from './lib/editing.mjs';
import { markElement, recordToasts, recordedToasts, byText } from './lib/page.mjs';
import { encodePng } from './lib/png.mjs';
import { screenshotThemes } from './lib/screens.mjs';
import { SecondWriter } from './lib/second_writer.mjs';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

const BODY = 'First paragraph here.\n\nSecond paragraph here.\n\nThird paragraph here.';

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

const notePatches = async (service, id) =>
  (await service.requests()).filter((r) => r.method === 'PATCH' && r.path === `/api/prompts/${id}`);

const uploads = async (service, id) =>
  (await service.requests()).filter((r) => r.method === 'POST' && r.path === `/api/prompts/${id}/assets`).length;

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const toastShown = (app, message, timeoutMs = 20000) =>
  waitFor(async () => (await recordedToasts(app)).includes(message), { timeoutMs, what: message });

async function caretAfter(app, text) {
  const placed = await app.executeAsync(
    `const [text, done] = arguments;
     window.__tevraAutomation.placeCaretAfter(text).then(done, (error) => done({ error: String(error) }));`,
    [text]
  );
  assert.equal(typeof placed, 'number', `no caret after ${text}: ${JSON.stringify(placed)}`);
}

/** Pastes a picture file into the cloud editor, as the clipboard hands one to the page. */
const pastePicture = (app, base64, name, type) =>
  app.execute(
    `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
     const data = new DataTransfer();
     data.items.add(new File([bytes], arguments[1], { type: arguments[2] }));
     const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
     document.querySelector('[data-cloud-note] .ProseMirror').dispatchEvent(event);
     return event.defaultPrevented;`,
    [base64, name, type]
  );

const pictureCount = (app) =>
  app.execute('return document.querySelectorAll(\'[data-cloud-note] .ProseMirror [data-type="markdownImage"]\').length;');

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

  test('leaving a dirty note deleted elsewhere saves its text as a new note, or asks when it cannot', async () => {
    const note = await writer.create('Doomed on leave', BODY);
    const created = `/api/folders/${note.folder_id}/prompts`;
    const leave = () =>
      app.execute(`const a = document.createElement('a'); a.href = '/'; document.body.append(a); a.click(); a.remove(); return true;`);
    await openNote(app, note.id);
    await writer.remove(note.id);
    await typeAfter(app, 'First paragraph', ' kept');
    await markElement(app, 'return document.querySelector(".rescue-banner");', 'the rescue banner', [], 20000);
    // The new note is refused: the user is asked, and "Stay" keeps the text on screen.
    await service.control('POST', '/script', { method: 'POST', path: created, status: 500, json: { error: 'boom', message: 'Down' }, times: 1 });
    await leave();
    const message = 'Your text could not be saved as a new note. Copy it before you leave: it is not kept anywhere else.';
    await markElement(app, byText('.cloud-leave-unsaved-dialog p'), 'the question', [message], 20000);
    await screenshotThemes(app, 'cloud-leave-unsaved');
    await click(app, byText('.cloud-leave-unsaved-dialog button'), 'Stay', ['Stay']);
    assert.equal(await app.execute('return location.pathname;'), `/notes/${note.id}`);
    await shownParagraph(app, 'First paragraph kept here.', 'the text still shown');
    // Leaving again: the text goes into a new note of the folder, and the way out goes on.
    await service.control('DELETE', '/requests');
    await leave();
    await toastShown(app, 'That note is no longer available - your changes were saved as a new note');
    await waitFor(async () => (await app.execute('return location.pathname;')) !== `/notes/${note.id}`, {
      what: 'the note left'
    });
    const posts = (await service.requests()).filter((r) => r.method === 'POST' && r.path === created);
    assert.equal(posts.length, 1);
  });

  test('819,201 characters are never saved and the limit toast stays', async () => {
    const note = await writer.create('Huge', BODY);
    await openNote(app, note.id);
    await service.control('DELETE', '/requests');
    // One edit of the editor's own takes the note one character over the limit. Typing or
    // swapping in 800 KB through keys or another writer took longer than any wait on a loaded
    // machine; a paste could not do it either, as it keeps a tenth of the limit free.
    const big = 'x'.repeat(819_201 - BODY.length - 2);
    assert.equal(
      await app.execute(
        `const editor = document.querySelector('[data-cloud-note] .ProseMirror').editor;
         return editor.commands.insertContentAt(editor.state.doc.content.size, {
           type: 'paragraph', content: [{ type: 'text', text: arguments[0] }]
         });`,
        [big]
      ),
      true
    );
    await markElement(app, 'return document.querySelector("[data-cloud-limit].over");', 'the limit line', [], 60000);
    await new Promise((resolve) => setTimeout(resolve, 3500));
    assert.equal(await patches(service, note.id), 0);
    assert.ok(
      (await recordedToasts(app)).includes('Note exceeds 800KB limit and will not be saved. Please reduce content size.')
    );
  });

  test('pictures: a pasted one is uploaded and shown; a TIFF or a refused upload puts nothing in', async () => {
    const note = await writer.create('Pictures', BODY);
    await openNote(app, note.id);
    await caretAfter(app, 'First paragraph here.');
    await service.control('DELETE', '/requests');
    const png = encodePng(8, 8, [32, 96, 200]).toString('base64');
    assert.equal(await pastePicture(app, png, 'shot.png', 'image/png'), true, 'the paste was taken');
    await waitFor(
      () =>
        app.execute(
          `return [...document.querySelectorAll('[data-cloud-note] .ProseMirror img')]
             .some((img) => img.complete && img.naturalWidth > 0 && !img.getAttribute('src').startsWith('./'));`
        ),
      { timeoutMs: 20000, what: 'the uploaded picture shown' }
    );
    assert.equal(await uploads(service, note.id), 1);
    await untilServer(writer, note.id, (text) => /!\[\]\(\.\/Pictures\.assets\/img-[^)]+\)/.test(text), 'the picture in the note');
    const saved = await serverText(writer, note.id);

    // A TIFF is no type the note takes: nothing is sent.
    await service.control('DELETE', '/requests');
    await pastePicture(app, png, 'scan.tiff', 'image/tiff');
    await toastShown(app, 'Could not paste image: unsupported image type');
    // The service refuses the next upload: its words, and no picture.
    await service.control('POST', '/script', {
      method: 'POST',
      path: `/api/prompts/${note.id}/assets`,
      status: 415,
      json: { error: 'unsupported_type', message: 'Only images can be uploaded' },
      times: 1
    });
    await pastePicture(app, png, 'again.png', 'image/png');
    await toastShown(app, 'Only images can be uploaded');
    assert.equal(await pictureCount(app), 1);
    await pause(3000);
    assert.equal(await uploads(service, note.id), 1, 'only the refused upload was tried');
    assert.equal(await patches(service, note.id), 0, 'the note was not written');
    assert.equal(await serverText(writer, note.id), saved);
  });

  test('the title is saved once, under the ETag the note was read with', async () => {
    const note = await writer.create('Old title', BODY);
    const { etag } = await writer.read(note.id);
    await openNote(app, note.id);
    await service.control('DELETE', '/requests');
    await app.execute('const field = document.querySelector(\'input[aria-label="Note title"]\'); field.focus(); field.select(); return true;');
    await app.session.sendKeys(await app.session.findElement('input[aria-label="Note title"]'), 'New title');
    await waitFor(async () => (await writer.read(note.id)).note.title === 'New title', { timeoutMs: 20000, what: 'the title saved' });
    await pause(2500);
    const saves = await notePatches(service, note.id);
    assert.equal(saves.length, 1, JSON.stringify(saves));
    assert.equal(saves[0].if_match, etag);
    assert.equal(await serverText(writer, note.id), BODY, 'the text is as it was');
  });

  test('a dirty note is saved before a version is shown; once it is left, editing goes on', async () => {
    const note = await writer.create('Versioned', BODY);
    const made = await service.request('POST', `/api/prompts/${note.id}/versions`, { token: user.token });
    assert.equal(made.status < 300, true, JSON.stringify(made.body));
    await openNote(app, note.id);
    await typeAfter(app, 'First paragraph', ' dirty');
    await click(app, byText('.cloud-header button'), 'Version History', ['Version History']);
    await click(app, 'return document.querySelector(".cloud-version-history .row");', 'v1');
    await markElement(app, byText('.version-bar span'), 'the version shown', ['Viewing v1']);
    assert.match(await serverText(writer, note.id), /First paragraph dirty here\./, 'saved before the version showed');
    await waitFor(() => app.execute('return document.querySelector(".reading")?.textContent.includes("First paragraph here.") ?? false;'), {
      what: "the version's text"
    });
    await service.control('DELETE', '/requests');
    await pause(2500);
    assert.equal(await patches(service, note.id), 0, 'nothing saved while the version shows');
    await click(app, byText('.version-bar button'), 'Back to current', ['Back to current']);
    await markElement(app, `return document.querySelector('[data-cloud-note="${note.id}"] .ProseMirror[contenteditable="true"]');`, 'the editor back', [], 30000);
    await typeAfter(app, 'Third paragraph', ' resumed');
    await untilServer(
      writer,
      note.id,
      (text) => text.includes('First paragraph dirty here.') && text.includes('Third paragraph resumed here.'),
      'editing saved again'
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
