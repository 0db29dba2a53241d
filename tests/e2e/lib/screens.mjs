// Screenshots of the program's window (in the light theme and again in the dark one, or as the
// window is), kept in tests/e2e/artifacts for a person to look at.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { decodePng, distinctColours } from './png.mjs';
import { repoRoot, waitFor } from './tevra.mjs';

export const artifacts = path.join(repoRoot, 'tests', 'e2e', 'artifacts');

/**
 * Waits until the page has drawn what it shows now. A script sees a dialog as soon as it is in
 * the document, but under load the program may draw it seconds later; until then the screen and
 * the native scrolling still behave as before it opened, and a user could not have seen it.
 */
export async function painted(app) {
  await app.executeAsync('requestAnimationFrame(() => requestAnimationFrame(arguments[0]));');
}

/** Saves a screenshot once the page has drawn two more frames; a one-colour picture fails. */
export async function screenshot(app, name) {
  fs.mkdirSync(artifacts, { recursive: true });
  await painted(app);
  const png = await app.session.screenshot();
  fs.writeFileSync(path.join(artifacts, `${name}.png`), png);
  assert.ok(distinctColours(decodePng(png)) > 2, `the screenshot ${name} holds a single colour`);
}

export async function screenshotThemes(app, name) {
  for (const theme of ['light', 'dark']) {
    await app.execute('document.documentElement.classList.toggle("dark", arguments[0]);', [theme === 'dark']);
    await screenshot(app, `${name}-${theme}`);
  }
  await app.execute('document.documentElement.classList.remove("dark");');
}

/** Resizes the program's window through the driver and waits until the page has taken the width. */
export async function resizeWindow(session, width, height) {
  await session.call('POST', '/window/rect', { width, height });
  await waitFor(() => session.execute('return window.innerWidth === arguments[0];', [width]), {
    what: `the page ${width} px wide`
  });
}
