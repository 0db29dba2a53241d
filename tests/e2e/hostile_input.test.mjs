// Hostile input on the real program: payloads nested far deeper than the JSON depth limit sent
// through the ipc transport are refused without harm, the program then saves a note as usual,
// and a note too large to open is refused with a message the page can show as it is.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { binary, Profile, Tevra, waitFor } from './lib/tevra.mjs';

describe('hostile input', () => {
  const profile = new Profile();
  const folder = path.join(profile.root, 'notes');
  let app;

  before(async () => {
    fs.mkdirSync(folder);
    app = await Tevra.launch(profile);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  // POSTs a body built in the page (JSON.stringify itself would overflow on such depths) and
  // answers the status and the decoded answer.
  const post = (command, prefix, depth, suffix) =>
    app.executeAsync(
      `const [command, prefix, depth, suffix, done] = arguments;
       const body = prefix + '['.repeat(depth) + ']'.repeat(depth) + suffix;
       fetch('ipc://localhost/' + encodeURIComponent(command), {
         method: 'POST', body, headers: { 'Content-Type': 'application/json' }
       }).then(async (r) => done({ status: r.status, value: JSON.parse(await r.text()) }),
               (e) => done({ status: 0, value: String(e) }));`,
      [command, prefix, depth, suffix]
    );

  test('deep payloads are refused, the page hears a deep but allowed event, and a note saves', async () => {
    // Depths count the payload's every level, its outer object included.
    const tooDeep = 'JSON nested deeper than 512 levels';
    for (const depth of [513, 100000, 1000000]) {
      assert.deepEqual(await post('plugin:event|emit', '{"event":"deep","payload":', depth - 1, '}'), {
        status: 400,
        value: `invalid args for command \`plugin:event|emit\`: ${tooDeep}`
      });
      assert.deepEqual(await post('sync_enroll', '{"req":{"folder":', depth - 2, '}}'), {
        status: 400,
        value: `invalid args \`req\` for command \`sync_enroll\`: ${tooDeep}`
      });
      assert.deepEqual(await post('sync_prepare_folders', '{"req":', depth - 1, '}'), {
        status: 400,
        value: `invalid args \`req\` for command \`sync_prepare_folders\`: ${tooDeep}`
      });
    }

    // At the limit the event reaches the page whole.
    const heard = await app.executeAsync(
      `const [done] = arguments;
       window.__TEVRA_IPC__.listen('deep-allowed', (event) => {
         let depth = 0;
         for (let value = event.payload; Array.isArray(value); value = value[0]) depth += 1;
         done(depth);
       });
       const body = '{"event":"deep-allowed","payload":' + '['.repeat(511) + ']'.repeat(511) + '}';
       fetch('ipc://localhost/' + encodeURIComponent('plugin:event|emit'), {
         method: 'POST', body, headers: { 'Content-Type': 'application/json' }
       });`
    );
    assert.equal(heard, 511);

    const note = path.join(folder, 'after.md');
    const saved = await app.invoke('fs_write_text_file', { path: note, content: '# still here\n' });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    assert.equal(fs.readFileSync(note, 'utf8'), '# still here\n');
  });

  test('a note larger than 64 MiB is refused with a plain message', async () => {
    const huge = path.join(folder, 'huge.md');
    fs.writeFileSync(huge, '');
    fs.truncateSync(huge, 64 * 1024 * 1024 + 1);
    const read = await app.invoke('fs_read_text_file', { path: huge });
    // A plain string, not a command error record: the page shows it as it is.
    const refusal = 'read rejected: file is larger than the 64 MiB limit for notes (67108865 bytes)';
    assert.deepEqual(read, { ok: false, error: refusal });

    // Opened as a user would (a second start naming it), the page says why, in those words.
    await app.execute(
      `window.__heardToasts = [];
       window.__tevraAutomation.toastStore.subscribe((s) =>
         s.toasts.forEach((t) => window.__heardToasts.includes(t.message) || window.__heardToasts.push(t.message)));
       return true;`
    );
    const run = spawnSync(binary, [huge], { cwd: profile.root, env: profile.env, timeout: 20000 });
    assert.equal(run.status, 0, String(run.stderr));
    const heard = await waitFor(
      async () => {
        const messages = await app.execute('return window.__heardToasts;');
        return messages.length ? messages : null;
      },
      { timeoutMs: 20000, what: 'a toast about the large note' }
    );
    assert.deepEqual(heard, [refusal]);
  });
});
