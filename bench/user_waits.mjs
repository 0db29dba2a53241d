// What a user waits for in the real program, each against what they would use instead, measured
// under Xvfb through WebDriver. Each row alternates its two sides in the same run over the
// rounds; it prints medians with their [ranges], the ratio of the medians, its target, and the
// load average when the row ends.
//
//   start       start to the workspace usable, a 1,000-note folder in the profile, against a
//               plain WebKitGTK window (MiniBrowser) painting a static page as large as what
//               the program's page loads                                           <= 1.5x
//   reading     a 1 MB note (READMEs joined) opened in the reading view, against the same text
//               turned into HTML, put into the same web view and laid out           <= 1.5x
//   switch      the first switch of that note to editing, against the same          <= 3x
//   autosave    a key to the file written by autosave, less its 1,000 ms wait, against a
//               textarea whose input event writes the text through the same command <= 2x
//   search      the sidebar search over 20,000 notes, one word and three, last key to the
//               results painted less the 350 ms wait, against `rg -i -F -l`         <= 1.5x
//   memory      PSS of the program and its web processes with those 20,000 notes added,
//               against the plain window                                            <= 2.5x
//   editmemory  the same with the 1 MB note open for editing                        <= 3x
//   find        find "the" in a 0.72 MB note, to the count shown, against a plain RegExp
//               scan of its text in the same page                                   <= 5x
//   native      local_search_scan through the bridge over 48,000 notes, one and three words,
//               against `rg -i -F -l` with the same words                           <= 1.0x
//   history     git_file_log through the bridge, 2,000 commits with renames, against the
//               same `git log --follow`                                             <= 1.2x
//   read        a 20 MB note through fs_read_text_file, in MB/s, against the same engine
//               fetching a static file as large                                     >= 150 MB/s
//
//   node bench/user_waits.mjs [rounds] [rows]     (after the build; default 5 rounds, all rows)
// rows, comma-separated, picks some of the rows above. TEVRA_BENCH_CORPUS=folder keeps the
// 20,000 notes there between runs. Without a display the run starts Xvfb.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Driver } from '../tests/e2e/lib/webdriver.mjs';
import { PresetProfile, Profile, repoRoot, Tevra, waitFor } from '../tests/e2e/lib/tevra.mjs';
import { switchToEditing } from '../tests/e2e/lib/editing.mjs';
import { launchForBench, pageBench, readmeNote } from './lib/page_bench.mjs';
import { UNIFORM_NOTES, writeUniformCorpus } from './lib/uniform_corpus.mjs';

if (!process.env.DISPLAY) {
  execFileSync('xvfb-run', ['-a', '-s', '-screen 0 1920x1080x24', process.execPath, ...process.argv.slice(1)], {
    stdio: 'inherit'
  });
  process.exit(0);
}

const rounds = Math.max(5, Number(process.argv[2] ?? 5));
const picked = process.argv[3]?.split(',').map((name) => name.trim());
const wanted = (...names) => names.some((name) => !picked || picked.includes(name));
const MINI_BROWSER = ['/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser', '/usr/libexec/webkit2gtk-4.1/MiniBrowser'].find((p) =>
  fs.existsSync(p)
);
const MB = 1000 * 1000;
const CONTROL = '\uE009';
const ESCAPE = '\uE00C';
const SEARCH_WAIT_MS = 350;
const AUTOSAVE_WAIT_MS = 1000;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-user-waits-'));
const load = () => os.loadavg().map((l) => l.toFixed(2)).join(' ');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  const median = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  return { median, min: sorted[0], max: sorted[sorted.length - 1] };
}
const shown = (values, unit) => {
  const s = stats(values);
  const digits = s.median < 10 ? 2 : s.median < 100 ? 1 : 0;
  return `${s.median.toFixed(digits)} ${unit} [${s.min.toFixed(digits)} .. ${s.max.toFixed(digits)}]`;
};

