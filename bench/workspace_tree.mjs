// The watched-folders tree on the real program through WebDriver, each figure against painting a
// flat list of the same 10,000 names in the same page and launch (a plain <ul>, timed the same
// way: from the action to the next frame painted after the change shows).
//
// Folder "spread", 10,000 notes in 400 directories (20 areas of 19 topics, 25 notes each):
//   - every directory expanded in one change (10,400 rows)                  target <= 3x
//   - one note written by another program, from the store taking it to its
//     row painted, with every directory expanded and that directory in view  target <= 0.25x
//   - first paint: reloading the page to the tree painted with every directory
//     expanded as the user left it (from navigation start; no target)
// Folder "large", 10,000 notes in one directory:
//   - expanding that directory (its first page of 60 rows)                   target <= 0.25x
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/workspace_tree.mjs [runs]   (default 3)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PresetProfile, waitFor } from '../tests/e2e/lib/tevra.mjs';
import { launchForBench, median, pageBench } from './lib/page_bench.mjs';

const runs = Number(process.argv[2] ?? 3);
const NOTES = 10000;

function writeSpread(root) {
  let n = 0;
  for (let area = 0; area < 20; area++) {
    const areaDir = path.join(root, `area-${String(area).padStart(2, '0')}`);
    // The area itself is one of the 400 directories and holds notes too.
    for (let topic = -1; topic < 19; topic++) {
      const dir = topic < 0 ? areaDir : path.join(areaDir, `topic-${String(topic).padStart(2, '0')}`);
      fs.mkdirSync(dir, { recursive: true });
      for (let i = 0; i < 25; i++, n++) fs.writeFileSync(path.join(dir, `note-${String(n).padStart(5, '0')}.md`), `# Note ${n}\n`);
    }
  }
}

function writeLarge(root) {
  const dir = path.join(root, 'everything');
  fs.mkdirSync(dir, { recursive: true });
  for (let n = 0; n < NOTES; n++) fs.writeFileSync(path.join(dir, `note-${String(n).padStart(5, '0')}.md`), `# Note ${n}\n`);
}

const count = (app) => app.execute("return document.querySelector('[data-file-count]')?.textContent ?? null;");

const bench = (app, call, args) => pageBench(app, 'loadWorkspaceBench', call, args);

async function launchWith(folder) {
  const profile = new PresetProfile({ open: folder });
  const app = await launchForBench(profile);
  // A loaded machine can take long over 10,000 rows: measure rather than time out.
  await app.session.setScriptTimeout(600000);
  await waitFor(() => app.execute('return !!document.querySelector(".empty button");'), { what: 'the empty state' });
  await app.execute('document.querySelector(".empty button").click();');
  await waitFor(async () => (await count(app)) === `${NOTES} files`, { timeoutMs: 180000, what: 'the added folder' });
  // Let the add's own background work (search registration, the first reconcile) settle.
  await new Promise((resolve) => setTimeout(resolve, 5000));
  return { app, profile };
}

async function flatBaseline(app) {
  const names = await bench(app, 'bench.fileNames()');
  const times = [];
  for (let i = 0; i < 3; i++) times.push(await bench(app, 'bench.flatListPaint(args[0])', [names]));
  return median(times);
}

