// Opening a 1 MB note in the real web view, through WebDriver: the page times, on the note of
// web/bench/corpus.ts, the conversion to the editor's HTML alone (the baseline), opening to the
// reading view, and the first switch to editing, as web/bench/editor.bench.ts does in jsdom;
// then also with the result put into the document and laid out. Median of the runs, each in one
// launch after a warm-up.
//
//   xvfb-run -a node bench/editor_open.mjs [runs] [KiB]     (after the build; default 5, 1024)
//
// Targets: reading view 1.5x the baseline or less; first switch to editing 3x or less.
import fs from 'node:fs';
import path from 'node:path';
import { Profile, repoRoot, Tevra } from '../tests/e2e/lib/tevra.mjs';

const runs = Number(process.argv[2] ?? 5);
const size = Number(process.argv[3] ?? 1024) * 1024;

/** The fixture notes' bodies, headings numbered by round, repeated to `size` characters. */
function longNote() {
  const dir = path.join(repoRoot, 'web', 'tests', 'fixtures', 'notes');
  const bodies = fs
    .readdirSync(dir)
    .filter((name) => name.endsWith('.md') && !name.includes('.expected.'))
    .sort()
    .map((name) => fs.readFileSync(path.join(dir, name), 'utf8').replace(/^---\n[\s\S]*?\n---\n/, ''));
  let text = '---\ntitle: Long note\n---\n';
  for (let round = 1; text.length < size; round++)
    for (const body of bodies) text += '\n' + body.replace(/^(#{1,6}) (.*)$/gm, `$1 $2 (${round})`) + '\n';
  return text;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const note = longNote();
const profile = new Profile();
const app = await Tevra.launch(profile);
try {
  const measure = () =>
    app.executeAsync(
      `const [note, done] = arguments;
       window.__tevraAutomation.loadEditorBench().then((m) => done(m.measureOpening(note)), (e) => done({ error: String(e) }));`,
      [note]
    );
  await app.session.setScriptTimeout(600000);
  await measure();
  const samples = [];
  for (let i = 0; i < runs; i++) samples.push(await measure());
  if (samples[0].error) throw new Error(samples[0].error);
  const m = Object.fromEntries(Object.keys(samples[0]).map((k) => [k, median(samples.map((s) => s[k]))]));
  const ms = (v) => `${v.toFixed(0)} ms`;
  const ratio = (v) => (v / m.baseline).toFixed(2);
  console.log(`note: ${(note.length / 1048576).toFixed(2)} MiB, median of ${runs} runs in WebKitGTK`);
  console.log(`markdownToEditorHtml (baseline)   ${ms(m.baseline)}`);
  console.log(`open to the reading view           ${ms(m.reading)}  ratio ${ratio(m.reading)} (target 1.5)`);
  console.log(`  ... shown and laid out            ${ms(m.readingShown)}  ratio ${ratio(m.readingShown)}`);
  console.log(`first switch to editing            ${ms(m.firstSwitch)}  ratio ${ratio(m.firstSwitch)} (target 3)`);
  console.log(`  ... laid out                      ${ms(m.firstSwitchShown)}  ratio ${ratio(m.firstSwitchShown)}`);
} finally {
  await app.quit();
  profile.remove();
}
