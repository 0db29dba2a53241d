// What a screen's layout can be measured for, from the page's own boxes and computed styles:
// nothing outside the window or cut by the box it sits in, no sideways scrolling in the sidebar,
// one vertical scroll bar per pane, popovers inside the window, dialogs above tips, and text
// that stands out from what is behind it.

import fs from 'node:fs';
import path from 'node:path';
import { artifacts, painted, resizeWindow } from './screens.mjs';
import { waitFor } from './tevra.mjs';

export const SIZES = [
  [800, 600],
  [1280, 800],
  [1920, 1080]
];
const THEMES = ['light', 'dark'];
const tourShots = path.join(artifacts, 'tour');

// Runs in the page; answers one list of findings per rule, each finding a short description.
const MEASURE = String.raw`
const W = innerWidth;
const H = innerHeight;
const SLACK = 1;
const found = { outside: [], clipped: [], sidewaysSidebar: [], scrollBars: [], popovers: [], tipsOverDialogs: [], contrast: [] };

const name = (el) => {
  let text = '';
  for (const node of el.childNodes) if (node.nodeType === 3) text += node.textContent;
  text = text.trim().replace(/\s+/g, ' ').slice(0, 32);
  const cls = typeof el.className === 'string' ? el.className.trim().split(/\s+/).filter((c) => c && !c.startsWith('svelte-')).slice(0, 2) : [];
  const label = el.getAttribute('aria-label');
  return el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + cls.map((c) => '.' + c).join('') +
    (label ? '[' + label.slice(0, 32) + ']' : '') + (text ? ' "' + text + '"' : '');
};

const styles = new Map();
const style = (el) => {
  let s = styles.get(el);
  if (!s) styles.set(el, (s = getComputedStyle(el)));
  return s;
};

const shown = (el) => {
  if (el.closest('[hidden], [inert] [inert]')) return false;
  const s = style(el);
  if (s.display === 'none' || s.visibility !== 'visible') return false;
  const r = el.getBoundingClientRect();
  return r.width > 1 && r.height > 1;
};

const opacity = (el) => {
  let value = 1;
  for (let at = el; at && at.nodeType === 1; at = at.parentElement) value *= Number(style(at).opacity);
  return value;
};

const ownText = (el) => [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
const scrolls = (value) => value === 'auto' || value === 'scroll';
const cuts = (value) => value === 'hidden' || value === 'clip';
const ellipsised = (el) => style(el).textOverflow === 'ellipsis';

// Layers that float over the panes: they are measured as themselves, not as part of a pane.
const FLOATING = 'dialog, [role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"], [role="tooltip"], .editor-tip, [data-floating]';

// The version rail is a column of its own beside the note: a long list of versions scrolls there.
const panes = [...document.querySelectorAll('aside.panel, main.editor-area, aside.version-rail')].filter(shown);
const sidebar = document.querySelector('aside.panel');

// Every element on screen that a person reads or presses.
const leaves = [...document.body.querySelectorAll('*')].filter((el) => {
  if (el.closest('svg') && el.tagName.toLowerCase() !== 'svg') return false;
  if (!shown(el) || opacity(el) < 0.05) return false;
  const tag = el.tagName.toLowerCase();
  return ownText(el) || ['button', 'input', 'select', 'textarea', 'img', 'svg', 'a'].includes(tag);
});

for (const el of leaves) {
  const r = el.getBoundingClientRect();
  // The part of the box its ancestors let through, and whether one of them cuts it.
  let left = r.left, top = r.top, right = r.right, bottom = r.bottom;
  let cutBy = null;
  for (let at = el.parentElement; at && at !== document.documentElement; at = at.parentElement) {
    const s = style(at);
    const a = at.getBoundingClientRect();
    const axes = [[s.overflowX, 'x'], [s.overflowY, 'y']];
    for (const [value, axis] of axes) {
      if (value === 'visible') continue;
      const lo = axis === 'x' ? left : top;
      const hi = axis === 'x' ? right : bottom;
      const min = axis === 'x' ? a.left : a.top;
      const max = axis === 'x' ? a.right : a.bottom;
      if (cuts(value) && !cutBy && !ellipsised(at) && (lo < min - SLACK || hi > max + SLACK) && hi > min && lo < max) {
        cutBy = at;
      }
      if (axis === 'x') { left = Math.max(left, min); right = Math.min(right, max); }
      else { top = Math.max(top, min); bottom = Math.min(bottom, max); }
    }
    // A fixed box (a menu, a dialog) clips what scrolls inside it; what lies under it does not.
    if (s.position === 'fixed') break;
  }
  if (right - left <= 1 || bottom - top <= 1) continue;
  if (left < -SLACK || top < -SLACK || right > W + SLACK || bottom > H + SLACK) {
    found.outside.push(name(el) + ' at ' + [left, top, right, bottom].map(Math.round).join(','));
  }
  if (cutBy) found.clipped.push(name(el) + ' cut by ' + name(cutBy));
}

if (sidebar && shown(sidebar)) {
  for (const el of [sidebar, ...sidebar.querySelectorAll('*')]) {
    if (!shown(el) || el.closest(FLOATING)) continue;
    const s = style(el);
    if (scrolls(s.overflowX) && el.scrollWidth > el.clientWidth + SLACK) {
      found.sidewaysSidebar.push(name(el) + ' ' + el.scrollWidth + ' > ' + el.clientWidth);
    }
  }
}

const root = document.scrollingElement;
if (root.scrollHeight > H + SLACK) found.scrollBars.push('the page itself scrolls: ' + root.scrollHeight + ' > ' + H);
if (root.scrollWidth > W + SLACK) found.scrollBars.push('the page scrolls sideways: ' + root.scrollWidth + ' > ' + W);
for (const pane of panes) {
  const height = pane.getBoundingClientRect().height;
  const bars = [pane, ...pane.querySelectorAll('*')].filter((el) => {
    if (!shown(el) || el.closest(FLOATING)) return false;
    const rail = el.closest('aside.version-rail');
    if (rail && rail !== pane) return false;
    const s = style(el);
    return scrolls(s.overflowY) && el.scrollHeight > el.clientHeight + SLACK && el.clientHeight > height / 3;
  });
  if (bars.length > 1) found.scrollBars.push(name(pane) + ' has ' + bars.length + ' vertical scroll bars: ' + bars.map(name).join(', '));
}

for (const el of document.querySelectorAll('[role="menu"], [role="listbox"], [role="tooltip"], [data-floating]')) {
  if (!shown(el) || !(style(el).position === 'fixed' || style(el).position === 'absolute')) continue;
  const r = el.getBoundingClientRect();
  if (r.left < -SLACK || r.top < -SLACK || r.right > W + SLACK || r.bottom > H + SLACK) {
    found.popovers.push(name(el) + ' at ' + [r.left, r.top, r.right, r.bottom].map(Math.round).join(','));
  }
}

const modal = [...document.querySelectorAll('dialog[open], [role="dialog"][aria-modal="true"]')].some(shown);
if (modal) {
  for (const tip of document.querySelectorAll('.editor-tip, [role="tooltip"]')) {
    if (!shown(tip)) continue;
    const r = tip.getBoundingClientRect();
    const x = Math.min(W - 1, Math.max(0, r.left + r.width / 2));
    const y = Math.min(H - 1, Math.max(0, r.top + r.height / 2));
    if (tip.contains(document.elementFromPoint(x, y))) found.tipsOverDialogs.push(name(tip));
  }
}

// Contrast, WCAG's way: relative luminance of the text against the colours behind it.
const parse = (value) => {
  let m = /^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/.exec(value);
  if (m) return [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])];
  m = /^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.]+))?\)$/.exec(value);
  if (m) return [m[1] * 255, m[2] * 255, m[3] * 255, m[4] === undefined ? 1 : Number(m[4])];
  return null;
};
const over = (top, below) => {
  const a = top[3];
  return [0, 1, 2].map((i) => top[i] * a + below[i] * (1 - a)).concat(1);
};
const luminance = (c) => {
  const [r, g, b] = c.slice(0, 3).map((v) => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const ratio = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};
// The colour behind an element: its own and its ancestors' backgrounds, laid over each other.
const behind = (el) => {
  const layers = [];
  for (let at = el; at && at.nodeType === 1; at = at.parentElement) {
    const s = style(at);
    if (s.backgroundImage !== 'none' && !s.backgroundImage.startsWith('url(')) return null;
    const c = parse(s.backgroundColor);
    if (c && c[3] > 0) {
      layers.push(c);
      if (c[3] >= 1) break;
    }
  }
  let colour = [255, 255, 255, 1];
  for (const layer of layers.reverse()) colour = over(layer, colour);
  return colour;
};
const exempt = (el) =>
  el.closest('button:disabled, [aria-disabled="true"], input:disabled, select:disabled, [class*="hljs-"], .mermaid, .katex, [data-contrast-exempt]');

for (const el of leaves) {
  if (!ownText(el) || exempt(el)) continue;
  const fg = parse(style(el).color);
  const bg = behind(el);
  if (!fg || !bg) continue;
  const text = over([fg[0], fg[1], fg[2], fg[3] * opacity(el)], bg);
  const value = ratio(text, bg);
  if (value < 4.5) {
    found.contrast.push(name(el) + ' ' + value.toFixed(2) + ':1 (' + style(el).color + ' on ' + 'rgb(' + bg.slice(0, 3).map(Math.round).join(', ') + '))');
  }
}

return found;
`;

