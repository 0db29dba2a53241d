// Adding a folder of 10,000 notes, on the real program through WebDriver: the time from the
// folder dialog's answer to the header row showing its count, against two baselines measured in
// the same launches: `fs_scan_tree` alone on that folder, and that scan plus one bare IndexedDB
// transaction putting the same records. Median of 5 runs, each with a fresh profile.
//
//   xvfb-run -a node bench/folder_add.mjs [runs]      (after the build; default 5 runs)
//
// Target: the add within 2x the scan plus the bare transaction.
import fs from 'node:fs';
import path from 'node:path';
import { PresetProfile, Tevra, waitFor } from '../tests/e2e/lib/tevra.mjs';
import { generateNotes, pageScanConfig } from './lib/notes_folder.mjs';

const runs = Number(process.argv[2] ?? 5);
const NOTES = 10000;

// The scan the page sends when it adds a folder.
const scanConfig = pageScanConfig({ maxDepth: 4 });

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function measure(folder) {
  const profile = new PresetProfile({ open: folder });
  const app = await Tevra.launch(profile);
  try {
    await waitFor(() => app.execute('return !!document.querySelector(".empty button");'), { what: 'the empty state' });
    // Warm the disk cache alike for all three measurements.
    await app.invoke('fs_scan_tree', { root: folder, config: scanConfig });

    const add = await app.executeAsync(
      `const [count, done] = arguments;
       const button = document.querySelector('.empty button');
       const started = performance.now();
       const observer = new MutationObserver(() => {
         if (document.querySelector('[data-file-count]')?.textContent === count) {
           observer.disconnect();
           done(performance.now() - started);
         }
       });
       observer.observe(document.body, { subtree: true, childList: true, characterData: true });
       button.click();`,
      [`${NOTES} files`]
    );

    const baselines = await app.executeAsync(
      `const [root, config, done] = arguments;
       (async () => {
         const t0 = performance.now();
         await window.__TEVRA_IPC__.invoke('fs_scan_tree', { root, config });
         const scanOnly = performance.now() - t0;

         const t1 = performance.now();
         const scan = await window.__TEVRA_IPC__.invoke('fs_scan_tree', { root, config });
         const db = await new Promise((resolve, reject) => {
           const open = indexedDB.open('bench-bare-' + Math.random(), 1);
           open.onupgradeneeded = () => {
             open.result.createObjectStore('files', { keyPath: 'id' });
             open.result.createObjectStore('handles', { keyPath: 'id' });
           };
           open.onsuccess = () => resolve(open.result);
           open.onerror = () => reject(open.error);
         });
         const tx = db.transaction(['files', 'handles'], 'readwrite');
         const now = Date.now();
         for (const f of scan.files) {
           const id = crypto.randomUUID();
           tx.objectStore('files').put({ id, folderId: 'bench', name: f.name, relativePath: f.path, absolutePath: f.absPath,
             lastSynced: now, lastModified: f.mtimeMs, contentModifiedAt: f.mtimeMs, status: 'synced', hiddenByGitignore: false });
           tx.objectStore('handles').put({ id: 'file-' + id, handle: { kind: 'path', path: f.absPath } });
         }
         await new Promise((resolve, reject) => { tx.oncomplete = resolve; tx.onerror = () => reject(tx.error); });
         const scanAndTransaction = performance.now() - t1;
         db.close();
         done({ scanOnly, scanAndTransaction, files: scan.files.length });
       })().catch((error) => done({ error: String(error) }));`,
      [folder, scanConfig]
    );
    if (baselines.error) throw new Error(baselines.error);
    if (baselines.files !== NOTES) throw new Error(`the scan found ${baselines.files} notes`);
    return { add, ...baselines };
  } finally {
    await app.dispose();
    profile.remove();
  }
}

const scratch = fs.mkdtempSync(path.join(fs.realpathSync('/tmp'), 'tevra-bench-folder-'));
try {
  const folder = path.join(scratch, 'notes');
  generateNotes(folder);
  const results = [];
  for (let run = 1; run <= runs; run++) {
    const result = await measure(folder);
    results.push(result);
    console.log(
      `run ${run}: add ${result.add.toFixed(0)} ms, scan ${result.scanOnly.toFixed(0)} ms, scan + one transaction ${result.scanAndTransaction.toFixed(0)} ms`
    );
  }
  const add = median(results.map((r) => r.add));
  const scan = median(results.map((r) => r.scanOnly));
  const bare = median(results.map((r) => r.scanAndTransaction));
  console.log(`median of ${runs}: add ${add.toFixed(0)} ms; fs_scan_tree ${scan.toFixed(0)} ms; scan + bare transaction ${bare.toFixed(0)} ms`);
  console.log(`ratio to the scan alone: ${(add / scan).toFixed(2)}x (the page's overhead)`);
  console.log(`ratio to the scan plus one bare transaction: ${(add / bare).toFixed(2)}x (target <= 2x)`);
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