const table = [];
/** One row: ours and the baseline's samples; `higher` for rates, where more is better. */
function report(row, ours, theirs, { unit = 'ms', target, higher = false, note = '' }) {
  const ratio = stats(ours).median / stats(theirs).median;
  const figure = higher ? stats(ours).median : ratio;
  const met = higher ? figure >= target : figure <= target;
  const line =
    `${row}: ${shown(ours, unit)} against ${shown(theirs, unit)} = ${ratio.toFixed(2)}x; ` +
    `target ${higher ? '>=' : '<='} ${target}${higher ? ` ${unit}` : 'x'}: ${met ? 'met' : 'MISSED'}${note ? ` (${note})` : ''}; load ${load()}`;
  table.push(line);
  console.log(line);
}
function failed(row, error) {
  const line = `${row}: not measured: ${error.message.split('\n')[0]}; load ${load()}`;
  table.push(line);
  console.log(line);
}

// ---------------------------------------------------------------------------------------------
// Processes and memory

function childrenOf(pid) {
  const children = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) children.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return children;
}

/** PSS in MB of the browser a driver started and every process below it (not the driver, no shell). */
function pssBelow(driverPid) {
  let kb = 0;
  const walk = (pid) => {
    for (const child of childrenOf(pid)) {
      let comm = '';
      try {
        comm = fs.readFileSync(`/proc/${child}/comm`, 'utf8').trim();
        if (comm !== 'bash' && comm !== 'launch.sh') {
          const rollup = fs.readFileSync(`/proc/${child}/smaps_rollup`, 'utf8');
          kb += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
        }
      } catch {
        // gone meanwhile
      }
      walk(child);
    }
  };
  walk(driverPid);
  return kb / 1024;
}

// ---------------------------------------------------------------------------------------------
// The plain window: MiniBrowser under the same driver, showing a static page

/** A static page of `bytes` bytes: a heading, a paragraph and the rest as a comment. */
function staticPage(bytes) {
  const file = path.join(scratch, `static-${bytes}.html`);
  const head =
    '<!doctype html><html><head><meta charset="utf-8"><title>Static</title></head><body><h1>Static page</h1><p>Same size as the program\'s page.</p><!--';
  const tail = '--><script>requestAnimationFrame(() => requestAnimationFrame(() => performance.mark("painted")));</script></body></html>';
  fs.writeFileSync(file, head + 'x'.repeat(Math.max(0, bytes - head.length - tail.length)) + tail);
  return `file://${file}`;
}

/** Starts the plain window on `url`; answers its epoch painted time, the launch's start, and its end. */
async function plainWindow(url) {
  if (!MINI_BROWSER) throw new Error('no MiniBrowser on this machine');
  const profile = new Profile();
  const driver = await Driver.start({ env: profile.env });
  const started = Date.now();
  const session = await driver.newSession(MINI_BROWSER, ['--automation']);
  await session.navigate(url);
  const painted = await waitFor(
    () =>
      session.execute(
        'const m = performance.getEntriesByName("painted")[0]; return m ? performance.timeOrigin + m.startTime : null;'
      ),
    { timeoutMs: 30000, what: 'the static page painted' }
  );
  return {
    ms: painted - started,
    pss: () => pssBelow(driver.child.pid),
    async close() {
      await session.call('DELETE', '').catch(() => {});
      await driver.stop();
      profile.remove();
    }
  };
}

/**
 * Bytes the program's page loaded at start: its document and every resource it fetched from the
 * application's origin, counted on disk in the page build (the scheme reports no body sizes).
 */
async function pageBytes(app) {
  const paths = await app.execute(`
    const entries = [...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')].map((e) => e.name);
    const linked = [...document.querySelectorAll('script[src], link[href]')].map((e) => e.src || e.href);
    return [location.href, ...entries, ...linked].filter((name) => new URL(name).protocol === location.protocol).map((name) => new URL(name).pathname);`);
  const built = path.join(repoRoot, 'build-desktop');
  let bytes = 0;
  for (const pathname of new Set(paths)) {
    const file = path.join(built, pathname.endsWith('/') || !path.extname(pathname) ? 'index.html' : decodeURIComponent(pathname));
    if (file.startsWith(built) && fs.existsSync(file)) bytes += fs.statSync(file).size;
  }
  return bytes;
}

const driverPid = (app) => app.driver.child.pid;

