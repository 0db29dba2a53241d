// The rendered diff on a long note in the real web view, through WebDriver: a note of about
// 300,000 characters with 500 changed lines. The page times painting the newer note for reading
// without marks (the baseline), the compare viewer's "Unified render" (projection, paint and
// marks), and the reading view's last-changes highlight over the painted note with its longest
// single step. Median of the runs, in one launch after a warm-up.
//
//   xvfb-run -a node bench/rendered_diff.mjs [runs] [characters] [changed lines]
//                                               (after the build; default 5, 300000, 500)
//
// Targets: "Unified render" 2.5x the baseline or less; the highlight 2x or less, and its
// longest step 0.25x of the baseline or less.
import { Profile, Tevra } from '../tests/e2e/lib/tevra.mjs';

const runs = Number(process.argv[2] ?? 5);
const size = Number(process.argv[3] ?? 300000);
const changed = Number(process.argv[4] ?? 500);

/** A note of paragraphs, lists, tables and code, about `size` characters long. */
function longNote() {
  const blocks = [];
  for (let i = 0; blocks.join('\n').length < size; i++) {
    blocks.push(`## Section ${i}\n`);
    blocks.push(`Paragraph ${i} has **bold**, *emphasis*, \`code\` and a [link](https://example.com/${i}).\n`);
    blocks.push(`- item ${i} one\n- item ${i} two\n`);
    blocks.push(`| a${i} | b${i} |\n|---|---|\n| ${i} | ${i * 2} |\n`);
    blocks.push('```js\nconst value = ' + i + ';\n```\n');
  }
  return blocks.join('\n');
}

/** The same note with `changed` lines rewritten, spread evenly. */
function changedNote(note) {
  const lines = note.split('\n');
  const candidates = lines.map((line, i) => [line, i]).filter(([line]) => line.startsWith('Paragraph'));
  const step = Math.max(1, Math.floor(candidates.length / changed));
  for (let k = 0; k < changed && k * step < candidates.length; k++) {
    const [, at] = candidates[k * step];
    lines[at] = lines[at].replace('has', 'now has changed');
  }
  return lines.join('\n');
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const older = longNote();
const newer = changedNote(older);
const profile = new Profile();
const app = await Tevra.launch(profile);
try {
  await app.session.setScriptTimeout(600000);
  const measure = () =>
    app.executeAsync(
      `const [older, newer, done] = arguments;
       window.__tevraAutomation.loadHistoryBench().then((m) => done(m.measureRenderedDiff(older, newer)), (e) => done({ error: String(e) }));`,
      [older, newer]
    );
  const warm = await measure();
  if (warm.error) throw new Error(warm.error);
  const samples = [];
  for (let i = 0; i < runs; i++) samples.push(await measure());
  const m = Object.fromEntries(Object.keys(samples[0]).map((k) => [k, median(samples.map((s) => s[k]))]));
  const ms = (v) => `${v.toFixed(0)} ms`;
  const ratio = (v) => (v / m.plainPaint).toFixed(2);
  console.log(`note: ${newer.length} characters, ${m.changes} marks, median of ${runs} runs in WebKitGTK`);
  console.log(`reading view, no marks (baseline)  ${ms(m.plainPaint)}`);
  console.log(`viewer "Unified render"            ${ms(m.viewerRender)}  ratio ${ratio(m.viewerRender)} (target 2.5)`);
  console.log(`last-changes highlight             ${ms(m.highlight)}  ratio ${ratio(m.highlight)} (target 2)`);
  console.log(`  ... longest step                 ${ms(m.longestStep)}  ratio ${ratio(m.longestStep)} (target 0.25)`);
  console.log(`  ... steps                        ${m.steps}, the longest being step ${m.longestStepIndex} (0 anchors)`);
} finally {
  await app.quit();
  profile.remove();
}
