// A long note in the real program, through WebDriver: opening it in the reading view, the first
// switch to editing, find in it and the memory it holds, each against a plain baseline in the
// same run. The note is the READMEs under web/node_modules joined to 1 MB (find uses its first
// 0.72 MB, as a note of its own). Each round starts the program afresh with the note in a tab
// beside a small one that is shown, then:
//
// - reading: a click on the note's tab to the frame after its first screen is drawn and to the
//   frame after its last block is drawn, against marked's HTML of the same text put into the
//   same web view, laid out and painted;
// - switch: the click on "Edit" to the frame after the editor shows the note's last block,
//   against the same baseline;
// - find: "the" typed into the find bar of the editing view to its count shown (less the find
//   bar's own waits, 170 ms), against a plain RegExp scan of the note's text in the page;
// - memory: the proportional set size of the program and its web processes with the note open
//   for editing, against a plain WebKitGTK window (MiniBrowser) showing a static page.
//
// Each phase also reports the longest stall of the page's main thread while it ran (a timer
// every 10 ms that came late), the layout reads the page made (getBoundingClientRect,
// clientWidth) and the native commands it called.
//
//   xvfb-run -a node bench/editor_long_note.mjs [rounds]     (after the build; default 5)
//
// Targets: reading 1.5x or less, first switch 3x or less, find 5x or less, memory 3x or less.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { median, pageBench, readmeNote } from './lib/page_bench.mjs';
import { descendants } from '../tests/e2e/lib/processes.mjs';
import { Profile, Tevra, waitFor } from '../tests/e2e/lib/tevra.mjs';

const rounds = Number(process.argv[2] ?? 5);
const END = 'The last block of the long note';
const CONTROL = '\uE009';
// The find bar waits 120 ms before it searches and 50 ms before it counts.
const FIND_WAITS_MS = 170;

const readmes = (size) => `${readmeNote(size)}${END}\n`;

// The page's side: a heartbeat that sees stalls, and counters of layout reads and commands.
const INSTRUMENT = `
if (!window.__longNote) {
  const s = (window.__longNote = { stall: 0, rects: 0, widths: 0, commands: {}, inFlightMs: {}, last: performance.now() });
  setInterval(() => {
    const now = performance.now();
    s.stall = Math.max(s.stall, now - s.last - 10);
    s.last = now;
  }, 10);
  const rect = Element.prototype.getBoundingClientRect;
  Element.prototype.getBoundingClientRect = function () { s.rects++; return rect.call(this); };
  const width = Object.getOwnPropertyDescriptor(Element.prototype, 'clientWidth');
  Object.defineProperty(Element.prototype, 'clientWidth', { configurable: true, get() { s.widths++; return width.get.call(this); } });
  const fetch = window.fetch;
  window.fetch = function (input, init) {
    const url = String(input?.url ?? input);
    if (!url.startsWith('ipc:')) return fetch.call(this, input, init);
    const name = decodeURIComponent(url.slice(url.lastIndexOf('/') + 1));
    s.commands[name] = (s.commands[name] ?? 0) + 1;
    const start = performance.now();
    const settle = () => (s.inFlightMs[name] = (s.inFlightMs[name] ?? 0) + performance.now() - start);
    const answer = fetch.call(this, input, init);
    answer.then(settle, settle);
    return answer;
  };
}
const s = window.__longNote;
s.stall = 0; s.rects = 0; s.widths = 0; s.commands = {}; s.inFlightMs = {}; s.last = performance.now();
return true;`;

const COUNTERS = `const s = window.__longNote; return { stall: s.stall, rects: s.rects, widths: s.widths, commands: s.commands, inFlightMs: s.inFlightMs };`;

// Clicks an element or types a value into an input (the page allows no eval), then answers the
// times from it to the frames after which each check in turn held: an element of `selector`
// with more than `children` children and `text` in its text.
const TIMED = `
const [action, checks, done] = arguments;
const t0 = performance.now();
const target = document.querySelector(action.selector);
if (action.value === undefined) target.click();
else {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(target, action.value);
  target.dispatchEvent(new Event('input', { bubbles: true }));
}
const holds = ({ selector, children = 0, text = '', path = '' }) => {
  const element = document.querySelector(selector);
  if (!element || !location.pathname.startsWith(path) || element.childElementCount < children) return false;
  // The first and the last blocks alone: the text of a whole long note costs a check dearly.
  const kids = element.children;
  for (let i = 0; i < kids.length; i = i === 30 ? Math.max(31, kids.length - 3) : i + 1)
    if (kids[i].textContent.includes(text)) return true;
  return false;
};
const times = [];
let reached = 0;
const step = () => {
  while (reached < checks.length && holds(checks[reached])) {
    const at = reached++;
    requestAnimationFrame(() => setTimeout(() => {
      times[at] = performance.now() - t0;
      if (times.filter((t) => t !== undefined).length === checks.length) done(times);
    }, 0));
  }
  if (reached < checks.length) setTimeout(step, 5);
};
step();`;

