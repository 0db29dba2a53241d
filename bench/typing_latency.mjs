// Typing in the real web view, through WebDriver: for each key, the time from the key event to
// the next animation frame after the DOM changes (what the user waits for to see the letter),
// for 50 keys typed at the end and in the middle of two notes, a 1 MB note joined from the
// READMEs under web/node_modules and a note of 300 small code blocks, against the same keys in
// a plain contenteditable holding the same text, in the same page and the same run. Then
// scrolling the code block note, step by step to the frame after the scroll, against the same
// scroll of the plain copy.
//
//   xvfb-run -a node bench/typing_latency.mjs [keys]     (after the build; default 50)
//
// Targets: key to paint, median 2x the plain copy or less, 95th percentile 4x or less;
// scrolling 1.5x or less.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { median, readmeNote } from './lib/page_bench.mjs';
import { switchToEditing } from '../tests/e2e/lib/editing.mjs';
import { Profile, Tevra, waitFor } from '../tests/e2e/lib/tevra.mjs';

const keyCount = Number(process.argv[2] ?? 50);
const MIDDLE = 'Typing lands in the middle here';
const END = 'Typing lands at the end here';

function codeBlockNote(blocks) {
  let text = '# Snippets\n\n';
  for (let i = 0; i < blocks; i++) text += `Snippet ${i}:\n\n\`\`\`js\nconst value${i} = compute(${i});\n\`\`\`\n\n`;
  return text;
}