async function measureSpread(folder) {
  const { app, profile } = await launchWith(folder);
  try {
    const flat = await flatBaseline(app);
    const expands = [];
    let rows = 0;
    for (let i = 0; i < 3; i++) {
      await bench(app, 'bench.collapseAll()');
      const result = await bench(app, 'bench.expandAll()');
      expands.push(result.ms);
      rows = result.rows;
    }
    const changes = [];
    // The user looks at the directory that changes (the tree draws only the rows near the view).
    await bench(app, 'bench.showDirectory(args[0])', ['area-07/topic-03']);
    for (let i = 0; i < 3; i++) {
      const name = `outside-${i}.md`;
      const waiting = bench(app, 'bench.outsideChangePainted(args[0])', [name]);
      // The script has subscribed once the page has the module: write a moment later.
      await new Promise((resolve) => setTimeout(resolve, 300));
      fs.writeFileSync(path.join(folder, 'area-07', 'topic-03', name), `# Written elsewhere ${i}\n`);
      changes.push(await waiting);
    }
    const firstPaints = [];
    for (let i = 0; i < 3; i++) {
      await app.session.refresh();
      const painted = await app.executeAsync(
        `const [rows, done] = arguments;
         const count = () => {
           const tree = document.querySelector('[role="tree"]');
           return tree && tree.querySelector('[role="treeitem"]') ? Number(tree.dataset.rows) : 0;
         };
         const already = count() >= rows;
         const tick = () => requestAnimationFrame(() => {
           if (count() < rows) return tick();
           const channel = new MessageChannel();
           channel.port1.onmessage = () => done({ ms: performance.now(), already });
           channel.port2.postMessage(null);
         });
         tick();`,
        [rows]
      );
      firstPaints.push(painted.ms);
      if (painted.already) console.log('  (the tree was painted before the script began: the first paint is an upper bound)');
      await app.skipOnboarding();
    }
    return { flat, expand: median(expands), rows, change: median(changes), firstPaint: median(firstPaints) };
  } finally {
    await app.dispose();
    profile.remove();
  }
}

async function measureLarge(folder) {
  const { app, profile } = await launchWith(folder);
  try {
    const flat = await flatBaseline(app);
    const expands = [];
    for (let i = 0; i < 3; i++) {
      await bench(app, 'bench.collapseAll()');
      expands.push((await bench(app, 'bench.expandDirectory(args[0])', ['everything'])).ms);
    }
    return { flat, expand: median(expands) };
  } finally {
    await app.dispose();
    profile.remove();
  }
}

const load = () => os.loadavg().map((l) => l.toFixed(1)).join(' ');
const base = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'tevra-tree-bench-'));
try {
  const spreadFolder = path.join(base, 'spread');
  const largeFolder = path.join(base, 'large');
  writeSpread(spreadFolder);
  writeLarge(largeFolder);
  const spread = [];
  const large = [];
  for (let run = 0; run < runs; run++) {
    const s = await measureSpread(spreadFolder);
    for (let i = 0; i < 3; i++) fs.rmSync(path.join(spreadFolder, 'area-07', 'topic-03', `outside-${i}.md`), { force: true });
    spread.push(s);
    console.log(
      `run ${run + 1} (load ${load()}): flat list ${s.flat.toFixed(1)} ms; all expanded ${s.expand.toFixed(1)} ms (${s.rows} rows) = ${(s.expand / s.flat).toFixed(2)}x; ` +
        `outside change ${s.change.toFixed(1)} ms = ${(s.change / s.flat).toFixed(2)}x; first paint ${s.firstPaint.toFixed(0)} ms = ${(s.firstPaint / s.flat).toFixed(1)}x`
    );
    const l = await measureLarge(largeFolder);
    large.push(l);
    console.log(
      `run ${run + 1} (load ${load()}): large: flat list ${l.flat.toFixed(1)} ms; one directory of ${NOTES} ${l.expand.toFixed(1)} ms = ${(l.expand / l.flat).toFixed(2)}x`
    );
  }
  const ratio = (list, key) => median(list.map((r) => r[key] / r.flat)).toFixed(2);
  console.log(`median of ${runs} runs (load ${load()}):`);
  console.log(`  every directory expanded: ${ratio(spread, 'expand')}x the flat list (target <= 3x)`);
  console.log(`  one directory of ${NOTES} notes: ${ratio(large, 'expand')}x (target <= 0.25x)`);
  console.log(`  the tree after one outside change: ${ratio(spread, 'change')}x (target <= 0.25x)`);
  console.log(`  first paint after a reload, all expanded: ${ratio(spread, 'firstPaint')}x (${median(spread.map((r) => r.firstPaint)).toFixed(0)} ms from navigation start)`);
} finally {
  fs.rmSync(base, { recursive: true, force: true });
}
