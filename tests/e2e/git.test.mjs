// Version history through git on the real program: the page asks for a note's repository, its
// history across a rename and its diffs through the command bridge, and gets error records.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { gitIn } from './lib/git.mjs';
import { Profile, Tevra } from './lib/tevra.mjs';

describe('git history from the page', () => {
  const profile = new Profile();
  const repo = path.join(profile.root, 'vault');
  const notes = path.join(repo, 'notes');
  const shas = {};
  let app;

  const git = gitIn(repo, { env: profile.env, name: 'Ada', email: 'ada@example.com' });

  before(async () => {
    fs.mkdirSync(notes, { recursive: true });
    git('init', '-q', '-b', 'main');
    fs.writeFileSync(path.join(notes, 'draft.md'), '# Plan\n\nFirst idea.\n');
    git('add', '-A');
    git('commit', '-q', '-m', 'Start the plan');
    shas.first = git('rev-parse', 'HEAD');
    git('mv', 'notes/draft.md', 'notes/plan.md');
    fs.writeFileSync(path.join(notes, 'plan.md'), '# Plan\n\nFirst idea.\nSecond idea.\n');
    git('add', '-A');
    git('commit', '-q', '-m', 'Rename and extend');
    shas.second = git('rev-parse', 'HEAD');
    fs.writeFileSync(path.join(notes, 'plan.md'), '# Plan\n\nFirst idea.\nSecond idea.\nUnsaved thought.\n');
    app = await Tevra.launch(profile);
  });

  after(async () => {
    await app?.dispose();
    profile.remove();
  });

  test('a note is located in its repository and its history is listed across the rename', async () => {
    const roots = [notes];
    const located = await app.invoke('git_repo_root', { filePath: path.join(notes, 'plan.md'), roots });
    assert.deepEqual(located, { ok: true, value: { root: fs.realpathSync(repo), rel_path: 'notes/plan.md' } });

    const log = await app.invoke('git_file_log', { repoRoot: located.value.root, relPath: 'notes/plan.md', roots });
    assert.equal(log.ok, true, JSON.stringify(log));
    assert.deepEqual(
      log.value.map((entry) => [entry.sha, entry.subject, entry.author, entry.path]),
      [
        [shas.second, 'Rename and extend', 'Ada', 'notes/plan.md'],
        [shas.first, 'Start the plan', 'Ada', 'notes/draft.md']
      ]
    );
    assert.deepEqual(Object.keys(log.value[0]).sort(), ['author', 'date', 'path', 'sha', 'short_sha', 'subject']);
  });

  test('commit and working-copy diffs come back as unified diffs', async () => {
    const roots = [notes];
    const repoRoot = fs.realpathSync(repo);
    const commit = await app.invoke('git_commit_diff', { repoRoot, relPath: 'notes/plan.md', sha: shas.second, roots });
    assert.equal(commit.ok, true, JSON.stringify(commit));
    assert.match(commit.value.diff, /^@@ /m);
    assert.match(commit.value.diff, /^\+Second idea\.$/m);
    assert.deepEqual(
      [commit.value.empty_blob, commit.value.same_bytes_as_previous, commit.value.previous_sha],
      [null, false, null]
    );

    const working = await app.invoke('git_working_diff', { repoRoot, relPath: 'notes/plan.md', roots });
    assert.match(working.value.diff, /^\+Unsaved thought\.$/m);

    const against = await app.invoke('git_working_diff_against', {
      repoRoot,
      olderPath: 'notes/draft.md',
      olderSha: shas.first,
      relPath: 'notes/plan.md',
      roots
    });
    assert.equal(against.ok, true, JSON.stringify(against));
    assert.match(against.value.diff, /^\+Second idea\.\n\+Unsaved thought\.$/m);
    const scratch = path.join(profile.appFolder('cache'), 'git-diff-scratch');
    assert.deepEqual(fs.readdirSync(scratch), []);
  });

  test('refusals arrive as error records', async () => {
    const outside = await app.invoke('git_file_log', {
      repoRoot: fs.realpathSync(repo),
      relPath: '../secret.md',
      roots: [notes]
    });
    assert.deepEqual(outside, {
      ok: false,
      error: { error_type: 'path_escapes_allowed_roots', message: "relative path may not contain '..'" }
    });
    const badSha = await app.invoke('git_commit_diff', {
      repoRoot: fs.realpathSync(repo),
      relPath: 'notes/plan.md',
      sha: 'not-a-sha',
      roots: [notes]
    });
    assert.deepEqual(badSha, { ok: false, error: { error_type: 'invalid_commit_sha', message: 'not a valid commit id' } });
    const noPull = await app.invoke('git_fetch', { folderPath: notes, roots: [notes] });
    assert.deepEqual(noPull, {
      ok: false,
      error: { error_type: 'pull_no_upstream', message: 'the current branch has no upstream to pull from' }
    });
  });
});
