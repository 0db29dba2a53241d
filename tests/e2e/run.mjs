// Runs the end-to-end files side by side, each under its own X server (and so its own display,
// WebDriver port and profiles), and prints each file's report whole when it ends.
//
// Usage: node tests/e2e/run.mjs [--jobs N] [file...]
//
// A file that fails while others run beside it is run once more alone, after the others: a step
// that only timed out because the machine was busy passes there, and the report says so; a file
// that fails alone too fails the run.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
// -noreset: by default the server resets when its last client leaves, and a program started
// between two tests can find the display refusing connections while it does.
const screen = '-screen 0 1920x1080x24 -noreset';

// The slowest files first, so the pool does not end with one long file running alone.
const slowFirst = [
  'editor_ui.test.mjs',
  'workspace.test.mjs',
  'html_frames.test.mjs',
  'reading.test.mjs',
  'screen_tour.test.mjs',
  'nothing_lost.test.mjs',
  'folders.test.mjs',
  'cloud_signin.test.mjs',
  'links.test.mjs',
  'export.test.mjs',
  'dragdrop.test.mjs',
  'folder_menu.test.mjs',
  'editor.test.mjs'
];

function parseArgs(argv) {
  // Much of a file's time is spent waiting for the page, so two run at once even on two processors.
  let jobs = Math.min(4, Math.max(2, Math.floor(os.cpus().length / 2)));
  const files = [];
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--jobs') jobs = Math.max(1, Number(argv[++i]) || 1);
    else files.push(path.resolve(argv[i]));
  }
  if (files.length === 0) {
    for (const name of fs.readdirSync(here)) {
      if (name.endsWith('.test.mjs')) files.push(path.join(here, name));
    }
  }
  const rank = (file) => {
    const index = slowFirst.indexOf(path.basename(file));
    return index === -1 ? slowFirst.length : index;
  };
  files.sort((a, b) => rank(a) - rank(b) || a.localeCompare(b));
  return { jobs, files };
}

// A display number no other X server on this machine holds, kept until `release`.
const heldDisplays = new Set();
function takeDisplay() {
  for (let number = 120; ; number++) {
    if (heldDisplays.has(number)) continue;
    if (fs.existsSync(`/tmp/.X${number}-lock`) || fs.existsSync(`/tmp/.X11-unix/X${number}`)) continue;
    heldDisplays.add(number);
    return number;
  }
}

function runFile(file) {
  const display = takeDisplay();
  const started = Date.now();
  return new Promise((resolve) => {
    const child = spawn(
      'xvfb-run',
      ['-n', String(display), '-s', screen, process.execPath, '--test', '--test-reporter=tap', file],
      { stdio: ['ignore', 'pipe', 'pipe'] }
    );
    const output = [];
    child.stdout.on('data', (chunk) => output.push(chunk));
    child.stderr.on('data', (chunk) => output.push(chunk));
    child.on('close', (code, signal) => {
      heldDisplays.delete(display);
      resolve({
        file,
        ok: code === 0,
        status: signal ?? code,
        seconds: Math.round((Date.now() - started) / 1000),
        output: Buffer.concat(output).toString('utf8')
      });
    });
  });
}

async function runPool(files, jobs) {
  const queue = [...files];
  const results = [];
  async function worker() {
    while (queue.length > 0) {
      const file = queue.shift();
      const result = await runFile(file);
      results.push(result);
      report(result, '');
    }
  }
  await Promise.all(Array.from({ length: Math.min(jobs, files.length) }, worker));
  return results;
}

function report(result, when) {
  const name = path.basename(result.file);
  const verdict = result.ok ? 'passed' : `FAILED (exit ${result.status})`;
  process.stdout.write(`\n## ${name}${when}: ${verdict} in ${result.seconds} s\n`);
  process.stdout.write(result.output.endsWith('\n') ? result.output : `${result.output}\n`);
}

const { jobs, files } = parseArgs(process.argv.slice(2));
const started = Date.now();
process.stdout.write(`Running ${files.length} end-to-end files, ${jobs} at a time\n`);
const first = await runPool(files, jobs);

const failedBeside = first.filter((result) => !result.ok);
const failedAlone = [];
for (const { file } of failedBeside) {
  const result = await runFile(file);
  report(result, ' (run again alone)');
  if (!result.ok) failedAlone.push(file);
}

const minutes = ((Date.now() - started) / 60000).toFixed(1);
process.stdout.write(`\n== end-to-end: ${files.length} files in ${minutes} min\n`);
for (const { file } of failedBeside) {
  const name = path.basename(file);
  process.stdout.write(
    failedAlone.includes(file)
      ? `FAILED: ${name} (beside others and alone)\n`
      : `passed only alone: ${name} (failed while others ran beside it)\n`
  );
}
process.exit(failedAlone.length === 0 ? 0 : 1);
