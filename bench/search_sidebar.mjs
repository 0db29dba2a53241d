// The sidebar search on the real program through WebDriver, over the 20,000 notes of the content
// search benchmark (bench/lib/uniform_corpus.mjs). Each query is typed into the search field; its
// time runs from the key press that completes it to the first frame painted with its results,
// less the field's 350 ms wait. The baseline is `local_search_scan` alone over the same
// registry, invoked from the page in the same launch (the query's own needle, else the one-term
// needle), alternated with the typed query; medians of each.
//
//   one term "lantern", three terms, a phrase         target <= 1.5x the scan alone
//   two letters, a field filter                         reported (no content scan of their own);
//                                                       the front-matter read alone beside it
//   start to search mirror ready, after a reload        against `local_search_register` of the
//                                                       same files alone (reported)
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/search_sidebar.mjs [runs] [names]
// runs defaults to 5; names, comma-separated (such as "field filter,mirror"), picks some of the
// queries and "mirror" for the start figure; all of them by default.
// TEVRA_BENCH_CORPUS=folder keeps the notes there between runs (written once).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PresetProfile, waitFor } from '../tests/e2e/lib/tevra.mjs';
import { launchForBench, median, pageBench } from './lib/page_bench.mjs';
import { UNIFORM_NOTES, writeUniformCorpus } from './lib/uniform_corpus.mjs';

const runs = Number(process.argv[2] ?? 5);
const picked = process.argv[3]?.split(',').map((name) => name.trim());
const wanted = (name) => !picked || picked.includes(name);
const DEBOUNCE_MS = 350;
const ONE_TERM = 'lantern';
const ESCAPE = '\uE00C';
const QUERIES = [
  { name: 'one term', query: ONE_TERM, content: true },
  { name: 'three terms', query: 'river stone lantern', content: true },
  { name: 'phrase', query: 'old lantern', content: true },
  { name: 'two letters', query: 'ka', content: false },
  { name: 'field filter', query: 'status:draft', content: false }
];

const load = () => os.loadavg().map((l) => l.toFixed(1)).join(' ');

const bench = (app, call, args) => pageBench(app, 'loadSearchBench', call, args);

async function field(app) {
  await waitFor(() => app.execute(`return !!document.querySelector('input[placeholder="Search files..."]');`), {
    timeoutMs: 60000,
    what: 'the search field'
  });
  return app.session.findElement('input[placeholder="Search files..."]');
}

// Empties the field as a user would (Escape) and waits for the results to leave.
async function clearField(app) {
  const input = await field(app);
  await app.session.clickElement(input);
  await app.session.pressKeys(ESCAPE);
  await waitFor(() => bench(app, 'bench.resultsCleared()'), { timeoutMs: 60000, what: 'the results to clear' });
  // Let the cleared search's own work end before the next query.
  await new Promise((resolve) => setTimeout(resolve, 300));
}

async function typedQuery(app, query) {
  await clearField(app);
  await bench(app, 'bench.armQuery(args[0])', [query]);
  await app.session.clickElement(await field(app));
  await app.session.typeText(query);
  return (await bench(app, 'bench.armedResult()')) - DEBOUNCE_MS;
}


