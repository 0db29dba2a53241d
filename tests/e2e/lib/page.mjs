// Page helpers shared by the end-to-end files: screenshots in both themes, and finding an
// element that a script picks out so that WebDriver can act on it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { decodePng, distinctColours } from './png.mjs';
import { repoRoot, waitFor } from './tevra.mjs';

export const artifacts = path.join(repoRoot, 'tests', 'e2e', 'artifacts');

// Takes the screen in the light theme and again in the dark one, as `<name>-<theme>.png`.
export async function screenshotBothThemes(app, name) {
  fs.mkdirSync(artifacts, { recursive: true });
  for (const theme of ['light', 'dark']) {
    await app.execute('document.documentElement.classList.toggle("dark", arguments[0]);', [theme === 'dark']);
    await app.executeAsync('requestAnimationFrame(() => requestAnimationFrame(arguments[0]));');
    const png = await app.session.screenshot();
    fs.writeFileSync(path.join(artifacts, `${name}-${theme}.png`), png);
    assert.ok(distinctColours(decodePng(png)) > 2, `the screenshot ${name}-${theme} holds a single colour`);
  }
  await app.execute('document.documentElement.classList.remove("dark");');
}

// Marks the first element a script answers, once there is one, and finds it for WebDriver.
export async function markElement(app, script, what, args = [], timeoutMs = 10000) {
  const tag = `e2e-${Math.random().toString(36).slice(2)}`;
  await waitFor(
    () =>
      app.execute(
        `const el = (() => { ${script} })(); if (!el) return false; el.setAttribute('data-e2e', arguments[arguments.length - 1]); return true;`,
        [...args, tag]
      ),
    { timeoutMs, what }
  );
  return app.session.findElement(`[data-e2e="${tag}"]`);
}
