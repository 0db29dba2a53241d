// The native menu bar as a user reaches it: real key presses through xdotool (F10, arrows,
// Return) to the program's X window, checked against the menu tree the program reports under
// automation (labels, enabled states, accelerators, which entry is highlighted).
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import { promisify } from 'node:util';
import { encodeRgbPng } from './png.mjs';
import { waitFor } from './tevra.mjs';
import { captureScreen } from './x11.mjs';

const run = promisify(execFile);

export async function menuTree(app) {
  const answer = await app.invoke('automation_menu_tree');
  if (!answer.ok) throw new Error(`no menu tree: ${JSON.stringify(answer.error)}`);
  return answer.value;
}

// The menu tree once the page has installed its menu bar.
export function waitForMenuBar(app) {
  return waitFor(
    async () => {
      const tree = await menuTree(app);
      return tree.some((entry) => entry.label === 'File' && entry.items?.[0]?.label === 'New File') ? tree : null;
    },
    { timeoutMs: 20000, what: "the page's menu bar" }
  );
}

// The entries of the menu reached by `path` (["File", "Open Recent"]); the bar for [].
export function entriesAt(tree, path) {
  let entries = tree;
  for (const label of path) {
    const found = entries.find((entry) => entry.label === label);
    if (!found) throw new Error(`no menu "${label}" in ${JSON.stringify(entries.map((e) => e.label))}`);
    entries = found.items ?? [];
  }
  return entries;
}

// The labels of a menu as shown: separators as "—".
export const labelsOf = (entries) => entries.map((entry) => (entry.separator ? '—' : entry.label));

function xdotool(...args) {
  return run('xdotool', args, { env: process.env });
}

// Gives the program's window the keyboard focus, as clicking on it would: the tests run without
// a window manager, so nothing else does.
export async function focusProgramWindow(app) {
  const pid = fs.readFileSync(`${app.exitFile}.child`, 'utf8').trim();
  const id = await waitFor(
    async () => {
      const { stdout } = await xdotool('search', '--onlyvisible', '--pid', pid).catch(() => ({ stdout: '' }));
      return stdout.trim().split('\n').filter(Boolean)[0] ?? null;
    },
    { timeoutMs: 10000, what: 'the program window' }
  );
  await xdotool('windowfocus', '--sync', id);
  return id;
}

export async function pressKeys(...keys) {
  await xdotool('key', '--clearmodifiers', '--delay', '60', ...keys);
}

// The highlighted entry's path, following open submenus ([] when the bar is not active).
export function highlightedPath(tree) {
  const path = [];
  let entries = tree;
  for (;;) {
    const selected = entries.find((entry) => entry.selected);
    if (!selected) return path;
    path.push(selected.label);
    if (!selected.open) return path;
    entries = selected.items ?? [];
  }
}

async function waitForHighlight(app, expected) {
  const want = JSON.stringify(expected);
  let seen = [];
  try {
    await waitFor(
      async () => {
        seen = highlightedPath(await menuTree(app));
        return JSON.stringify(seen) === want;
      },
      { timeoutMs: 10000, what: `the menu highlight ${want}` }
    );
  } catch {
    throw new Error(`the menu highlight stayed at ${JSON.stringify(seen)}, not ${want}`);
  }
}

// The menu tree once every entry along `path` can be chosen, as a user waits for a greyed entry:
// the page greys entries while a dialog is open and the bar learns that it closed a moment later.
// Answers the tree as it stands after a while all the same, so that the walk says what is missing.
async function waitForPath(app, path) {
  const tree = await waitForMenuBar(app);
  const reachable = (entries) => {
    for (const label of path) {
      const found = entries.find((entry) => entry.label === label && !entry.separator && entry.enabled);
      if (!found) return false;
      entries = found.items ?? [];
    }
    return true;
  };
  if (reachable(tree)) return tree;
  return waitFor(async () => {
    const now = await menuTree(app);
    return reachable(now) ? now : null;
  }, { timeoutMs: 10000, what: `${JSON.stringify(path)} in the menu` }).catch(() => menuTree(app));
}

// Opens the bar with F10 and walks to `path` with the arrow keys, as a user would: Right along
// the bar, Down through the menu (GTK skips separators and greyed items, and so does the count
// here). Leaves the last entry highlighted; `choose` presses Return on it.
export async function walkMenu(app, path, { choose = false } = {}) {
  for (let attempt = 0; ; attempt++) {
    await focusProgramWindow(app);
    const tree = await waitForPath(app, path);
    try {
      await walkAlong(app, tree, path);
      break;
    } catch (error) {
      // The page may set the bar again while the walk goes on (after a reload, or when the recent
      // files arrive), greying an entry for a moment, and the counted presses then land elsewhere.
      // A user who lands on the wrong entry closes the menu and walks once more.
      if (attempt > 0) throw error;
      await closeMenus();
    }
  }
  if (choose) await pressKeys('Return');
}

async function walkAlong(app, tree, path) {
  await pressKeys('F10');
  await waitForHighlight(app, [tree[0].label]);
  const top = tree.findIndex((entry) => entry.label === path[0]);
  if (top < 0) throw new Error(`no menu "${path[0]}"`);
  for (let i = 0; i < top; i++) await pressKeys('Right');
  await waitForHighlight(app, [path[0]]);
  let entries = tree[top].items ?? [];
  for (let depth = 1; depth < path.length; depth++) {
    const reachable = entries.filter((entry) => !entry.separator && entry.enabled);
    const at = reachable.findIndex((entry) => entry.label === path[depth]);
    if (at < 0) throw new Error(`"${path[depth]}" cannot be reached: ${JSON.stringify(labelsOf(entries))}`);
    // Entering a submenu from its parent highlights its first entry already.
    const presses = depth === 1 ? at + 1 : at;
    if (depth > 1) await pressKeys('Right');
    for (let i = 0; i < presses; i++) await pressKeys('Down');
    await waitForHighlight(app, path.slice(0, depth + 1));
    entries = reachable[at].items ?? [];
  }
}

export async function closeMenus() {
  await pressKeys('Escape', 'Escape', 'Escape');
}

// A PNG of the whole X screen, open menus included.
export async function screenPng(file) {
  const { width, height, rgb } = await captureScreen();
  fs.writeFileSync(file, encodeRgbPng(width, height, rgb));
  return file;
}