async function measure(folder) {
  const profile = new PresetProfile({ open: folder });
  const app = await launchForBench(profile);
  try {
    await app.session.setScriptTimeout(600000);
    await waitFor(() => app.execute('return !!document.querySelector(".empty button");'), { what: 'the empty state' });
    await app.execute('document.querySelector(".empty button").click();');
    await waitFor(
      async () => (await app.execute("return document.querySelector('[data-file-count]')?.textContent ?? null;")) === `${UNIFORM_NOTES} files`,
      { timeoutMs: 600000, intervalMs: 500, what: 'the added folder' }
    );
    // The search runs from a note's page: open note-0.md from the tree.
    const click = (selector) =>
      waitFor(() => app.execute('return !!document.querySelector(arguments[0]);', [selector]), { timeoutMs: 60000, what: selector }).then(() =>
        app.execute('document.querySelector(arguments[0]).click();', [selector])
      );
    if ((await app.execute(`return document.querySelector('[data-folder-id]')?.getAttribute('aria-expanded');`)) !== 'true')
      await click('[data-folder-id]');
    await click('[aria-label="Expand area-0"]');
    await click('[aria-label="Open note-0.md"]');
    await waitFor(() => app.execute('return location.pathname.startsWith("/edit/");'), { timeoutMs: 60000, what: 'a note open' });
    // Let the add's own background work (search registration, the first reconcile) settle.
    await new Promise((resolve) => setTimeout(resolve, 5000));
    console.log(`folder added and a note open (load ${load()})`);

    const figures = [];
    for (const { name, query, content } of QUERIES.filter((q) => wanted(q.name))) {
      const needle = content ? await bench(app, 'bench.needleOf(args[0])', [query]) : ONE_TERM;
      const typed = [];
      const scans = [];
      let hits = 0;
      try {
        for (let i = 0; i < runs; i++) {
          typed.push(await typedQuery(app, query));
          const scan = await bench(app, 'bench.scanAlone(args[0])', [needle]);
          scans.push(scan.ms);
          hits = scan.hits;
        }
      } catch (error) {
        console.log(`  ${name}: ${error.message}`);
        continue;
      }
      figures.push({ name, query, needle, content, hits, typed: median(typed), first: typed[0], scan: median(scans) });
      console.log(`  ${name}: typed ${typed.map((t) => t.toFixed(0)).join(', ')} ms; scan ${scans.map((t) => t.toFixed(0)).join(', ')} ms`);
    }
    await clearField(app);
    // What the first field filter cannot do without: the front matter of every file, read alone.
    const heads = wanted('field filter') ? await bench(app, 'bench.headsAlone()') : null;

    const mirror = [];
    const register = [];
    let files = 0;
    for (let i = 0; wanted('mirror') && i < Math.max(3, Math.min(runs, 5)); i++) {
      await app.session.refresh();
      await app.waitForPage(60000);
      await app.skipOnboarding();
      mirror.push(await bench(app, 'bench.mirrorReadyAt()'));
      const alone = await bench(app, 'bench.registerAlone()');
      register.push(alone.ms);
      files = alone.files;
    }
    return { figures, heads, mirror: median(mirror), register: median(register), files };
  } finally {
    await app.dispose();
    profile.remove();
  }
}

const kept = process.env.TEVRA_BENCH_CORPUS;
const base = kept ? null : fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'tevra-search-bench-'));
const folder = kept ?? path.join(base, 'notes');
try {
  const started = Date.now();
  writeUniformCorpus(folder);
  console.log(`${UNIFORM_NOTES} notes ready in ${((Date.now() - started) / 1000).toFixed(0)} s at ${folder}`);
  const result = await measure(folder);
  console.log(`${runs} runs per query (load ${load()}):`);
  for (const f of result.figures) {
    const ratio = f.typed / f.scan;
    const target = f.content ? ` (target <= 1.5x: ${ratio <= 1.5 ? 'met' : 'missed'})` : '';
    console.log(
      `  ${f.name} ${JSON.stringify(f.query)}: typed to painted, less the wait, ${f.typed.toFixed(1)} ms (first ${f.first.toFixed(1)} ms); ` +
        `local_search_scan ${JSON.stringify(f.needle)} alone ${f.scan.toFixed(1)} ms (${f.hits} hits) = ${ratio.toFixed(2)}x${target}`
    );
  }
  if (result.heads)
    console.log(`  local_search_heads (front matter only) of the same ${result.heads.files} files alone: ${result.heads.ms.toFixed(0)} ms`);
  if (wanted('mirror'))
    console.log(
      `  start to search mirror ready: ${result.mirror.toFixed(0)} ms from navigation start; local_search_register of the same ${result.files} files alone ` +
        `${result.register.toFixed(1)} ms = ${(result.mirror / result.register).toFixed(1)}x`
    );
} finally {
  if (base) fs.rmSync(base, { recursive: true, force: true });
}