// The page's own timeline of a start: when its document was parsed, its first frame painted and
// the workspace usable, from navigation start; and navigation start itself, as epoch ms.
const START_STEPS = `
const at = (name) => performance.getEntriesByName(name)[0]?.startTime ?? NaN;
const navigation = performance.getEntriesByType('navigation')[0];
return {
  origin: performance.timeOrigin,
  'document parsed': navigation ? navigation.domContentLoadedEventEnd : NaN,
  'first frame': at('tevra-painted'),
  'workspace usable': at('tevra-workspace-usable')
};`;

// ---------------------------------------------------------------------------------------------
// Folders

function writeSmallFolder(root, notes) {
  for (let i = 0; i < notes; i++) {
    const dir = path.join(root, `area-${Math.floor(i / 50)}`);
    if (i % 50 === 0) fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, `note-${i}.md`), `# Note ${i}\n\nA short note about the river and the stone.\n`);
  }
}

/** 48,000 notes of about 5.3 KB (254 MB) under 1,000 folders: words as in the uniform corpus. */
function writeLargeCorpus(root, notes = 48000) {
  const syllables = ['ka', 'lo', 'mi', 'ren', 'ta', 'vo', 'sel', 'dor', 'an', 'ti', 'gra', 'pu', 'ne', 'os', 'hal', 'ru', 'bel', 'cy', 'fen', 'wi'];
  const words = [];
  for (const a of syllables) for (const b of syllables) words.push(a + b);
  for (const common of ['the', 'and', 'of', 'note', 'plan', 'with']) for (let i = 0; i < 12; i++) words.push(common);
  // "river" and "stone" in about one note in three each, as in notes people keep.
  let seed = 7;
  const next = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const parts = [];
  for (let i = 0; i < 400000; i++) parts.push(words[next(words.length)] + (i % 14 === 13 ? '.\n' : ' '));
  const pool = parts.join('');
  for (let i = 0; i < notes; i++) {
    const dir = path.join(root, `folder-${Math.floor(i / 48)}`);
    if (i % 48 === 0) fs.mkdirSync(dir, { recursive: true });
    const size = 1500 + next(7600);
    const at = next(pool.length - size);
    let text = `# Note ${i}\n\n${pool.slice(at, at + size)}\n`;
    if (i % 3 === 0) text += 'We walked along the river.\n';
    if (i % 3 === 1) text += 'A stone wall by the road.\n';
    if (i % 20 === 7) text += 'By the old Lantern we stopped.\n';
    if (i % 100 === 31) text += 'At a quiet harbor at night.\n';
    fs.writeFileSync(path.join(dir, `note-${i}.md`), text);
  }
}

/** A repository whose note has 2,000 commits, one line edited in each, renamed every 400. */
function writeHistoryRepo(root) {
  fs.mkdirSync(root, { recursive: true });
  const lines = Array.from({ length: 60 }, (_, i) => `line ${i}`);
  const parts = [];
  let note = 'notes/note-0.md';
  for (let commit = 1; commit <= 2000; commit++) {
    lines[commit % lines.length] = `edit ${commit}`;
    const body = lines.map((line) => `${line}\n`).join('');
    const message = `commit ${commit}\n`;
    parts.push(`commit refs/heads/main\ncommitter Bench <b@example.com> ${1700000000 + commit * 60} +0000\ndata ${message.length}\n${message}`);
    if (commit % 400 === 0) {
      const renamed = `notes/note-${commit / 400}.md`;
      parts.push(`R ${note} ${renamed}\n`);
      note = renamed;
    }
    parts.push(`M 100644 inline ${note}\ndata ${body.length}\n${body}`);
    if (commit % 50 === 0) {
      const other = `other ${commit}\n`;
      parts.push(`M 100644 inline misc/other-${commit % 7}.md\ndata ${other.length}\n${other}`);
    }
    parts.push('\n');
  }
  execFileSync('git', ['init', '-q', '-b', 'main', root]);
  execFileSync('git', ['-C', root, 'fast-import', '--quiet'], { input: parts.join('') });
  execFileSync('git', ['-C', root, 'checkout', '-q', '-f', 'main']);
  return note;
}

/** Milliseconds of a program run to its end, its output read. */
function timedRun(command, args, options = {}) {
  const start = process.hrtime.bigint();
  const result = spawnSync(command, args, { maxBuffer: 1 << 30, ...options });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (result.error) throw result.error;
  return { ms, stdout: result.stdout };
}
const rgFiles = (folder, words) =>
  timedRun('rg', ['-i', '-F', '-l', ...words.flatMap((w) => ['-e', w]), folder]).stdout.toString().split('\n').filter(Boolean).length;