const READING = '.local-markdown-read-section:not([hidden]) .note-content';
const EDITOR = '.tipex-editor-section:not([hidden]) .ProseMirror[contenteditable="true"]';

function pss(pids) {
  let kb = 0;
  for (const pid of pids) {
    try {
      const m = /^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) kb += Number(m[1]);
    } catch {
      // ended meanwhile
    }
  }
  return kb / 1024;
}

const allBelow = (pid) => [pid, ...descendants(pid, '')];

async function plainWindowPss(dir) {
  const page = path.join(dir, 'plain.html');
  fs.writeFileSync(page, '<!doctype html><title>plain</title><p>A plain window.</p>');
  const browser = spawn('/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser', [`file://${page}`], {
    stdio: 'ignore'
  });
  await new Promise((r) => setTimeout(r, 6000));
  const mb = pss(allBelow(browser.pid));
  browser.kill('SIGTERM');
  return mb;
}

const load = () => os.loadavg().map((l) => l.toFixed(2)).join(' ');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-long-note-bench-'));
const note = readmes(1024 * 1024);
const findNote = readmes(0.72 * 1024 * 1024);
const big = path.join(dir, 'readmes-1mb.md');
const bigFind = path.join(dir, 'readmes-072mb.md');
const small = path.join(dir, 'small.md');
fs.writeFileSync(big, note);
fs.writeFileSync(bigFind, findNote);
fs.writeFileSync(small, '# A small note\n\nShown first.\n');
const findMatches = (findNote.match(/the/gi) ?? []).length;
// Text of the note's first screen: the first words of its first paragraph.
const FIRST = /^[A-Za-z][A-Za-z ]{12,}/m.exec(note.slice(0, 4000))?.[0].slice(0, 12) ?? '';

const samples = { reading: [], readingAll: [], readingBase: [], switch: [], switchBase: [], find: [], findBase: [], memory: [], memoryBase: [] };
const profiles = { reading: [], switch: [], find: [] };
const loads = [load()];

// The launch opens its files one after the other; a click before the last is shown would be
// undone by it.
async function settleOnSmallNote(app) {
  await waitFor(
    () =>
      app.execute(
        `const c = document.querySelector(arguments[0]); return !!c && c.textContent.includes('Shown first.');`,
        [READING]
      ),
    { timeoutMs: 120000, what: 'the small note to be shown' }
  );
  await new Promise((r) => setTimeout(r, 3000));
}

async function openInTab(app, file) {
  await settleOnSmallNote(app);
  return app.executeAsync(TIMED, [
    { selector: `[role="tab"][title=${JSON.stringify(file)}]` },
    [
      { selector: READING, children: 4, text: FIRST },
      { selector: READING, text: END }
    ]
  ]);
}

