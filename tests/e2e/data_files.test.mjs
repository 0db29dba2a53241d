// YAML and JSON files of a watched folder on the real program: a 2 MB YAML file shows its first
// 1MB unhighlighted under the cap notice, an invalid JSON file shows as plain text, find marks
// matches in both, and neither file is ever written: bytes and modification time are checked
// after opening, after searching and after the program has closed them. Screenshots, in both
// themes, land in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { markElement, screenshotBothThemes } from './lib/page.mjs';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

const CONTROL = '\uE009';
const LOAD = { timeoutMs: 30000 };

// The file's bytes and modification time, to prove nothing wrote it.
function fingerprintOf(file) {
  const stat = fs.statSync(file, { bigint: true });
  return { bytes: fs.readFileSync(file).toString('base64'), mtimeNs: String(stat.mtimeNs) };
}

const viewer = (app) =>
  app.execute(`const body = document.querySelector('.yaml-viewer-body');
    return body && {
      highlight: body.dataset.highlight,
      length: body.textContent.length,
      start: body.textContent.slice(0, 40),
      notice: document.querySelector('.yaml-viewer-cap')?.textContent ?? null,
      badge: document.querySelector('.yaml-viewer-badge')?.textContent ?? null,
      marks: body.querySelectorAll('mark.search-highlight').length,
      matches: body.querySelectorAll('mark[data-search-match]').length,
      count: document.querySelector('.find-bar')?.textContent.replace(/\\s+/g, ' ').trim() ?? null
    };`);

async function search(app, query) {
  await app.session.pressChord([CONTROL, 'f']);
  const input = await waitFor(
    async () => (await app.execute(`return !!document.querySelector('.find-bar input');`)) && app.session.findElement('.find-bar input'),
    { ...LOAD, what: 'the find bar to open' }
  );
  await app.session.sendKeys(input, query);
}

// The dialog's preset answers "Open folder" with the temporary folder.
class DataProfile extends Profile {
  constructor(folder) {
    super();
    this.folder = folder;
  }

  get env() {
    return { ...super.env, TEVRA_DIALOG_PRESET: JSON.stringify({ open: this.folder, save: null, message: true }) };
  }
}

const element = (app, script, what, args = []) => markElement(app, script, what, args, LOAD.timeoutMs);

async function openFolder(app) {
  const open = await element(
    app,
    `return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Open folder' && !b.disabled);`,
    'the button "Open folder"'
  );
  await app.session.clickElement(open);
  const expand = await element(
    app,
    `return document.querySelector('[role=tree] [aria-label^="Expand "]');`,
    'the folder row'
  );
  await app.session.clickElement(expand);
}

async function openFile(app, name) {
  const row = await element(
    app,
    `return document.querySelector('[role=tree] [aria-label="Open ' + arguments[0] + '"]');`,
    `the row of ${name}`,
    [name]
  );
  await app.session.clickElement(row);
}

function dataFolder() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-data-'));
  const line = (i) => `- id: ${i}\n  name: "entry ${i}"\n  tags: [alpha, beta]\n`;
  let yaml = '# records\n';
  for (let i = 0; yaml.length < 2 * 1048576; i++) yaml += line(i);
  fs.writeFileSync(path.join(dir, 'records.yaml'), yaml);
  // A trailing comma and a comment: not JSON.
  fs.writeFileSync(path.join(dir, 'broken.json'), '{\n  "name": "tevra", // comment\n  "list": [1, 2,],\n}\n');
  return dir;
}

describe('data files opened read-only', () => {
  const dir = dataFolder();
  const yamlFile = path.join(dir, 'records.yaml');
  const jsonFile = path.join(dir, 'broken.json');
  const before_ = { yaml: fingerprintOf(yamlFile), json: fingerprintOf(jsonFile) };
  const unchanged = () => {
    assert.deepEqual(fingerprintOf(yamlFile), before_.yaml, 'the YAML file was written');
    assert.deepEqual(fingerprintOf(jsonFile), before_.json, 'the JSON file was written');
  };
  const profile = new DataProfile(dir);
  let app;

  before(async () => {
    app = await Tevra.launch(profile);
    await openFolder(app);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('a 2 MB YAML file shows its first 1MB under the cap notice, unhighlighted', async () => {
    await openFile(app, 'records.yaml');
    const shown = await waitFor(async () => {
      const state = await viewer(app);
      return state?.length > 0 ? state : null;
    }, { ...LOAD, what: 'the YAML viewer' });
    assert.equal(shown.highlight, 'capped');
    assert.equal(shown.length, 1_000_000);
    assert.equal(shown.start, fs.readFileSync(yamlFile, 'utf8').slice(0, 40));
    assert.equal(shown.badge, 'Read-only');
    assert.equal(shown.notice, 'File is 2.0 MB — showing the first 1MB.');
    unchanged();
  });

  test('find marks matches in the shown part and the notice says it searches it', async () => {
    await search(app, 'entry 12');
    const found = await waitFor(async () => {
      const state = await viewer(app);
      return state?.matches > 0 && /\//.test(state.count ?? '') ? state : null;
    }, { ...LOAD, what: 'the matches of "entry 12"' });
    // "entry 12", "entry 120".."entry 129", "entry 1200".. within the first 1MB.
    assert.ok(found.matches > 100, JSON.stringify(found));
    assert.equal(found.marks, found.matches);
    assert.match(found.count, new RegExp(`1/${found.matches}`));
    assert.equal(found.notice, 'File is 2.0 MB — showing and searching the first 1MB.');
    await screenshotBothThemes(app, 'data-files-yaml-capped-find');
    unchanged();
  });

  test('an invalid JSON file shows as plain text', async () => {
    await app.session.pressKeys('\uE00C');
    await openFile(app, 'broken.json');
    const shown = await waitFor(async () => {
      const state = await viewer(app);
      return state && state.highlight !== 'pending' ? state : null;
    }, { ...LOAD, what: 'the JSON viewer to settle' });
    assert.equal(shown.highlight, 'plain');
    assert.equal(shown.notice, null);
    assert.equal(
      await app.execute(`return document.querySelector('.yaml-viewer-body').innerHTML;`),
      fs.readFileSync(jsonFile, 'utf8').replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    );
    await search(app, 'tevra');
    await waitFor(async () => (await viewer(app))?.matches === 1, { ...LOAD, what: 'the match of "tevra"' });
    await screenshotBothThemes(app, 'data-files-json-plain');
    unchanged();
  });

  test('closing the program leaves both files as they were', async () => {
    await app.dispose();
    app = null;
    unchanged();
  });
});
