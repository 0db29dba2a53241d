// Load and save of a 1 MB note in the real web view, through WebDriver, next to marked's lexing
// and parsing of the same text in the same page: web/bench/roundtrip.bench.ts measures the same
// in jsdom, whose DOM is far slower than the web view's native one. Median of the runs, in one
// launch after a warm-up round; each run is one WebDriver call.
//
//   xvfb-run -a node bench/roundtrip_webview.mjs [runs] [KiB]     (after the build; default 5, 256)
//
// Target: load + save at most 4 times marked. The default note is a quarter of the jsdom one:
// marked's lexer alone takes about 17 s on 256 KiB in the web view (WebKit's regular expression
// engine), and a WebDriver call gives up after 300 s. Marked is also timed with the rules the
// page's own lexers use (tried only at the start of the text), the baseline the page could have.
import { longFixtureNote, median, pageBench } from './lib/page_bench.mjs';
import { Profile, Tevra } from '../tests/e2e/lib/tevra.mjs';

const runs = Number(process.argv[2] ?? 5);
const size = Number(process.argv[3] ?? 256) * 1024;

const note = longFixtureNote(size);
const profile = new Profile();
const app = await Tevra.launch(profile);
const steps = (process.env.TEVRA_ROUNDTRIP_STEPS ?? 'roundTrip').split(',');
try {
  await app.session.setScriptTimeout(290000);
  const measure = (step) => pageBench(app, 'loadEditorBench', 'bench.measureOpeningStep(args[0], args[1])', [note, step]);
  const samples = Object.fromEntries(steps.map((step) => [step, []]));
  // The first round warms the page up.
  for (let round = 0; round <= runs; round++) {
    for (const step of steps) {
      const sample = await measure(step);
      const shown = Object.entries(sample).map(([k, v]) => `${k} ${Math.round(v)}`);
      console.error(`round ${round} ${step}: ${shown.join(', ')} ms`);
      if (round > 0) samples[step].push(sample);
    }
  }
  console.log(`note: ${(note.length / 1048576).toFixed(2)} MiB, median of ${runs} runs in WebKitGTK`);
  for (const step of steps) {
    const of = (key) => median(samples[step].map((s) => s[key]));
    const ratio = (part, baseline) => median(samples[step].map((s) => s[part] / s[baseline])).toFixed(2);
    console.log(`${step}: marked ${of('marked').toFixed(0)} ms, marked with start-only rules ` +
      `${of('markedAtStart').toFixed(0)} ms, load ${of('load').toFixed(0)} ms, save ${of('save').toFixed(0)} ms`);
    for (const [baseline, name] of [['marked', 'marked'], ['markedAtStart', 'marked with start-only rules']])
      console.log(`  over ${name}: load ${ratio('load', baseline)}, save ${ratio('save', baseline)}, ` +
        `load + save ${ratio('total', baseline)} (target 4)`);
  }
} finally {
  await app.quit();
  profile.remove();
}
