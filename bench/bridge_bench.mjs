// Bridge benchmark: how fast answers travel from a command to the page, against the same engine
// fetching a static file of the same size from the application's own scheme, side by side in
// one run of the real program. Each round times both from the page (the answer parsed into a
// value, the file read to its last byte), alternating which goes first; the ratios of ours over
// the static fetch are printed last, with their medians and ranges.
//
//   node bench/bridge_bench.mjs [rounds]     (after the build; default 9 rounds, at least 7)
//
// The answers: a 20 MB note read (fs_read_text_file, target at most 1.5 times the fetch), a
// folder scan whose answer is about 20 MB (fs_scan_tree, the same target), 20 MB of raw bytes
// (fs_read_binary_file) and a 100 KB save (fs_write_text_file, against fetching 100 KB).
// TEVRA_BINARY names another build of the program. Without a display the run starts Xvfb.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Profile, Tevra } from '../tests/e2e/lib/tevra.mjs';
import { pageScanConfig } from './lib/notes_folder.mjs';

const rounds = Math.max(7, Number(process.argv[2] ?? 9));

if (!process.env.DISPLAY) {
  execFileSync('xvfb-run', ['-a', '-s', '-screen 0 1920x1080x24', process.execPath, ...process.argv.slice(1)], {
    stdio: 'inherit'
  });
  process.exit(0);
}

const MB = 1000 * 1000;

// A note of `bytes` bytes: markdown with some text beyond ASCII, as notes hold.
function noteText(bytes) {
  const line = '- [ ] Plan the river crossing before the stone bridge opens, café at 10 \u2014 東京 🙂\n';
  return line.repeat(Math.ceil(bytes / Buffer.byteLength(line))).slice(0, bytes);
}

// A folder whose scan answer is about `bytes` long: notes in a thousand folders.
function scanFolder(root, bytes) {
  let answer = 0;
  for (let d = 0; answer < bytes; d++) {
    const dir = path.join(root, `area-${d % 40}`, `topic-${d}`);
    fs.mkdirSync(dir, { recursive: true });
    for (let f = 0; f < 100 && answer < bytes; f++) {
      const name = `meeting-notes-${d}-${f}.md`;
      const file = path.join(dir, name);
      fs.writeFileSync(file, '# note\n');
      answer += 70 + 2 * name.length + path.relative(root, file).length + file.length;
    }
  }
}

// The page's own scan configuration, as the folder benches send it.
const scanConfig = pageScanConfig();

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const profile = new Profile();
const data = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-bridge-bench-'));
const staticDir = path.join(data, 'static');
fs.mkdirSync(staticDir);
const note = path.join(data, 'note-20mb.md');
fs.writeFileSync(note, noteText(20 * MB));
const binary = path.join(data, 'image-20mb.png');
fs.writeFileSync(binary, Buffer.alloc(20 * MB, 7));
const folder = path.join(data, 'folder');
scanFolder(folder, 20 * MB);
const saved = path.join(data, 'saved.md');
fs.writeFileSync(saved, '');

let app;
try {
  // Served at app://tevra.localhost/__bench/ while the program runs under automation.
  process.env.TEVRA_BENCH_ASSETS = staticDir;
  app = await Tevra.launch(profile);
  await app.session.setScriptTimeout(300000);

  // Each case: what the page runs for ours, and the size of the static file fetched against it.
  const cases = [
    {
      name: 'fs_read_text_file, 20 MB note',
      target: 1.5,
      ours: ['fs_read_text_file', { path: note }],
      size: null // the answer's own size, learned from a first call
    },
    {
      name: 'fs_scan_tree, about 20 MB answer',
      target: 1.5,
      ours: ['fs_scan_tree', { root: folder, config: scanConfig }],
      size: null
    },
    {
      name: 'fs_read_binary_file, 20 MB of bytes',
      target: null,
      ours: ['fs_read_binary_file', { path: binary, roots: [data], maxBytes: 30 * MB }],
      size: 20 * MB
    },
    {
      name: 'fs_write_text_file, 100 KB save',
      target: null,
      ours: ['fs_write_text_file', { path: saved, content: noteText(100 * 1000) }],
      size: 100 * 1000
    }
  ];

  const timeInvoke = ([command, args]) =>
    app.executeAsync(
      `const [command, args, done] = arguments;
       const start = performance.now();
       window.__TEVRA_IPC__.invoke(command, args).then(
         (value) => done({ ms: performance.now() - start, size: value instanceof ArrayBuffer
             ? value.byteLength : new TextEncoder().encode(JSON.stringify(value)).length }),
         (error) => done({ error: String(error && error.message ? error.message : JSON.stringify(error)) }));`,
      [command, args]
    );
  const timeFetch = (name) =>
    app.executeAsync(
      `const [name, done] = arguments;
       const start = performance.now();
       fetch('app://tevra.localhost/__bench/' + name)
         .then((response) => response.ok ? response.arrayBuffer() : Promise.reject(new Error(response.status)))
         .then((body) => done({ ms: performance.now() - start, size: body.byteLength }),
               (error) => done({ error: String(error) }));`,
      [name]
    );

  const results = [];
  for (const [index, c] of cases.entries()) {
    const first = await timeInvoke(c.ours);
    if (first.error) throw new Error(`${c.name}: ${first.error}`);
    const size = c.size ?? first.size;
    const file = `static-${index}.bin`;
    fs.writeFileSync(path.join(staticDir, file), Buffer.alloc(size, 'x'));
    const warm = await timeFetch(file);
    if (warm.error || warm.size !== size) throw new Error(`${c.name}: the static file did not arrive (${warm.error})`);
    const ours = [];
    const theirs = [];
    for (let round = 0; round < rounds; round++) {
      if (round % 2 === 0) {
        ours.push((await timeInvoke(c.ours)).ms);
        theirs.push((await timeFetch(file)).ms);
      } else {
        theirs.push((await timeFetch(file)).ms);
        ours.push((await timeInvoke(c.ours)).ms);
      }
    }
    const ratios = ours.map((ms, i) => ms / theirs[i]);
    results.push({ c, size, ours, theirs, ratios });
    console.log(`${c.name}: ours ${median(ours).toFixed(1)} ms, static ${median(theirs).toFixed(1)} ms`);
  }

  console.log(
    `\nRatios: the answer's time to the page over the static fetch of as many bytes, each round timing both in turn; the median and [range] over ${rounds} rounds`
  );
  for (const { c, size, ours, theirs, ratios } of results) {
    const verdict = c.target ? `  target <= ${c.target.toFixed(2)}: ${median(ratios) <= c.target ? 'met' : 'NOT MET'}` : '';
    console.log(
      `  ${c.name.padEnd(40)} ${median(ratios).toFixed(2)}  [${Math.min(...ratios).toFixed(2)} .. ${Math.max(...ratios).toFixed(2)}]  ours ${median(ours).toFixed(1)} ms, static ${(size / MB).toFixed(1)} MB ${median(theirs).toFixed(1)} ms${verdict}`
    );
  }
} finally {
  await app?.dispose();
  profile.remove();
  fs.rmSync(data, { recursive: true, force: true });
}
