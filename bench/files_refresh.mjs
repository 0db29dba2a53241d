// Another program drops 500 new notes into one subfolder of a tracked folder of 10,000 notes, on
// the real program through WebDriver: the refresh that makes the store show them (scoped rescan
// of the touched directory, reconcile, search registration, state update; from the performance
// log's "refresh-applied" row), against one `fs_scan_tree` of the whole folder measured in the
// same launch. Also reported: the time from the last write to the header row showing 10,500,
// which adds the watcher's and the page's batching windows (250 ms and 750 ms) to the refresh.
//
//   xvfb-run -a node bench/files_refresh.mjs [runs]      (after the build; default 3 runs)
//
// Target: the refresh within 0.5x the full scan (the scoped path is used).
import fs from 'node:fs';
import path from 'node:path';
import { PresetProfile, Tevra, waitFor } from '../tests/e2e/lib/tevra.mjs';
import { generateNotes, pageScanConfig } from './lib/notes_folder.mjs';

const runs = Number(process.argv[2] ?? 3);
const BURST = 500;

// The full rescan's scan: the page's configuration without a depth limit.
const scanConfig = pageScanConfig({ fingerprint: true });

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const count = (app) => app.execute("return document.querySelector('[data-file-count]')?.textContent ?? null;");

function perfRows(profile) {
  const file = path.join(profile.appFolder('state'), 'logs', 'tevra-perf.json');
  if (!fs.existsSync(file)) return [];
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch {
    return [];
  }
}

async function measure(base, run) {
  const folder = path.join(base, `notes-${run}`);
  generateNotes(folder);
  const profile = new PresetProfile({ open: folder });
  const logs = path.join(profile.appFolder('state'), 'logs');
  fs.mkdirSync(logs, { recursive: true });
  fs.writeFileSync(path.join(logs, 'tevra-perf-on'), '');
  const app = await Tevra.launch(profile);
  try {
    await waitFor(() => app.execute('return !!document.querySelector(".empty button");'), { what: 'the empty state' });
    await app.execute('document.querySelector(".empty button").click();');
    await waitFor(async () => (await count(app)) === '10000 files', { timeoutMs: 120000, what: 'the added folder' });
    // Let the add's own background work (search baselines, the first reconcile) settle.
    await new Promise((resolve) => setTimeout(resolve, 5000));

    const scans = [];
    for (let i = 0; i < 3; i++) {
      const started = performance.now();
      const answer = await app.invoke('fs_scan_tree', { root: folder, config: scanConfig });
      if (!answer.ok) throw new Error(`fs_scan_tree failed: ${JSON.stringify(answer)}`);
      scans.push(performance.now() - started);
    }
    const rowsBefore = perfRows(profile).length;

    const burst = path.join(folder, 'a5', 'b5', 'burst');
    fs.mkdirSync(burst);
    for (let n = 0; n < BURST; n++) fs.writeFileSync(path.join(burst, `new-${n}.md`), `# New ${n}\n\nBurst note.\n`);
    const lastWrite = performance.now();
    await waitFor(async () => (await count(app)) === `${10000 + BURST} files`, {
      timeoutMs: 60000,
      intervalMs: 10,
      what: 'the burst in the header row'
    });
    const shown = performance.now() - lastWrite;
    const rows = await waitFor(
      () => {
        const fresh = perfRows(profile).slice(rowsBefore);
        const applied = fresh.find((r) => r.type === 'refresh-applied' && r.added > 0);
        return applied ? fresh : null;
      },
      { timeoutMs: 10000, what: 'the refresh in the performance log' }
    );
    const applied = rows.filter((r) => r.type === 'refresh-applied' && r.added > 0);
    const rescans = rows.filter((r) => r.type === 'rescan-incremental' || r.type === 'rescan-full');
    return {
      scan: median(scans),
      refresh: applied.reduce((sum, r) => sum + r.ms, 0),
      refreshes: applied.length,
      kinds: rescans.map(
        (r) => `${r.type}${r.fallback ? `(${r.fallback})` : ''} walk ${r.walkMs} ms, reconcile ${r.reconcileMs} ms`
      ),
      shown
    };
  } finally {
    await app.dispose();
    profile.remove();
  }
}

const base = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'tevra-refresh-bench-'));
try {
  const results = [];
  for (let run = 0; run < runs; run++) {
    const result = await measure(base, run);
    results.push(result);
    console.log(
      `run ${run + 1}: full scan ${result.scan.toFixed(0)} ms, refresh ${result.refresh.toFixed(0)} ms in ${result.refreshes} refresh(es) [${result.kinds.join(', ')}] = ${(result.refresh / result.scan).toFixed(2)}x; shown ${result.shown.toFixed(0)} ms after the last write`
    );
  }
  const ratio = median(results.map((r) => r.refresh / r.scan));
  console.log(
    `median: refresh / full scan = ${ratio.toFixed(2)}x (target <= 0.5x); shown ${median(results.map((r) => r.shown)).toFixed(0)} ms after the last write`
  );
} finally {
  fs.rmSync(base, { recursive: true, force: true });
}