const rgMs = (folder, words) => timedRun('rg', ['-i', '-F', '-l', ...words.flatMap((w) => ['-e', w]), folder]).ms;

/** Adds the profile's preset folder through the empty state and waits for its `count` files. */
async function addFolder(app, count) {
  await waitFor(() => app.execute('return !!document.querySelector(".empty button");'), { timeoutMs: 60000, what: 'the empty state' });
  await app.execute('document.querySelector(".empty button").click();');
  await waitFor(
    async () => (await app.execute("return document.querySelector('[data-file-count]')?.textContent ?? null;")) === `${count} files`,
    { timeoutMs: 900000, intervalMs: 500, what: 'the added folder' }
  );
}

const invokeTimed = (app, command, args) =>
  app.executeAsync(
    `const [command, args, done] = arguments;
     const start = performance.now();
     window.__TEVRA_IPC__.invoke(command, args).then(
       (value) => done({ ms: performance.now() - start, size: Array.isArray(value) ? value.length
         : typeof value === 'string' ? value.length : value instanceof ArrayBuffer ? value.byteLength : 0 }),
       (error) => done({ error: JSON.stringify(error) }));`,
    [command, args]
  ).then((answer) => {
    if (answer.error) throw new Error(`${command}: ${answer.error}`);
    return answer;
  });

// ---------------------------------------------------------------------------------------------
// Rows

async function startRow() {
  const folder = path.join(scratch, 'thousand');
  writeSmallFolder(folder, 1000);
  const profile = new PresetProfile({ open: folder });
  let app = await launchForBench(profile);
  let loaded;
  try {
    await addFolder(app, 1000);
    await sleep(3000);
  } finally {
    await app.quit();
  }
  const ours = [];
  const theirs = [];
  const startSteps = {};
  try {
    for (let round = 0; round <= rounds; round++) {
      const sides = round % 2 ? ['plain', 'ours'] : ['ours', 'plain'];
      for (const side of sides) {
        if (side === 'ours') {
          const started = Date.now();
          app = await Tevra.launch(profile);
          try {
            const usable = await waitFor(
              () =>
                app.execute(
                  'const m = performance.getEntriesByName("tevra-workspace-usable")[0]; return m ? performance.timeOrigin + m.startTime : null;'
                ),
              { timeoutMs: 60000, what: 'the workspace usable' }
            );
            loaded ??= await pageBytes(app);
            if (round > 0) {
              ours.push(usable - started);
              const steps = await app.execute(START_STEPS);
              steps['launch to navigation'] = steps.origin - started;
              delete steps.origin;
              // A step the page did not reach (null once it crossed WebDriver) is left out.
              for (const [step, ms] of Object.entries(steps)) if (typeof ms === 'number') (startSteps[step] ??= []).push(ms);
            }
          } finally {
            await app.quit();
          }
        } else if (loaded) {
          const plain = await plainWindow(staticPage(loaded));
          if (round > 0) theirs.push(plain.ms);
          await plain.close();
        }
      }
    }
  } finally {
    profile.remove();
  }
  console.log(`  where the start's time goes (page timeline, ms from navigation start): ${Object.entries(startSteps)
    .filter(([, values]) => values.length > 0)
    .map(([step, values]) => `${step} ${shown(values, 'ms')}`)
    .join('; ')}`);
  report('start to the workspace usable, 1,000 notes', ours, theirs, {
    target: 1.5,
    note: `plain window on a static page of ${(loaded / 1e6).toFixed(2)} MB`
  });
}