export const RULES = {
  outside: 'outside the window',
  clipped: 'cut by the box it sits in',
  sidewaysSidebar: 'sideways scrolling in the sidebar',
  scrollBars: 'more than one vertical scroll bar in a pane',
  popovers: 'a popover outside the window',
  tipsOverDialogs: 'a tip above a dialog',
  contrast: 'text below 4.5:1 against its background'
};

/** Measures the screen as it stands; answers each rule's findings. */
export function measureScreen(app) {
  return app.execute(MEASURE);
}

/** The findings of every rule in one readable list, empty when the screen passes. */
export function describeFindings(findings, { allow = {} } = {}) {
  const lines = [];
  for (const [rule, title] of Object.entries(RULES)) {
    const kept = (findings[rule] ?? []).filter((line) => !(allow[rule] ?? []).some((pattern) => pattern.test(line)));
    if (kept.length > 0) lines.push(`${title}:\n  ${kept.slice(0, 12).join('\n  ')}${kept.length > 12 ? `\n  … ${kept.length - 12} more` : ''}`);
  }
  return lines;
}

const setTheme = (app, theme) =>
  app.execute('document.documentElement.classList.toggle("dark", arguments[0]); return true;', [theme === 'dark']);

/**
 * Shows the current screen at every size in both themes: measures it, saves its picture, and
 * answers what failed. `check` may add a screen's own measurements; `prepare` brings back what
 * a resize takes away (a resize moves the window's focus, which closes a field's suggestions).
 */
