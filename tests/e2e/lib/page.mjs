// Page helpers shared by the end-to-end files: finding an element that a script picks out so
// that WebDriver can act on it, waiting on a reader of the page's state, and keeping toasts.
import { waitFor } from './tevra.mjs';

// The screenshots moved to screens.mjs; this name stays for the files that use it.
export { artifacts, painted, screenshotThemes as screenshotBothThemes } from './screens.mjs';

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

/**
 * Waits until `check` accepts what `read(app)` answers and returns that answer. On a time-out the
 * error carries the last answer (through `shown`, which may shorten it): what the page showed
 * instead says more than the wait's name.
 */
export async function untilState(app, read, what, check, options = {}) {
  const { timeoutMs = 30000, shown = (state) => state } = options;
  let last = null;
  try {
    return await waitFor(
      async () => {
        last = await read(app);
        return check(last) ? last : null;
      },
      { timeoutMs, what }
    );
  } catch (error) {
    throw new Error(`${error.message}; the page showed ${JSON.stringify(last === null ? null : shown(last))}`);
  }
}

// Keeps every toast the page shows from now on: a toast lasts five seconds, which a poll on a
// busy machine can miss.
export async function recordToasts(app) {
  await app.execute(
    'window.__e2eToasts = []; window.__tevraAutomation.toastStore.subscribe((v) => { for (const t of v.toasts) if (!window.__e2eToasts.some((s) => s.id === t.id)) window.__e2eToasts.push({ id: t.id, message: t.message }); });'
  );
}

// The messages of the toasts recorded since `recordToasts`, in the order they appeared.
export const recordedToasts = (app) => app.execute('return window.__e2eToasts.map((t) => t.message);');

/**
 * Finds the element `selector` picks once it has stood still for a few frames. Right after a
 * switch of views the page keeps the block the reader saw in place while the new view lays
 * itself out, and a click aimed at a button's old place lands beside it.
 */
export async function settledElement(app, selector, what = selector) {
  await waitFor(
    () =>
      app.executeAsync(
        `const [selector, done] = arguments;
         const place = () => {
           const el = document.querySelector(selector);
           const r = el && el.getBoundingClientRect();
           return r ? r.x + ',' + r.y + ',' + r.width + ',' + r.height : null;
         };
         const first = place();
         let frames = 0;
         const next = () => {
           if (first === null || place() !== first) return done(false);
           if (++frames === 10) return done(true);
           requestAnimationFrame(next);
         };
         requestAnimationFrame(next);`,
        [selector]
      ),
    { what: `${what} to stand still` }
  );
  return app.session.findElement(selector);
}


/** A script answering the first element of `selector` whose trimmed text is the script's first argument. */
export const byText = (selector) =>
  `return [...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => e.textContent.trim() === arguments[0]) ?? null;`;
