// The version's literals outside VERSION agree with it, and a disagreement is named by file.
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { programVersion, versionMismatches } from '../../tools/version.mjs';

const root = resolve(fileURLToPath(import.meta.url), '../../..');

test('the page package and its lock file carry the version VERSION holds', () => {
  assert.match(programVersion(), /^\d+\.\d+\.\d+/);
  assert.deepEqual(versionMismatches(), []);
});

test('a package that says another version is named', () => {
  const copy = mkdtempSync(join(tmpdir(), 'version-'));
  try {
    cpSync(join(root, 'VERSION'), join(copy, 'VERSION'));
    cpSync(join(root, 'web', 'package-lock.json'), join(copy, 'web', 'package-lock.json'));
    writeFileSync(join(copy, 'web', 'package.json'), JSON.stringify({ version: '0.0.1' }));
    assert.deepEqual(versionMismatches(copy), [
      `web/package.json: 0.0.1 (VERSION: ${programVersion()})`
    ]);
  } finally {
    rmSync(copy, { recursive: true, force: true });
  }
});