async function searchRows() {
  const kept = process.env.TEVRA_BENCH_CORPUS;
  const folder = kept ?? path.join(scratch, 'uniform');
  writeUniformCorpus(folder);
  const profile = new PresetProfile({ open: folder });
  const app = await launchForBench(profile);
  try {
    await app.session.setScriptTimeout(600000);
    await addFolder(app, UNIFORM_NOTES);
    // The search runs from a note's page, as a user's does.
    const click = (selector) =>
      waitFor(() => app.execute('return !!document.querySelector(arguments[0]);', [selector]), { timeoutMs: 60000, what: selector }).then(() =>
        app.execute('document.querySelector(arguments[0]).click();', [selector])
      );
    if ((await app.execute(`return document.querySelector('[data-folder-id]')?.getAttribute('aria-expanded');`)) !== 'true')
      await click('[data-folder-id]');
    await click('[aria-label="Expand area-0"]');
    await click('[aria-label="Open note-0.md"]');
    await waitFor(() => app.execute('return location.pathname.startsWith("/edit/");'), { timeoutMs: 60000, what: 'a note open' });
    await sleep(5000);

    const bench = (call, args) => pageBench(app, 'loadSearchBench', call, args);
    const field = async () => {
      await waitFor(() => app.execute(`return !!document.querySelector('input[placeholder="Search files..."]');`), { timeoutMs: 60000, what: 'the search field' });
      return app.session.findElement('input[placeholder="Search files..."]');
    };
    const typed = async (query) => {
      await app.session.clickElement(await field());
      await app.session.pressKeys(ESCAPE);
      await waitFor(() => bench('bench.resultsCleared()'), { timeoutMs: 60000, what: 'the results to clear' });
      await sleep(300);
      await bench('bench.armQuery(args[0])', [query]);
      await app.session.clickElement(await field());
      await app.session.typeText(query);
      return (await bench('bench.armedResult()')) - SEARCH_WAIT_MS;
    };
    if (wanted('search'))
      for (const query of ['lantern', 'river stone lantern']) {
        const words = query.split(' ');
        const ours = [];
        const theirs = [];
        for (let round = 0; round <= rounds; round++) {
          const pair = round % 2 ? [() => rgMs(folder, words), () => typed(query)] : [() => typed(query), () => rgMs(folder, words)];
          const first = await pair[0]();
          const second = await pair[1]();
          if (round === 0) continue;
          ours.push(round % 2 ? second : first);
          theirs.push(round % 2 ? first : second);
        }
        report(`sidebar search, ${words.length === 1 ? 'one word' : 'three words'}, ${UNIFORM_NOTES} notes`, ours, theirs, {
          target: 1.5,
          note: `rg -i -F -l, ${rgFiles(folder, words)} files`
        });
      }
    if (wanted('memory')) {
      const clear = async () => {
        await app.session.clickElement(await field());
        await app.session.pressKeys(ESCAPE);
      };
      await clear();
      const bytes = await pageBytes(app);
      const ours = [];
      const theirs = [];
      for (let round = 0; round < rounds; round++) {
        await sleep(2000);
        ours.push(pssBelow(driverPid(app)));
        const plain = await plainWindow(staticPage(bytes));
        await sleep(2000);
        theirs.push(plain.pss());
        await plain.close();
      }
      report(`memory (PSS) with ${UNIFORM_NOTES} notes added`, ours, theirs, { unit: 'MB', target: 2.5, note: 'the plain window' });
    }
  } finally {
    await app.dispose();
    profile.remove();
    if (!kept) fs.rmSync(folder, { recursive: true, force: true });
  }
}

// The page's side of the autosave row: the key's time, and a textarea writing through the
// same command on each input.
const KEY_TIMES = `
if (!window.__keyAt) {
  window.__keyAt = { last: 0 };
  window.addEventListener('keydown', (e) => { window.__keyAt.last = performance.timeOrigin + e.timeStamp; }, true);
}
window.__keyAt.last = 0;
return true;`;
const PLAIN_SAVER = `
const [file, text] = arguments;
document.getElementById('plain-saver')?.remove();
const area = document.createElement('textarea');
area.id = 'plain-saver';
Object.assign(area.style, { position: 'fixed', left: '10px', top: '10px', width: '400px', height: '200px', zIndex: 10000 });
area.value = text;
area.addEventListener('input', () => {
  window.__TEVRA_IPC__.invoke('fs_save_text_file', { path: file, content: area.value });
});
document.body.appendChild(area);
area.focus();
area.setSelectionRange(area.value.length, area.value.length);
return true;`;

/** Epoch ms at which `file` next changes on disk (after `armed`). */
function nextChange(file, timeoutMs = 60000) {
  const before = fs.statSync(file).mtimeMs;
  return waitFor(
    () => {
      const stat = fs.statSync(file);
      return stat.mtimeMs !== before ? Date.now() : null;
    },
    { timeoutMs, intervalMs: 2, what: `${path.basename(file)} written` }
  );
}