/** The note with a paragraph to type into at its middle (between blocks) and one at its end. */
function withAnchors(text) {
  let middle = text.indexOf('\n\n', text.length >> 1);
  // Not inside a fenced block: count the fences before the cut.
  while ((text.slice(0, middle).match(/^(```|~~~)/gm) ?? []).length % 2 === 1)
    middle = text.indexOf('\n\n', middle + 2);
  return `${text.slice(0, middle)}\n\n${MIDDLE}\n\n${text.slice(middle + 2).trimEnd()}\n\n${END}\n`;
}

// The page's side: key events and the frames after the DOM changes they cause, timed in the page.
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
const old = document.getElementById('plain-copy');
if (old) old.remove();
const editor = document.querySelector('.tipex-editor-section:not([hidden]) .ProseMirror');
let scroller = editor;
while (scroller && !(scroller.scrollHeight > scroller.clientHeight && /auto|scroll/.test(getComputedStyle(scroller).overflowY)))
  scroller = scroller.parentElement;
const box = (scroller ?? editor).getBoundingClientRect();
const plain = document.createElement('div');
plain.id = 'plain-copy';
plain.contentEditable = 'true';
plain.spellcheck = false;
const style = getComputedStyle(editor);
Object.assign(plain.style, {
  position: 'fixed', left: box.left + 'px', top: box.top + 'px', width: box.width + 'px', height: box.height + 'px',
  overflowY: 'auto', whiteSpace: 'pre-wrap', background: 'white', zIndex: 10000, display: 'none',
  font: style.font, padding: style.padding
});
// One element per block, as an editor lays a note out: a single text node of a megabyte would
// make the plain copy slow for a reason no editor has.
for (const part of arguments[0].split(/\\n{2,}/)) {
  const p = document.createElement('p');
  p.textContent = part;
  plain.appendChild(p);
}
document.body.appendChild(plain);
return !!scroller;`;

// Puts the caret after `text` in the plain copy, shown over the editor.
const PLAIN_CARET = `
const plain = document.getElementById('plain-copy');
plain.style.display = 'block';
plain.focus();
const node = Array.from(plain.children).find((p) => p.textContent.includes(arguments[0])).firstChild;
const at = node.data.indexOf(arguments[0]) + arguments[0].length;
const range = document.createRange();
range.setStart(node, at);
range.collapse(true);
getSelection().removeAllRanges();
getSelection().addRange(range);
const rect = range.getBoundingClientRect();
plain.scrollTop += rect.top - plain.getBoundingClientRect().top - plain.clientHeight / 2;
return at;`;

const HIDE_PLAIN = `document.getElementById('plain-copy').style.display = 'none'; return true;`;

// Scrolls in steps; each step is timed from the scroll to the end of the frame after it (the
// task that the frame's callback posts runs once style, layout and paint are done).
const SCROLL = `
const [which, steps, step, done] = arguments;
let scroller = which === 'plain' ? document.getElementById('plain-copy')
  : document.querySelector('.tipex-editor-section:not([hidden]) .ProseMirror');
while (!(scroller.scrollHeight > scroller.clientHeight && /auto|scroll/.test(getComputedStyle(scroller).overflowY)))
  scroller = scroller.parentElement;
scroller.scrollTop = 0;
const times = [];
const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
(async () => {
  await frame();
  for (let i = 0; i < steps; i++) {
    const start = performance.now();
    scroller.scrollTop += step;
    await frame();
    times.push(performance.now() - start);
  }
  done(times);
})();`;

async function typeKeys(app, count) {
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

const quantile = (values, q) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * q))];

const notes = [
  { name: 'code-blocks-300.md', text: withAnchors(codeBlockNote(300)), scroll: true },
  { name: 'readmes-1mb.md', text: withAnchors(readmeNote(1024 * 1024)) }
];

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-typing-bench-'));
const rows = [];
let app;
let profile = null;
try {
  for (const note of notes) fs.writeFileSync(path.join(dir, note.name), note.text);
  for (const note of notes) {
    const file = path.join(dir, note.name);
    // A profile of its own: the one before remembers its note in a tab and the mode it was left
    // in, and shows that instead of this note's reading view.
    profile = new Profile();
    app = await Tevra.launch(profile, [file]);
    await app.session.setScriptTimeout(290000);
    await waitFor(() => app.execute(`return !!document.querySelector('.local-markdown-read-section .note-content');`), {
      timeoutMs: 120000,
      what: `${note.name} to open`
    });
    await switchToEditing(app);
    await waitFor(
      () => app.execute(`return !!document.querySelector('.tipex-editor-section:not([hidden]) .ProseMirror');`),
      { timeoutMs: 120000, what: 'the editor to stay shown' }
    );
    // The editor settles after its first frames; the first switch is another benchmark's.
    await new Promise((r) => setTimeout(r, 3000));
    const source = fs.readFileSync(file, 'utf8');
    if (!(await app.execute(HARNESS, [source]))) throw new Error('no scrolling container around the editor');
    for (const [where, anchor] of [
      ['end', END],
      ['middle', MIDDLE]
    ]) {
      const placed = await app.executeAsync(
        `const [text, done] = arguments;
         window.__tevraAutomation.placeCaretAfter(text).then(done, (error) => done(String(error)));`,
        [anchor]
      );
      if (typeof placed !== 'number') throw new Error(`no caret after ${anchor}: ${placed}`);
      const editor = await typeKeys(app, keyCount);
      await app.execute(PLAIN_CARET, [anchor]);
      const plain = await typeKeys(app, keyCount);
      await app.execute(HIDE_PLAIN);
      rows.push({ note: note.name, where, editor, plain });
      console.error(
        `${note.name} ${where}: editor ${median(editor).toFixed(1)} / p95 ${quantile(editor, 0.95).toFixed(1)} ms, plain ${median(plain).toFixed(1)} / p95 ${quantile(plain, 0.95).toFixed(1)} ms`
      );
    }
    if (note.scroll) {
      const editor = await app.executeAsync(SCROLL, ['editor', 40, 150]);
      await app.execute(`document.getElementById('plain-copy').style.display = 'block'; return true;`);
      const plain = await app.executeAsync(SCROLL, ['plain', 40, 150]);
      await app.execute(HIDE_PLAIN);
      rows.push({ note: note.name, where: 'scroll', editor, plain });
      console.error(
        `${note.name} scroll: editor ${median(editor).toFixed(1)} / p95 ${quantile(editor, 0.95).toFixed(1)} ms, plain ${median(plain).toFixed(1)} / p95 ${quantile(plain, 0.95).toFixed(1)} ms`
      );
    }
    await app.quit();
    app = null;
    profile.remove();
    profile = null;
  }
} finally {
  await app?.quit().catch(() => {});
  profile?.remove();
  fs.rmSync(dir, { recursive: true, force: true });
}

const ms = (v) => `${v.toFixed(1)} ms`.padStart(10);
console.log(`key to paint, ${keyCount} keys each, real editor against a plain contenteditable (WebKitGTK)`);
for (const { note, where, editor, plain } of rows) {
  const m = median(editor) / median(plain);
  const p = quantile(editor, 0.95) / quantile(plain, 0.95);
  if (where === 'scroll') {
    console.log(
      `${note.padEnd(20)} scroll  median ${ms(median(editor))} vs ${ms(median(plain))}  ratio ${m.toFixed(2)} (target 1.5)`
    );
  } else {
    console.log(
      `${note.padEnd(20)} ${where.padEnd(6)}  median ${ms(median(editor))} vs ${ms(median(plain))}  ratio ${m.toFixed(2)} (target 2)` +
        `  p95 ${ms(quantile(editor, 0.95))} vs ${ms(quantile(plain, 0.95))}  ratio ${p.toFixed(2)} (target 4)`
    );
  }
}
