// The cloud start must not delay the local editor: on the real program through WebDriver, the
// time from a page load's start to the first frame drawn once "/edit" has mounted, with a stored cloud session (the
// sign-in client is made, the session checked, the backend record fetched and the live stream
// opened, against the cloud stand-in on loopback) and without one, alternating in the same
// launch. Median of the runs each way.
//
//   xvfb-run -a node bench/cloud_start.mjs [runs]     (after the build; default 15 runs each way)
//
// Target: with a session at most 1.1x the start without one.
import { CloudStandIn, cloudSession, loadAgain, useStandIn } from '../tests/e2e/lib/cloud.mjs';
import { Profile, Tevra, waitFor } from '../tests/e2e/lib/tevra.mjs';
import { median } from './lib/page_bench.mjs';

const runs = Number(process.argv[2] ?? 15);
const service = await CloudStandIn.start();
const profile = new Profile();
let app;

// A full load of "/edit"; answers when its first frame after mounting was drawn, from the load's start (ms).
async function firstPaintOfEdit() {
  await loadAgain(app, 'location.assign("/edit")');
  return waitFor(
    () =>
      app.execute(
        `const painted = performance.getEntriesByName('tevra-painted')[0];
         return painted && location.pathname === '/edit' ? painted.startTime : null;`
      ),
    { what: 'the first paint' }
  );
}

try {
  const user = await service.newUser('bench');
  app = await Tevra.launch(profile);
  await useStandIn(app, service);
  const signedIn = await app.executeAsync(
    'const done = arguments[2]; window.__tevraAutomation.loadCloud().then((c) => c.signIn(arguments[0], arguments[1])).then(done);',
    [user.email, user.password]
  );
  if (signedIn !== null) throw new Error(`sign-in failed: ${signedIn}`);
  await waitFor(async () => (await cloudSession(app)).streamConnected, { timeoutMs: 20000, what: 'the signed-in start' });
  const stored = await app.execute(
    'const key = Object.keys(localStorage).find((k) => /^sb-.*-auth-token$/.test(k)); return [key, localStorage.getItem(key)];'
  );

  const samples = { with: [], without: [] };
  // The first round warms the page's caches up and is not counted.
  for (let round = 0; round <= runs; round++) {
    for (const kind of round % 2 ? ['with', 'without'] : ['without', 'with']) {
      await app.execute(
        'if (arguments[2]) localStorage.setItem(arguments[0], arguments[1]); else localStorage.removeItem(arguments[0]); return true;',
        [...stored, kind === 'with']
      );
      const paint = await firstPaintOfEdit();
      if (kind === 'with') {
        // The session's start ran in full: nothing is measured that skipped it.
        await waitFor(async () => (await cloudSession(app)).streamConnected, { timeoutMs: 20000, what: 'the stream' });
      }
      if (round > 0) samples[kind].push(paint);
      console.error(`round ${round} ${kind}: ${paint.toFixed(1)} ms`);
    }
  }
  const withSession = median(samples.with);
  const without = median(samples.without);
  console.log(`first paint of /edit, median of ${runs} loads each, in WebKitGTK`);
  console.log(`  without a stored session   ${without.toFixed(1)} ms`);
  console.log(`  with a stored session      ${withSession.toFixed(1)} ms`);
  console.log(`  ratio ${(withSession / without).toFixed(3)} (target 1.1 or less)`);
} finally {
  await app?.quit();
  profile.remove();
  await service.stop();
}
