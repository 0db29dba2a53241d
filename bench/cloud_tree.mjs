// The cloud sidebar on the real program, through WebDriver, against the cloud stand-in. Each
// measure runs beside a baseline of the same page and run: a plain list of the same names,
// painted or scrolled in the same box.
//   - the Folders view with 1,500 folders on three levels holding 15,000 notes, every folder
//     open, painted  vs  the plain list painted (target: at most 3x);
//   - My notes scrolled from the first to the last of 2,000 notes  vs  the plain list of their
//     titles scrolled the same way (target: at most 2x).
//
//   xvfb-run -a node bench/cloud_tree.mjs     (after the build)
import { CloudStandIn, signInThroughPage, useStandIn } from '../tests/e2e/lib/cloud.mjs';
import { Profile, waitFor } from '../tests/e2e/lib/tevra.mjs';
import { launchForBench } from './lib/page_bench.mjs';

const TOP = 60;
const CHILDREN = 4;
const GRANDCHILDREN = 5; // 60 + 240 + 1,200 = 1,500 folders
const NOTES_PER_FOLDER = 10; // 15,000 notes
const RECENT = 2000;

const service = await CloudStandIn.start();
const profile = new Profile();
let app;

const words = ['harbour', 'ledger', 'survey', 'budget', 'roadmap', 'meeting', 'draft', 'review', 'plan', 'tide'];
const title = (folder, i) => `${words[(folder + i) % 10]} ${words[(folder * 7 + i) % 10]} note ${folder}.${i}`;

async function folder(token, spaceId, name, parentId = null) {
  const made = await service.request('POST', `/api/spaces/${spaceId}/folders`, {
    token,
    body: parentId ? { name, parent_id: parentId } : { name }
  });
  if (made.status !== 201) throw new Error(`folder: ${made.status} ${JSON.stringify(made.body)}`);
  return made.body.id;
}

async function notes(token, folderId, index) {
  const prompts = Array.from({ length: NOTES_PER_FOLDER }, (_, i) => ({ title: title(index, i), content: `Body ${index}.${i}` }));
  const made = await service.request('POST', `/api/folders/${folderId}/prompts/bulk`, { token, body: { prompts } });
  if (made.status !== 201) throw new Error(`notes: ${made.status} ${JSON.stringify(made.body)}`);
}

const bench = (call, args = []) =>
  app
    .executeAsync(
      `const done = arguments[arguments.length - 1];
       const args = Array.from(arguments).slice(0, -1);
       window.__tevraAutomation.loadCloudSidebarBench().then((bench) => ${call})
         .then((value) => done({ value }), (error) => done({ failed: String(error) }));`,
      args
    )
    .then((answer) => {
      if (answer?.failed) throw new Error(answer.failed);
      return answer.value;
    });

function line(name, result, target) {
  const ratio = result.measuredMs / result.baselineMs;
  console.log(`${name} (${result.rows} rows${result.onPage === undefined ? '' : `, ${result.onPage} on the page`})`);
  console.log(`  plain list ${result.baselineMs.toFixed(1)} ms, measured ${result.measuredMs.toFixed(1)} ms`);
  console.log(`  ratio ${ratio.toFixed(3)} (target ${target} or less) ${ratio <= target ? 'ok' : 'MISSED'}`);
}

try {
  const user = await service.newUser('bench');
  const spaces = (await service.get('/api/spaces', { token: user.token })).body;
  const space = spaces.find((s) => s.type === 'personal').id;
  let index = 0;
  const made = [];
  for (let t = 0; t < TOP; t++) {
    const top = await folder(user.token, space, `Area ${t}`);
    made.push(top);
    for (let c = 0; c < CHILDREN; c++) {
      const child = await folder(user.token, space, `Area ${t} part ${c}`, top);
      made.push(child);
      for (let g = 0; g < GRANDCHILDREN; g++) made.push(await folder(user.token, space, `Area ${t}.${c} item ${g}`, child));
    }
  }
  for (const id of made) await notes(user.token, id, index++);
  console.log(`${made.length} folders, ${made.length * NOTES_PER_FOLDER} notes in the personal space, WebKitGTK`);

  app = await launchForBench(profile);
  await app.session.setScriptTimeout(900000);
  await useStandIn(app, service);
  await signInThroughPage(app, user);
  await waitFor(() => app.execute('return !!window.__tevraAutomation?.loadCloudSidebarBench;'), { what: 'the bench hook' });

  const loaded = await bench('bench.openWholeTree()');
  console.log(`tree loaded: ${loaded.folders} folders, ${loaded.notes} notes`);
  line('Folders view, every folder open, painted', await bench('bench.treePaint(5)'), 3);

  const recent = await bench('bench.recentNotes(arguments[0]).then((notes) => bench.recentScroll(notes, 5))', [RECENT]);
  line('My notes scrolled through', recent, 2);
} finally {
  await app?.quit();
  profile.remove();
  await service.stop();
}
