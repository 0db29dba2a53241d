// The opt-in performance log on the real program: switched on by "tevra-perf-on" in the log
// folder, one log per start with the three previous starts kept, and nothing written without
// the switch.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

const logFolder = (profile) => path.join(profile.appFolder('state'), 'logs');
const logFile = (profile, name) => path.join(logFolder(profile), name);
const CURRENT = 'tevra-perf.json';
const previous = (n) => `tevra-perf.prev-${n}.json`;

// The launch id named by the first row of a log file, or null when there is none (yet).
function launchOf(file) {
  if (!fs.existsSync(file)) return null;
  const text = fs.readFileSync(file, 'utf8');
  assert.ok(text.startsWith('[\n'), `${path.basename(file)} starts with "[\\n"`);
  const [first] = JSON.parse(text);
  return first?.launchId ?? null;
}

// Starts the program, waits until this start's log is on disk and ends the program; answers
// this start's launch id.
async function startOnce(profile) {
  const app = await Tevra.launch(profile);
  const id = await app.execute('return window.__TEVRA_LAUNCH__.id;');
  await waitFor(() => launchOf(logFile(profile, CURRENT)) === id, {
    timeoutMs: 15000,
    what: 'this start’s performance log'
  });
  assert.equal(await app.quit(), 0);
  return id;
}

describe('the performance log with its switch', () => {
  const profile = new Profile();

  after(() => profile.remove());

  test('keeps one log per start and the three previous ones', async () => {
    fs.mkdirSync(logFolder(profile), { recursive: true });
    fs.writeFileSync(logFile(profile, 'tevra-perf-on'), '');
    const starts = [];
    for (let i = 0; i < 3; i += 1) starts.push(await startOnce(profile));
    assert.deepEqual(
      [CURRENT, previous(1), previous(2), previous(3)].map((name) => launchOf(logFile(profile, name))),
      [starts[2], starts[1], starts[0], null]
    );
    starts.push(await startOnce(profile));
    assert.deepEqual(
      [CURRENT, previous(1), previous(2), previous(3)].map((name) => launchOf(logFile(profile, name))),
      [starts[3], starts[2], starts[1], starts[0]]
    );
  });
});

describe('the performance log without its switch', () => {
  const profile = new Profile();

  after(() => profile.remove());

  test('writes nothing', async () => {
    const app = await Tevra.launch(profile);
    // Longer than the log's one-second trailing write after the start.
    await app.executeAsync('setTimeout(arguments[0], 2500);');
    assert.equal(await app.quit(), 0);
    const written = fs.existsSync(logFolder(profile))
      ? fs.readdirSync(logFolder(profile)).filter((name) => name.startsWith('tevra-perf'))
      : [];
    assert.deepEqual(written, []);
  });
});
