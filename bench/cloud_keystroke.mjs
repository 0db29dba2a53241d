// Typing in an 800 KB cloud note, in the real program against the stand-in: for each key, the
// time from the key event to the next animation frame after the DOM changes, against the same
// keys in the same note opened as a local file, in the same run. A cloud note is serialised
// after every update (the save controller always holds its text), a local one only when a save
// needs it; the keys show what that costs.
//
//   xvfb-run -a node bench/cloud_keystroke.mjs [keys]     (after the build; default 50)
//
// Target: key to paint in the cloud note, median 2x the local note or less.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { median, readmeNote } from './lib/page_bench.mjs';
import { CloudStandIn, signInThroughPage, useStandIn } from '../tests/e2e/lib/cloud.mjs';
import { switchToEditing } from '../tests/e2e/lib/editing.mjs';
import { SecondWriter } from '../tests/e2e/lib/second_writer.mjs';
import { Profile, Tevra, waitFor } from '../tests/e2e/lib/tevra.mjs';

const keyCount = Number(process.argv[2] ?? 50);
const LIMIT = 819_200;
const END = 'Typing lands at the end here';
// Whole READMEs (a cut one could leave a code fence open around the line typed into), under
// the limit with room for the keys.
const note = `${readmeNote(780_000).trimEnd()}\n\n${END}\n`;
if (note.length > LIMIT - 1000) throw new Error(`the note is ${note.length} characters, over the limit`);
const SHOWN_EDITOR = '.ProseMirror[contenteditable="true"]';

// Key events and the frame after the DOM change each causes, timed in the page.
const HARNESS = `
if (!window.__typing) {
  const t = (window.__typing = { samples: [], pending: null });
  window.addEventListener('keydown', (e) => {
    const now = performance.now();
    const at = e.timeStamp > 0 && e.timeStamp <= now && now - e.timeStamp < 10000 ? e.timeStamp : now;
    t.pending = { at };
  }, true);
  new MutationObserver(() => {
    const p = t.pending;
    if (!p) return;
    t.pending = null;
    requestAnimationFrame(() => t.samples.push(performance.now() - p.at));
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
}
return true;`;

async function typeKeys(app, count) {
  await app.execute(HARNESS);
  const placed = await app.executeAsync(
    `const [text, done] = arguments;
     window.__tevraAutomation.placeCaretAfter(text).then(done, (error) => done(String(error)));`,
    [END]
  );
  if (typeof placed !== 'number') throw new Error(`no caret after the end line: ${placed}`);
  const start = await app.execute('return window.__typing.samples.length;');
  for (let i = 0; i < count; i++) {
    await app.session.pressKeys('abcdefghijklmnopqrstuvwxyz'[i % 26]);
    await waitFor(async () => (await app.execute('return window.__typing.samples.length;')) > start + i, {
      timeoutMs: 30000,
      intervalMs: 10,
      what: 'the frame after the key'
    });
    // A typist's pace: the work a key leaves for later lands between keys, as it would.
    await new Promise((r) => setTimeout(r, 60));
  }
  return app.execute('return window.__typing.samples.slice(arguments[0]);', [start]);
}

async function localKeys() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-cloud-keystroke-'));
  const profile = new Profile();
  let app;
  try {
    const file = path.join(dir, 'long-note.md');
    fs.writeFileSync(file, note);
    app = await Tevra.launch(profile, [file]);
    await waitFor(() => app.execute(`return !!document.querySelector('.local-markdown-read-section .note-content');`), {
      timeoutMs: 120000,
      what: 'the local note to open'
    });
    await switchToEditing(app);
    // The editor settles after its first frames.
    await new Promise((r) => setTimeout(r, 3000));
    return await typeKeys(app, keyCount);
  } finally {
    await app?.quit().catch(() => {});
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function cloudKeys() {
  const service = await CloudStandIn.start();
  const profile = new Profile();
  let app;
  try {
    const user = await service.newUser('typist');
    const created = await new SecondWriter(service, user).create('Long note', note);
    app = await Tevra.launch(profile);
    await useStandIn(app, service);
    await app.skipOnboarding();
    await signInThroughPage(app, user);
    await app.execute(
      `const a = document.createElement('a'); a.href = '/notes/' + arguments[0]; document.body.append(a); a.click(); a.remove(); return true;`,
      [created.id]
    );
    await waitFor(() => app.execute(`return !!document.querySelector('[data-cloud-note] ${SHOWN_EDITOR}');`), {
      timeoutMs: 120000,
      what: 'the cloud note to open'
    });
    await new Promise((r) => setTimeout(r, 3000));
    return await typeKeys(app, keyCount);
  } finally {
    await app?.quit().catch(() => {});
    profile.remove();
    await service.stop();
  }
}

const local = await localKeys();
console.error(`local note: median ${median(local).toFixed(1)} ms`);
const cloud = await cloudKeys();
console.error(`cloud note: median ${median(cloud).toFixed(1)} ms`);
const ratio = median(cloud) / median(local);
console.log(`key to paint, ${keyCount} keys at the end of a ${note.length.toLocaleString('en-US')}-character note (WebKitGTK)`);
console.log(
  `cloud note  median ${median(cloud).toFixed(1)} ms vs the local note ${median(local).toFixed(1)} ms  ratio ${ratio.toFixed(2)} (target 2)`
);
