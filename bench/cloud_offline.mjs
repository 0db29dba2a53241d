// The offline copy of the cloud notes on the real program, through WebDriver, against the cloud
// stand-in holding 5,000 notes. Each measure runs beside a baseline of the same run:
//   - full download and encrypted caching  vs  the same download written in the clear into a
//     scratch database with the cache's stores and indexes (target: at most 2x);
//   - loading the persisted index through the load worker  vs  rebuilding it from the cache
//     (target: at most 0.3x);
//   - an offline search (filters and result rows)  vs  MiniSearch's own search on the same index
//     (target: at most 1.5x).
//
//   xvfb-run -a node bench/cloud_offline.mjs [notes]     (after the build; default 5000)
import os from 'node:os';
import { CloudStandIn, signInThroughPage, useStandIn } from '../tests/e2e/lib/cloud.mjs';
import { addNotes, twoSpaces } from '../tests/e2e/lib/cloud_notes.mjs';
import { Profile, Tevra, waitFor } from '../tests/e2e/lib/tevra.mjs';

const notes = Number(process.argv[2] ?? 5000);
const service = await CloudStandIn.start();
const profile = new Profile();
let app;

const bench = (call, args = []) =>
  app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__tevraAutomation.loadCloud().then((c) => c.loadOfflineBench()).then((b) => b.${call})
       .then(done, (e) => done({ failed: String(e) }));`,
    args
  );

const words = ['harbour', 'ledger', 'survey', 'budget', 'roadmap', 'meeting', 'draft', 'review', 'plan', 'notes'];
const title = (i) => `${words[i % 10]} ${words[(i * 7) % 10]} report ${i}`;

function line(name, result, target) {
  if (result.failed) throw new Error(`${name}: ${result.failed}`);
  const ratio = result.offlineMs / result.baselineMs;
  console.log(`${name}`);
  console.log(`  baseline ${result.baselineMs.toFixed(1)} ms, offline ${result.offlineMs.toFixed(1)} ms`);
  console.log(`  ratio ${ratio.toFixed(3)} (target ${target} or less) ${ratio <= target ? 'ok' : 'MISSED'}`);
}

try {
  const user = await service.newUser('bench');
  const { personal, shared } = await twoSpaces(service, user.token);
  await addNotes(service, user.token, personal.id, notes / 2, title, (i) => `description ${words[(i * 3) % 10]}`);
  await addNotes(service, user.token, shared.id, notes / 2, (i) => title(i + notes / 2));
  app = await Tevra.launch(profile);
  // Three rounds of 5,000 notes outlast WebDriver's usual script limit.
  await app.session.setScriptTimeout(600000);
  await useStandIn(app, service);
  await signInThroughPage(app, user);
  await waitFor(
    () =>
      app.executeAsync(
        'window.__tevraAutomation.loadCloud().then((c) => c.offlineState()).then((s) => arguments[0](s.stage === "complete" && s.counts.prompts > 0 ? s : null));'
      ),
    { timeoutMs: 120000, what: 'the first download' }
  );
  console.log(`${notes} notes in two spaces, WebKitGTK, load average ${os.loadavg()[0].toFixed(1)}`);
  line('full download and caching', await bench('fullDownload(3)'), 2);
  line('persisted index load', await bench('indexLoad(3)'), 0.3);
  const queries = ['harb', 'ledgr', 'survey report', 'budget', 'roadmp', 'meeting 12', 'dra', 'review plan'];
  line('offline search', await bench('searchQueries(arguments[0], 20)', [queries]), 1.5);
  console.log(`load average at the end ${os.loadavg()[0].toFixed(1)}`);
} finally {
  await app?.quit();
  profile.remove();
  await service.stop();
}
