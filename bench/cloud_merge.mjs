// Cloud merge benchmark: `threeWayMerge` of two texts of 819,200 characters (the cloud note
// limit) with 1 % of the lines changed on each side, against node-diff3's own merge of the same
// lines in the same run. Ours adds the same-text checks and the merge normalisation around the
// library's merge; the target is at most 1.5 times the library alone.
//
//   node bench/cloud_merge.mjs [runs]     (default 9; needs web/node_modules, no build)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { repoRoot } from '../tests/e2e/lib/tevra.mjs';

const runs = Math.max(5, Number(process.argv[2] ?? 9));
const LIMIT = 819_200;
const web = path.join(repoRoot, 'web');
const esbuild = createRequire(path.join(web, 'package.json'))('esbuild');

const entry = `
export { threeWayMerge } from '$lib/core/cloud/editing/threeWayMerge';
export { merge } from 'node-diff3';
`;

// A long list of distinct items, cut to the limit. (Blank lines between paragraphs are left out
// on purpose: node-diff3 alone slows down with the square of a repeated line's count and would
// not finish on them; threeWayMerge names each blank line after its neighbour to avoid that.)
function noteText() {
  const lines = [];
  let length = 0;
  // Room for the changes, so that each side stays within the limit.
  for (let i = 0; length < LIMIT - 8000; i++) {
    const line = `- Item ${i}: the river crossing waits for the stone bridge, café at ${i % 24}h.`;
    lines.push(line);
    length += line.length + 1;
  }
  return lines.join('\n');
}

// Changes one line in a hundred, starting at `offset`, so the two sides touch different lines.
function changed(text, offset, mark) {
  const lines = text.split('\n');
  for (let i = offset; i < lines.length; i += 100) if (lines[i]) lines[i] = `${lines[i]} ${mark}`;
  return lines.join('\n');
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-cloud-merge-'));
try {
  const bundle = path.join(dir, 'merge.mjs');
  await esbuild.build({
    stdin: { contents: entry, resolveDir: web, loader: 'ts' },
    bundle: true,
    format: 'esm',
    platform: 'node',
    outfile: bundle,
    alias: { $lib: path.join(web, 'src', 'lib') },
    logLevel: 'warning'
  });
  const { threeWayMerge, merge } = await import(pathToFileURL(bundle).href);
  const base = noteText();
  const ours = changed(base, 0, 'mine');
  const theirs = changed(base, 50, 'theirs');
  const check = threeWayMerge(base, ours, theirs);
  if (!check.clean) throw new Error('the benchmark texts should merge cleanly');

  const timed = (fn) => {
    const start = performance.now();
    fn();
    return performance.now() - start;
  };
  const library = [];
  const ourMerge = [];
  for (let run = 0; run < runs; run++) {
    // Alternates which goes first, so neither always meets a warm or a cold heap.
    const lib = () => merge(ours.split('\n'), base.split('\n'), theirs.split('\n'), { excludeFalseConflicts: true });
    const mine = () => threeWayMerge(base, ours, theirs);
    if (run % 2) {
      library.push(timed(lib));
      ourMerge.push(timed(mine));
    } else {
      ourMerge.push(timed(mine));
      library.push(timed(lib));
    }
  }
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const fmt = (values) => values.map((v) => v.toFixed(0)).join(', ');
  console.log(`texts: ${base.length} characters, ${base.split('\n').length} lines, 1 % changed per side; ${runs} runs`);
  console.log(`node-diff3 merge  ${median(library).toFixed(1)} ms (${fmt(library)})`);
  console.log(`threeWayMerge     ${median(ourMerge).toFixed(1)} ms (${fmt(ourMerge)})`);
  console.log(`threeWayMerge / node-diff3 ${(median(ourMerge) / median(library)).toFixed(2)} (target at most 1.5)`);
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