async function editorRows() {
  const dir = path.join(scratch, 'editor');
  fs.mkdirSync(dir, { recursive: true });
  const note = readmeNote(1024 * 1024);
  const file = path.join(dir, 'readmes-1mb.md');
  fs.writeFileSync(file, note);
  const profile = new Profile();
  let app = await launchForBench(profile);
  try {
    await app.session.setScriptTimeout(290000);
    if (wanted('reading', 'switch')) {
      const measure = (step) => pageBench(app, 'loadEditorBench', 'bench.measureOpeningStep(args[0], args[1])', [note, step]);
      const samples = { baseline: [], reading: [], firstSwitch: [] };
      for (let round = 0; round <= rounds; round++) {
        const order = round % 2 ? ['firstSwitch', 'reading', 'baseline'] : ['baseline', 'reading', 'firstSwitch'];
        for (const step of order) {
          const sample = await measure(step);
          if (round > 0) samples[step].push(sample.total);
        }
      }
      if (wanted('reading')) report('a 1 MB note opened in the reading view', samples.reading, samples.baseline, { target: 1.5, note: 'marked to HTML, shown' });
      if (wanted('switch')) report('the first switch of that note to editing', samples.firstSwitch, samples.baseline, { target: 3, note: 'the same baseline' });
    }
  } catch (error) {
    failed('reading and switch', error);
  } finally {
    await app.quit();
  }

  if (!wanted('autosave', 'editmemory', 'find')) return profile.remove();
  app = await Tevra.launch(profile, [file]);
  try {
    await app.session.setScriptTimeout(290000);
    await waitFor(() => app.execute(`return !!document.querySelector('[data-edit-mode-toggle]');`), { timeoutMs: 120000, what: 'the note open' });
    await switchToEditing(app);
    await sleep(3000);
    if (wanted('editmemory')) {
      const bytes = await pageBytes(app);
      const ours = [];
      const theirs = [];
      for (let round = 0; round < rounds; round++) {
        await sleep(1000);
        ours.push(pssBelow(driverPid(app)));
        const plain = await plainWindow(staticPage(bytes));
        await sleep(2000);
        theirs.push(plain.pss());
        await plain.close();
      }
      report('memory (PSS) with the 1 MB note open for editing', ours, theirs, { unit: 'MB', target: 3, note: 'the plain window' });
    }
    if (wanted('autosave')) {
      const plainFile = path.join(dir, 'plain.md');
      fs.writeFileSync(plainFile, note);
      const editor = '.tipex-editor-section:not([hidden]) .ProseMirror[contenteditable="true"]';
      const ours = [];
      const theirs = [];
      for (let round = 0; round <= rounds; round++) {
        for (const side of round % 2 ? ['plain', 'ours'] : ['ours', 'plain']) {
          await app.execute(KEY_TIMES);
          let written;
          if (side === 'ours') {
            await app.execute('document.getElementById("plain-saver")?.remove(); return true;');
            written = nextChange(file);
            await app.session.sendKeys(await app.session.findElement(editor), 'k');
          } else {
            await app.execute(PLAIN_SAVER, [plainFile, fs.readFileSync(plainFile, 'utf8')]);
            written = nextChange(plainFile);
            await app.session.sendKeys(await app.session.findElement('#plain-saver'), 'k');
          }
          const at = await written;
          const key = await app.execute('return window.__keyAt.last;');
          const ms = at - key - (side === 'ours' ? AUTOSAVE_WAIT_MS : 0);
          if (round > 0) (side === 'ours' ? ours : theirs).push(ms);
          await sleep(1500);
        }
      }
      await app.execute('document.getElementById("plain-saver")?.remove(); return true;');
      report('a key to the file written by autosave, less the wait', ours, theirs, { target: 2, note: 'a textarea saving through fs_save_text_file' });
    }
  } catch (error) {
    failed('autosave and memory while editing', error);
  } finally {
    await app.quit();
  }

  if (!wanted('find')) return profile.remove();
  const findText = readmeNote(720 * 1000);
  const findFile = path.join(dir, 'readmes-0.72mb.md');
  fs.writeFileSync(findFile, findText);
  app = await Tevra.launch(profile, [findFile]);
  try {
    await app.session.setScriptTimeout(290000);
    await waitFor(() => app.execute(`return !!document.querySelector('[data-edit-mode-toggle]');`), { timeoutMs: 120000, what: 'the note open' });
    await sleep(2000);
    const ours = [];
    const theirs = [];
    const plainScan = () =>
      app.execute(
        // Repeated, since the page's clock ticks in whole milliseconds.
        `const text = arguments[0]; const start = performance.now(); let n = 0;
         for (let i = 0; i < 50; i++) { const re = /the/gi; while (re.exec(text)) n++; }
         return { ms: (performance.now() - start) / 50, n: n / 50 };`,
        [findText]
      );
    const found = async () => {
      await app.execute(KEY_TIMES);
      await app.session.pressChord([CONTROL, 'f']);
      await waitFor(() => app.execute(`return document.activeElement === document.querySelector('.find-bar input');`), { what: 'the find bar' });
      await app.execute(`const i = document.querySelector('.find-bar input'); i.value = ''; i.dispatchEvent(new Event('input', { bubbles: true })); return true;`);
      await sleep(300);
      await app.execute(
        `window.__findShown = null;
         const count = () => document.querySelector('.find-count')?.textContent ?? '';
         const seen = new MutationObserver(() => {
           if (/\\d/.test(count()) && window.__findShown === null) {
             requestAnimationFrame(() => { window.__findShown = performance.timeOrigin + performance.now(); });
             seen.disconnect();
           }
         });
         seen.observe(document.querySelector('.find-bar'), { subtree: true, childList: true, characterData: true });
         return true;`
      );
      await app.session.sendKeys(await app.session.findElement('.find-bar input'), 'the');
      const shownAt = await waitFor(() => app.execute('return window.__findShown;'), { timeoutMs: 120000, what: 'the find count' });
      const key = await app.execute('return window.__keyAt.last;');
      await app.session.pressKeys(ESCAPE);
      await sleep(500);
      return shownAt - key;
    };
    for (let round = 0; round <= rounds; round++) {
      const a = round % 2 ? (await plainScan()).ms : await found();
      const b = round % 2 ? await found() : (await plainScan()).ms;
      if (round === 0) continue;
      ours.push(round % 2 ? b : a);
      theirs.push(round % 2 ? a : b);
    }
    report('find "the" in a 0.72 MB note', ours, theirs, { target: 5, note: 'a plain RegExp scan of its text' });
  } catch (error) {
    failed('find in a note', error);
  } finally {
    await app.quit();
    profile.remove();
  }
}

