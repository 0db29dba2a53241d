// What the WebDriver benches of the real program share: starting it, and calling the page's own
// measures.
import fs from 'node:fs';
import path from 'node:path';
import { repoRoot, Tevra } from '../../tests/e2e/lib/tevra.mjs';

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** The editor's fixture notes' bodies, headings numbered by round, repeated to `size` characters. */
export function longFixtureNote(size) {
  const dir = path.join(repoRoot, 'web', 'tests', 'fixtures', 'notes');
  const bodies = fs
    .readdirSync(dir)
    .filter((name) => name.endsWith('.md') && !name.includes('.expected.'))
    .sort()
    .map((name) => fs.readFileSync(path.join(dir, name), 'utf8').replace(/^---\n[\s\S]*?\n---\n/, ''));
  let text = '---\ntitle: Long note\n---\n';
  for (let round = 1; text.length < size; round++)
    for (const body of bodies) text += '\n' + body.replace(/^(#{1,6}) (.*)$/gm, `$1 $2 (${round})`) + '\n';
  return text;
}

/** The READMEs of the installed packages, in name order, joined to `size` characters. */
export function readmeNote(size) {
  const modules = path.join(repoRoot, 'web', 'node_modules');
  const files = [];
  for (const name of fs.readdirSync(modules).sort()) {
    const dirs = name.startsWith('@')
      ? fs
          .readdirSync(path.join(modules, name))
          .sort()
          .map((n) => path.join(modules, name, n))
      : [path.join(modules, name)];
    for (const dir of dirs) {
      const readme = ['README.md', 'readme.md', 'Readme.md']
        .map((f) => path.join(dir, f))
        .find((f) => fs.existsSync(f));
      if (readme) files.push(readme);
    }
  }
  let text = '';
  for (const file of files) {
    if (text.length >= size) break;
    text += fs.readFileSync(file, 'utf8').replace(/\r\n/g, '\n').trimEnd() + '\n\n';
  }
  return text;
}

/**
 * Calls one of the page's measures: `loader` names the automation hook that loads the module
 * (such as "loadSearchBench"), `call` is an expression over `bench` (the module) and `args`.
 */
export function pageBench(app, loader, call, args = []) {
  return app
    .executeAsync(
      `const done = arguments[arguments.length - 1];
       const args = Array.from(arguments).slice(0, -1);
       window.__tevraAutomation.${loader}()
         .then((bench) => ${call})
         .then((value) => done({ value }), (error) => done({ error: String(error) }));`,
      args
    )
    .then((answer) => {
      if (answer?.error) throw new Error(answer.error);
      return answer.value;
    });
}

/** Starts the program; a loaded machine can miss the launch's wait for the page, so once more. */
export async function launchForBench(profile) {
  try {
    return await Tevra.launch(profile);
  } catch {
    return Tevra.launch(profile);
  }
}
