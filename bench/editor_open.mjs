// Opening a 1 MB note in the real web view, through WebDriver: the page times, on the note of
// web/bench/corpus.ts, the conversion to the editor's HTML alone (the baseline), opening to the
// reading view, and the first switch to editing, as web/bench/editor.bench.ts does in jsdom;
// then also with the result put into the document and laid out. Median of the runs, each in one
// launch after a warm-up round; each step is timed by a WebDriver call of its own.
//
//   xvfb-run -a node bench/editor_open.mjs [runs] [KiB]     (after the build; default 5, 1024)
//
// Targets: reading view 1.5x the baseline or less; first switch to editing 3x or less.
import { longFixtureNote, median, pageBench } from './lib/page_bench.mjs';
import { Profile, Tevra } from '../tests/e2e/lib/tevra.mjs';

const runs = Number(process.argv[2] ?? 5);
const size = Number(process.argv[3] ?? 1024) * 1024;

const note = longFixtureNote(size);
const profile = new Profile();
const app = await Tevra.launch(profile);
// Each step is its own WebDriver call: the client gives up on a call after 300 s.
const steps = ['baseline', 'reading', 'firstSwitch'];
try {
  await app.session.setScriptTimeout(290000);
  const measure = (step) => pageBench(app, 'loadEditorBench', 'bench.measureOpeningStep(args[0], args[1])', [note, step]);
  const samples = Object.fromEntries(steps.map((step) => [step, []]));
  // The first round warms the page up; the steps alternate with the baseline in each round.
  for (let round = 0; round <= runs; round++) {
    for (const step of steps) {
      const started = Date.now();
      const sample = await measure(step);
      console.error(`round ${round} ${step}: ${Math.round(sample.total)} ms (${Date.now() - started} ms wall)`);
      if (round > 0) samples[step].push(sample);
    }
  }
  const medians = Object.fromEntries(
    steps.map((step) => {
      const keys = new Set(samples[step].flatMap((s) => Object.keys(s)));
      return [step, Object.fromEntries([...keys].map((k) => [k, median(samples[step].map((s) => s[k] ?? 0))]))];
    })
  );
  const base = medians.baseline.total;
  const ms = (v) => `${v.toFixed(0)} ms`;
  const ratio = (v) => (v / base).toFixed(2);
  console.log(`note: ${(note.length / 1048576).toFixed(2)} MiB, median of ${runs} runs in WebKitGTK`);
  console.log(`markdownToEditorHtml (baseline)   ${ms(base)}`);
  console.log(`open to the reading view           ${ms(medians.reading.total)}  ratio ${ratio(medians.reading.total)} (target 1.5)`);
  console.log(`  ... shown and laid out            ${ms(medians.reading.shown)}  ratio ${ratio(medians.reading.shown)}`);
  console.log(`first switch to editing            ${ms(medians.firstSwitch.total)}  ratio ${ratio(medians.firstSwitch.total)} (target 3)`);
  console.log(`  ... laid out                      ${ms(medians.firstSwitch.shown)}  ratio ${ratio(medians.firstSwitch.shown)}`);
  console.log('where the time goes (medians, ms):');
  for (const step of steps)
    for (const [k, v] of Object.entries(medians[step]))
      if (k !== 'total' && k !== 'shown') console.log(`  ${step} ${k}: ${v.toFixed(0)}`);
} finally {
  await app.quit();
  profile.remove();
}
