#!/usr/bin/env node
// The program's version is written once, in VERSION. The native build reads it there (CMake's
// project() and the embedded configuration), the page's client exports it, and the files that
// must keep a literal of their own (the page's package.json and its lock file) are checked here
// against it:
//
//   node tools/version.mjs    exits 1, naming each file, when one of them says otherwise.
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');

/** The version VERSION holds. */
export function programVersion(root = ROOT) {
  return readFileSync(join(root, 'VERSION'), 'utf8').trim();
}

/** The literals that disagree with VERSION, as "file: what it says". */
export function versionMismatches(root = ROOT) {
  const version = programVersion(root);
  const json = (name) => JSON.parse(readFileSync(join(root, name), 'utf8'));
  const page = json('web/package.json');
  const lock = json('web/package-lock.json');
  const found = [
    ['web/package.json', page.version],
    ['web/package-lock.json', lock.version],
    ['web/package-lock.json (its root package)', lock.packages?.['']?.version]
  ];
  return found
    .filter(([, said]) => said !== version)
    .map(([file, said]) => `${file}: ${said ?? '(none)'} (VERSION: ${version})`);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const mismatches = versionMismatches();
  for (const mismatch of mismatches) console.error(`version: ${mismatch}`);
  process.exit(mismatches.length > 0 ? 1 : 0);
}