let app = null;
try {
  for (let round = 1; round <= rounds; round++) {
    // Reading, switch and memory on the 1 MB note.
    let profile = new Profile();
    app = await Tevra.launch(profile, [big, small]);
    await app.session.setScriptTimeout(290000);
    await new Promise((r) => setTimeout(r, 2000));
    await app.execute(INSTRUMENT);
    console.error(`round ${round}: reading`);
    const [first, all] = await openInTab(app, big);
    profiles.reading.push(await app.execute(COUNTERS));
    console.error(`  ${first.toFixed(0)} / ${all.toFixed(0)} ms`, JSON.stringify(profiles.reading.at(-1)));
    samples.reading.push(first);
    samples.readingAll.push(all);
    samples.readingBase.push(await pageBench(app, 'loadEditorBench', 'bench.markedPainted(args[0])', [note]));
    await new Promise((r) => setTimeout(r, 2000));
    await app.execute(INSTRUMENT);
    console.error(`round ${round}: switch`);
    const [shown] = await app.executeAsync(TIMED, [
      { selector: '[data-edit-mode-toggle]' },
      [{ selector: EDITOR, text: END }]
    ]);
    profiles.switch.push(await app.execute(COUNTERS));
    console.error(`  ${shown.toFixed(0)} ms`, JSON.stringify(profiles.switch.at(-1)));
    samples.switch.push(shown);
    samples.switchBase.push(await pageBench(app, 'loadEditorBench', 'bench.markedPainted(args[0])', [note]));
    await new Promise((r) => setTimeout(r, 3000));
    const pid = Number(fs.readFileSync(`${app.exitFile}.pid`, 'utf8'));
    samples.memory.push(pss(allBelow(pid)));
    await app.quit();
    profile.remove();
    app = null;
    samples.memoryBase.push(await plainWindowPss(dir));

    // Find on the 0.72 MB note, in the editing view.
    profile = new Profile();
    app = await Tevra.launch(profile, [bigFind, small]);
    await app.session.setScriptTimeout(290000);
    await new Promise((r) => setTimeout(r, 2000));
    await openInTab(app, bigFind);
    await app.execute(`document.querySelector('[data-edit-mode-toggle]').click();`);
    await waitFor(() => app.execute(`return !!document.querySelector(${JSON.stringify(EDITOR)});`), {
      timeoutMs: 120000,
      what: 'the editor'
    });
    await new Promise((r) => setTimeout(r, 3000));
    await app.session.pressChord([CONTROL, 'f']);
    await waitFor(() => app.execute(`return document.activeElement === document.querySelector('.find-bar input');`), {
      what: 'the find bar'
    });
    await app.execute(INSTRUMENT);
    console.error(`round ${round}: find`);
    const [found] = await app.executeAsync(TIMED, [
      { selector: '.find-bar input', value: 'the' },
      [{ selector: '.find-count', text: 'match' }]
    ]);
    profiles.find.push(await app.execute(COUNTERS));
    console.error(`  ${found.toFixed(0)} ms`, JSON.stringify(profiles.find.at(-1)));
    samples.find.push(found - FIND_WAITS_MS);
    samples.findBase.push(
      await app.execute(
        `const t = arguments[0]; const s = performance.now(); let n = 0; for (const m of t.matchAll(/the/gi)) n++; return performance.now() - s;`,
        [findNote]
      )
    );
    await app.quit();
    profile.remove();
    app = null;
    loads.push(load());
    console.error(`round ${round}: ${Object.entries(samples).map(([k, v]) => `${k} ${v.at(-1).toFixed(0)}`).join(', ')}`);
  }
} finally {
  await app?.quit().catch(() => {});
  fs.rmSync(dir, { recursive: true, force: true });
}

const range = (v) => `${Math.min(...v).toFixed(0)}-${Math.max(...v).toFixed(0)}`;
const row = (what, side, base, unit, target) => {
  const ratio = median(side) / median(base);
  console.log(
    `${what.padEnd(34)} ${median(side).toFixed(0).padStart(7)} ${unit} (${range(side)})  baseline ${median(base).toFixed(1).padStart(7)} ${unit} (${range(base)})  ratio ${ratio.toFixed(2)} (target ${target})`
  );
};
console.log(`long note, ${(note.length / 1048576).toFixed(2)} MiB (find: ${(findNote.length / 1048576).toFixed(2)} MiB, "the" ${findMatches} matches), ${rounds} rounds, medians (ranges)`);
console.log(`load average: ${loads.join(' | ')}`);
row('reading view, first screen', samples.reading, samples.readingBase, 'ms', 1.5);
row('reading view, whole note drawn', samples.readingAll, samples.readingBase, 'ms', 1.5);
row('first switch to editing', samples.switch, samples.switchBase, 'ms', 3);
row('find "the"', samples.find, samples.findBase, 'ms', 5);
row('memory, note open for editing', samples.memory, samples.memoryBase, 'MB', 3);
console.log('where the time goes (medians): longest stall, layout reads, commands (calls, ms in flight)');
for (const [phase, list] of Object.entries(profiles)) {
  const names = new Set(list.flatMap((p) => Object.keys(p.commands)));
  const commands = [...names]
    .map((n) => `${n} ${median(list.map((p) => p.commands[n] ?? 0))} / ${median(list.map((p) => p.inFlightMs[n] ?? 0)).toFixed(0)} ms`)
    .join(', ');
  console.log(
    `  ${phase}: stall ${median(list.map((p) => p.stall)).toFixed(0)} ms, getBoundingClientRect ${median(list.map((p) => p.rects))}, clientWidth ${median(list.map((p) => p.widths))}; ${commands || 'no commands'}`
  );
}