async function nativeRows() {
  const profile = new Profile();
  const data = path.join(scratch, 'native');
  const staticDir = path.join(data, 'static');
  fs.mkdirSync(staticDir, { recursive: true });
  process.env.TEVRA_BENCH_ASSETS = staticDir;
  const app = await launchForBench(profile);
  try {
    await app.session.setScriptTimeout(600000);
    if (wanted('native')) {
      const corpus = path.join(data, 'large');
      writeLargeCorpus(corpus);
      const entries = [];
      const walk = (dir) => {
        for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
          const full = path.join(dir, entry.name);
          if (entry.isDirectory()) walk(full);
          else entries.push({ id: `bench-${entries.length}`, path: full, deferBaseline: true });
        }
      };
      walk(corpus);
      const megabytes = entries.reduce((sum, e) => sum + fs.statSync(e.path).size, 0) / MB;
      for (let at = 0; at < entries.length; at += 5000)
        await invokeTimed(app, 'local_search_register', { entries: entries.slice(at, at + 5000) });
      let generation = Date.now();
      const scan = (needle) =>
        invokeTimed(app, 'local_search_scan', {
          generation: ++generation,
          needle: Array.from({ length: needle.length }, (_, i) => needle.charCodeAt(i)),
          fallbackLength: needle.length
        });
      for (const needle of ['lantern', 'river stone lantern']) {
        const words = needle.split(' ');
        const ours = [];
        const theirs = [];
        let hits = 0;
        for (let round = 0; round <= rounds; round++) {
          const first = round % 2 ? rgMs(corpus, words) : await scan(needle);
          const second = round % 2 ? await scan(needle) : rgMs(corpus, words);
          const answer = round % 2 ? second : first;
          hits = answer.size;
          if (round === 0) continue;
          ours.push(answer.ms);
          theirs.push(round % 2 ? first : second);
        }
        report(`local_search_scan, ${words.length === 1 ? 'one word' : 'three words'}, ${entries.length} notes (${megabytes.toFixed(0)} MB)`, ours, theirs, {
          target: 1.0,
          note: `${hits} hits; rg -i -F -l ${rgFiles(corpus, words)} files`
        });
      }
      await invokeTimed(app, 'local_search_clear', {});
      fs.rmSync(corpus, { recursive: true, force: true });
    }
    if (wanted('history')) {
      const repo = path.join(data, 'repo');
      const note = writeHistoryRepo(repo);
      const args = { repoRoot: repo, relPath: note, roots: [repo] };
      const gitArgs = ['-C', repo, 'log', '--follow', '-z', '--format=%H%n%h%n%an%n%aI%n%s', '--', note];
      const first = await invokeTimed(app, 'git_file_log', args);
      if (first.size !== 2000) throw new Error(`git_file_log listed ${first.size} commits`);
      const ours = [];
      const theirs = [];
      for (let round = 0; round <= rounds; round++) {
        const a = round % 2 ? timedRun('git', gitArgs).ms : (await invokeTimed(app, 'git_file_log', args)).ms;
        const b = round % 2 ? (await invokeTimed(app, 'git_file_log', args)).ms : timedRun('git', gitArgs).ms;
        if (round === 0) continue;
        ours.push(round % 2 ? b : a);
        theirs.push(round % 2 ? a : b);
      }
      report('a file\'s history, 2,000 commits with renames', ours, theirs, { target: 1.2, note: 'the same git log --follow' });
    }
    if (wanted('read')) {
      const line = '- [ ] Plan the river crossing before the stone bridge opens, café at 10 \u2014 東京 🙂\n';
      const text = line.repeat(Math.ceil((20 * MB) / Buffer.byteLength(line)));
      const note = path.join(data, 'note-20mb.md');
      fs.writeFileSync(note, Buffer.from(text).subarray(0, 20 * MB).toString('utf8').replace(/\uFFFD$/, ''));
      const bytes = fs.statSync(note).size;
      fs.writeFileSync(path.join(staticDir, 'same-size.md'), fs.readFileSync(note));
      const fetchTimed = () =>
        app.executeAsync(
          `const done = arguments[0]; const start = performance.now();
           fetch('app://tevra.localhost/__bench/same-size.md').then((r) => r.text())
             .then((t) => done({ ms: performance.now() - start, size: t.length }), (e) => done({ error: String(e) }));`
        );
      await invokeTimed(app, 'fs_read_text_file', { path: note });
      await fetchTimed();
      const ours = [];
      const theirs = [];
      for (let round = 0; round <= rounds; round++) {
        const a = round % 2 ? (await fetchTimed()).ms : (await invokeTimed(app, 'fs_read_text_file', { path: note })).ms;
        const b = round % 2 ? (await invokeTimed(app, 'fs_read_text_file', { path: note })).ms : (await fetchTimed()).ms;
        if (round === 0) continue;
        ours.push(bytes / MB / ((round % 2 ? b : a) / 1000));
        theirs.push(bytes / MB / ((round % 2 ? a : b) / 1000));
      }
      report('a 20 MB note read through the bridge', ours, theirs, { unit: 'MB/s', target: 150, higher: true, note: 'the static fetch of the same file' });
    }
  } finally {
    await app.dispose();
    profile.remove();
  }
}

try {
  console.log(`${rounds} rounds per row, load ${load()}`);
  const rows = [
    [['start'], startRow],
    [['reading', 'switch', 'autosave', 'editmemory', 'find'], editorRows],
    [['search', 'memory'], searchRows],
    [['native', 'history', 'read'], nativeRows]
  ];
  for (const [names, run] of rows) {
    if (!wanted(...names)) continue;
    try {
      await run();
    } catch (error) {
      failed(names.join(', '), error);
    }
  }
  console.log(`\nWhat the user waits for, each against its baseline in the same run (median [range]):`);
  for (const line of table) console.log(`  ${line}`);
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
