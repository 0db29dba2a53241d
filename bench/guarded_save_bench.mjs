// Autosave benchmark: what one autosave of a 1 MB note costs the page through the bridge, the
// guarded save (one fs_save_text_file naming the text expected on disk by its hash and size)
// against the read, compare and write the page made before (fs_read_text_file, a comparison
// with the text last read, fs_file_exists and fs_write_text_file), side by side in one run of
// the real program, alternating which goes first. Each save writes the other of two texts, so
// every round replaces the note. Prints the medians and the ratio of guarded over the old way.
//
//   node bench/guarded_save_bench.mjs [rounds]     (after the build; default 15 rounds, at least 7)
//
// Target: the guarded save takes at most 0.6 times as long. TEVRA_BINARY names another build of
// the program. Without a display the run starts Xvfb.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Profile, Tevra } from '../tests/e2e/lib/tevra.mjs';

const rounds = Math.max(7, Number(process.argv[2] ?? 15));
const TARGET = 0.6;

if (!process.env.DISPLAY) {
  execFileSync('xvfb-run', ['-a', '-s', '-screen 0 1920x1080x24', process.execPath, ...process.argv.slice(1)], {
    stdio: 'inherit'
  });
  process.exit(0);
}

const MB = 1000 * 1000;

// A note of about `bytes` bytes: markdown with some text beyond ASCII, as notes hold.
function noteText(bytes, mark) {
  const line = `- [ ] Plan the river crossing before the stone bridge opens, café at 10 \u2014 東京 🙂 ${mark}\n`;
  return line.repeat(Math.ceil(bytes / Buffer.byteLength(line)));
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const profile = new Profile();
const data = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-guarded-save-bench-'));
const oldNote = path.join(data, 'read-compare-write.md');
const newNote = path.join(data, 'guarded.md');
const texts = [noteText(MB, 'a'), noteText(MB, 'b')];
fs.writeFileSync(oldNote, texts[0]);
fs.writeFileSync(newNote, texts[0]);

let app;
try {
  app = await Tevra.launch(profile);
  await app.session.setScriptTimeout(300000);
  // The texts live in the page, as the editor's would; each call times one autosave.
  await app.execute('window.__benchTexts = arguments[0]; return true;', [texts]);

  const readCompareWrite = (round) =>
    app.executeAsync(
      `const [path, round, done] = arguments;
       const ipc = window.__TEVRA_IPC__;
       const base = window.__benchTexts[round % 2];
       const text = window.__benchTexts[(round + 1) % 2];
       const start = performance.now();
       (async () => {
         const read = await ipc.invoke('fs_read_text_file', { path });
         if (!read.stable || read.content !== base) throw new Error('the note changed');
         if (!(await ipc.invoke('fs_file_exists', { path }))) throw new Error('the note is gone');
         await ipc.invoke('fs_write_text_file', { path, content: text });
       })().then(() => done({ ms: performance.now() - start }), (error) => done({ error: String(error) }));`,
      [oldNote, round]
    );

  // The hash and size of the text on disk come from the previous save's answer, as the page keeps them.
  let expected = await app.executeAsync(
    `const [path, done] = arguments;
     window.__TEVRA_IPC__.invoke('fs_save_text_file', { path, content: window.__benchTexts[0] })
       .then((saved) => done({ hash: saved.hash, size: saved.size }), (error) => done({ error: String(error) }));`,
    [newNote]
  );
  const guarded = async (round) => {
    const result = await app.executeAsync(
      `const [path, round, expected, done] = arguments;
       const text = window.__benchTexts[(round + 1) % 2];
       const start = performance.now();
       window.__TEVRA_IPC__.invoke('fs_save_text_file',
           { path, content: text, expectedHash: expected.hash, expectedSize: expected.size })
         .then((saved) => done({ ms: performance.now() - start, hash: saved.hash, size: saved.size }),
               (error) => done({ error: String(error) }));`,
      [newNote, round, expected]
    );
    if (!result.error) expected = { hash: result.hash, size: result.size };
    return result;
  };

  const ours = [];
  const theirs = [];
  for (let round = 0; round < rounds; round++) {
    const pair = round % 2 === 0 ? [guarded, readCompareWrite] : [readCompareWrite, guarded];
    for (const run of pair) {
      const result = await run(round);
      if (result.error) throw new Error(result.error);
      (run === guarded ? ours : theirs).push(result.ms);
    }
  }
  if (fs.readFileSync(newNote, 'utf8') !== fs.readFileSync(oldNote, 'utf8')) {
    throw new Error('the two ways left different texts');
  }
  const ratios = ours.map((ms, i) => ms / theirs[i]);
  const ratio = median(ratios);
  console.log(`1 MB note autosave over ${rounds} rounds (medians):`);
  console.log(`  guarded save (one call)          ${median(ours).toFixed(1)} ms`);
  console.log(`  read, compare and write          ${median(theirs).toFixed(1)} ms`);
  console.log(
    `  ratio ${ratio.toFixed(2)} [${Math.min(...ratios).toFixed(2)} .. ${Math.max(...ratios).toFixed(2)}]  target <= ${TARGET}: ${ratio <= TARGET ? 'met' : 'NOT MET'}`
  );
} finally {
  await app?.dispose();
  profile.remove();
  fs.rmSync(data, { recursive: true, force: true });
}
