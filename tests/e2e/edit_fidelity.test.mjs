// One typed letter changes one line: in the real program, a note is opened, switched to the
// editor, one letter is typed at a place in it, and once the autosave has written it, `diff`
// against the note as it was shows the typed line and nothing else. The notes are the kinds
// that used to come back rewritten around a single key: code spans with inner spacing, marks
// around links, runs of blank lines, a README with badges, a table and code blocks (taken from
// the installed packages, as a user would open one), and a table whose cells are padded.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { switchToEditing, typeAfter } from './lib/editing.mjs';
import { binary, Profile, repoRoot, Tevra, waitFor } from './lib/tevra.mjs';

// The marks, spans and blank-line runs a single key used to rewrite elsewhere in the note.
const MARKS_NOTE = [
  '# Release notes',
  '',
  '',
  "* `s.clean('  =v2.1.5')`: `'2.1.5'`",
  '',
  'Available also for **[PHP](x)**.',
  '',
  '_Thanks to [T](u) for this._',
  '',
  '',
  '',
  'Last paragraph.',
  ''
].join('\n');

// A table as people pad it by hand: a long delimiter row, cells padded to the column, an
// aligned column.
const TABLE_NOTE = [
  '# Prices',
  '',
  '| Item      | Price |  Note  |',
  '|-----------|------:|:------:|',
  '| Apples    |  1.20 |  ripe  |',
  '| Pears     |  0.90 |        |',
  '',
  'Prices are per kilo.',
  ''
].join('\n');

// A README that holds badges, a table and fenced code, from the installed packages; the first
// present is used. Each names a plain line to type after.
const READMES = [
  { file: 'lilconfig/readme.md', after: 'with the same API.' },
  { file: 'std-env/README.md', after: null },
  { file: 'entities/readme.md', after: null }
];
const modules = path.join(repoRoot, 'web', 'node_modules');

function pickReadme() {
  for (const { file, after: anchor } of READMES) {
    const full = path.join(modules, file);
    if (!fs.existsSync(full)) continue;
    const text = fs.readFileSync(full, 'utf8');
    if (!/\[!\[/.test(text) || !/^\|.*---/m.test(text) || !/^```/m.test(text)) continue;
    // Without a named place, the end of the first plain paragraph line will do.
    const line = anchor ?? text.split('\n').find((l) => /^[A-Z][A-Za-z ,]{20,}\.$/.test(l));
    if (line) return { text, anchor: anchor ?? line };
  }
  return null;
}

/** `diff` between the note as it was and as saved, without its header lines. */
function lineDiff(dir, was, now) {
  const a = path.join(dir, '.was');
  const b = path.join(dir, '.now');
  fs.writeFileSync(a, was);
  fs.writeFileSync(b, now);
  const run = spawnSync('diff', [a, b], { encoding: 'utf8' });
  return run.stdout;
}

/** `diff`'s report of one changed line, as [line number, was, now]; null for any other report. */
function oneChangedLine(report) {
  const match = /^(\d+)c\1\n< (.*)\n---\n> (.*)\n$/.exec(report);
  return match ? [Number(match[1]), match[2], match[3]] : null;
}

// A cell's padding may be rewritten to fit the typed letter; nothing else on its line may move.
const squeezed = (line) => line.replace(/ +/g, ' ');

const readme = pickReadme();
const cases = [
  { name: 'marks.md', text: MARKS_NOTE, anchor: 'Last paragraph.' },
  { name: 'marks-middle.md', text: MARKS_NOTE, anchor: 'Available' },
  { name: 'table.md', text: TABLE_NOTE, anchor: 'Pears' },
  {
    name: 'README.md',
    text: readme?.text ?? '',
    anchor: readme?.anchor ?? '',
    skip: !readme && 'no README with badges, a table and code installed'
  }
];

describe('one typed letter, one changed line', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-edit-fidelity-'));
  const profile = new Profile();
  let app;

  before(async () => {
    for (const { name, text, skip } of cases) if (!skip) fs.writeFileSync(path.join(dir, name), text);
    app = await Tevra.launch(profile, [path.join(dir, cases[0].name)]);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  for (const [index, { name, text, anchor, skip = false }] of cases.entries()) {
    test(`${name}: typing after ${JSON.stringify(anchor)}`, { skip }, async () => {
      const file = path.join(dir, name);
      if (index > 0) {
        // A second start names the next note: the running program opens it.
        const run = spawnSync(binary, [file], {
          cwd: profile.root,
          env: profile.env,
          timeout: 20000
        });
        assert.equal(run.status, 0, String(run.stderr));
      }
      await waitFor(
        () =>
          app.execute(
            `return location.pathname.startsWith('/edit/') && document.title.includes(arguments[0]) &&
               !!document.querySelector('.local-markdown-read-section .note-content');`,
            [name]
          ),
        { timeoutMs: 20000, what: `${name} to open` }
      );
      await switchToEditing(app);
      await typeAfter(app, anchor, 'Z');
      const saved = await waitFor(
        () => {
          const now = fs.readFileSync(file, 'utf8');
          return now === text ? null : now;
        },
        { timeoutMs: 10000, intervalMs: 50, what: `${name} to be saved` }
      );
      const lines = text.split('\n');
      const at = lines.findIndex((line) => line.includes(anchor));
      const report = lineDiff(dir, text, saved);
      const changed = oneChangedLine(report);
      assert.ok(changed, `more than the typed line changed:\n${report}`);
      assert.deepEqual(changed.slice(0, 2), [at + 1, lines[at]], report);
      assert.equal(squeezed(changed[2]), squeezed(lines[at].replace(anchor, `${anchor}Z`)), report);
    });
  }
});