export async function tour(app, name, { check, allow, prepare } = {}) {
  fs.mkdirSync(tourShots, { recursive: true });
  const problems = [];
  for (const [width, height] of SIZES) {
    await resizeWindow(app.session, width, height);
    for (const theme of THEMES) {
      await setTheme(app, theme);
      await prepare?.(app);
      // Layout that follows a resize (observers, the header's height) settles over a few frames.
      await painted(app);
      await new Promise((r) => setTimeout(r, 150));
      await painted(app);
      const findings = await measureScreen(app);
      const own = check ? await check(app, { width, height, theme }) : [];
      const lines = [...describeFindings(findings, { allow }), ...own];
      if (lines.length > 0) problems.push(`${name} at ${width}x${height}, ${theme}:\n${lines.join('\n')}`);
      fs.writeFileSync(path.join(tourShots, `${name}-${width}x${height}-${theme}.png`), await app.session.screenshot());
    }
  }
  await setTheme(app, 'light');
  return problems;
}

export const click = (app, selector) =>
  waitFor(
    () => app.execute(`const el = document.querySelector(arguments[0]); el?.click(); return !!el;`, [selector]),
    { timeoutMs: 20000, what: selector }
  );

export const clickText = (app, selector, text) =>
  waitFor(
    () =>
      app.execute(
        `const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1] && !e.disabled);
         el?.click(); return !!el;`,
        [selector, text]
      ),
    { timeoutMs: 20000, what: `${selector} "${text}"` }
  );

export const until = (app, script, what, timeoutMs = 20000, args = []) =>
  waitFor(() => app.execute(script, args), { timeoutMs, what });


/** Opens a file from the tree, expanding the folders on its way (`within`: their names). */
export const openFromTree = (app, fileName, within = []) =>
  until(
    app,
    `const [name, within] = arguments;
     const row = document.querySelector('[role=tree] [aria-label=' + JSON.stringify('Open ' + name) + ']');
     if (row) { row.click(); return true; }
     for (const folder of document.querySelectorAll('[role=tree] [aria-expanded="false"]')) {
       const label = folder.getAttribute('aria-label').replace(/^Expand /, '');
       if (within.length === 0 || within.includes(label)) { folder.click(); break; }
     }
     return false;`,
    `the row of ${fileName}`,
    30000,
    [fileName, within]
  );
