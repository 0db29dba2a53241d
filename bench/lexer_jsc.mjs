// Marked's lexer in WebKit's JavaScript engine alone (the `jsc` shell), on the fixture notes
// repeated to a given size: stock marked against the same lexer with the rules the page's lexers
// use (web/src/lib/core/markdown/lex/lexerRules.ts), alternated in one process, medians of the
// runs. The web view's regular expression engine makes stock marked's block rules cost the rest of
// the note at each block; this shows it in seconds, without building the program.
//
//   node bench/lexer_jsc.mjs [runs] [KiB]     (default 3, 256; needs /usr/bin/jsc)
//
// Target: the lexer with start-only rules at least 4 times as fast as stock marked on 256 KiB.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { longFixtureNote } from './lib/page_bench.mjs';
import { repoRoot } from '../tests/e2e/lib/tevra.mjs';

const runs = Number(process.argv[2] ?? 3);
const size = Number(process.argv[3] ?? 256) * 1024;
const jsc = process.env.JSC ?? '/usr/bin/jsc';
if (!fs.existsSync(jsc)) {
  console.error(`no jsc at ${jsc} (package libjavascriptcoregtk-4.0-bin, or set JSC)`);
  process.exit(2);
}

const web = path.join(repoRoot, 'web');
const esbuild = createRequire(path.join(web, 'package.json'))('esbuild');
const entry = `
import { Lexer } from 'marked';
import { markdownLexer } from './src/lib/core/markdown/lex/lexerRules';
const [file, runs] = globalThis.arguments;
const note = read(file);
const stock = [], atStart = [];
const timed = (lex) => { const start = Date.now(); lex(); return Date.now() - start; };
for (let run = 0; run < Number(runs); run++) {
  stock.push(timed(() => new Lexer({ gfm: true }).lex(note)));
  atStart.push(timed(() => markdownLexer().lex(note)));
}
print(JSON.stringify({ stock, atStart }));
`;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-lexer-jsc-'));
try {
  const script = path.join(dir, 'lexer.mjs');
  const notePath = path.join(dir, 'note.md');
  await esbuild.build({
    stdin: { contents: entry, resolveDir: web, loader: 'ts' },
    bundle: true,
    format: 'esm',
    outfile: script,
    logLevel: 'warning'
  });
  const note = longFixtureNote(size);
  fs.writeFileSync(notePath, note);
  const out = execFileSync(jsc, ['-m', script, '--', notePath, String(runs)], { encoding: 'utf8' });
  const { stock, atStart } = JSON.parse(out.trim().split('\n').at(-1));
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const ratios = stock.map((s, i) => s / Math.max(1, atStart[i]));
  console.log(`note: ${(note.length / 1024).toFixed(0)} KiB, median of ${runs} runs in jsc`);
  console.log(`stock marked ${median(stock)} ms (${stock.join(', ')})`);
  console.log(`start-only rules ${median(atStart)} ms (${atStart.join(', ')})`);
  console.log(`stock / start-only ${median(ratios).toFixed(1)} (target at least 4)`);
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
