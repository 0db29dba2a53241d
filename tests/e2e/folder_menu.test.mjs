// A folder's menu in the sidebar on the real program, opened the moment the folder was added
// through the page's own button while a note was open: the editor then moves on to the folder's
// first note, and the menu must stay open with the focus in it. Screenshots in both themes land
// in tests/e2e/artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { markElement } from './lib/page.mjs';
import { screenshotThemes } from './lib/screens.mjs';
import { PresetProfile, Tevra, waitFor } from './lib/tevra.mjs';

const SHIFT = '\uE008';
const F10 = '\uE03A';

const button = (app, text) =>
  markElement(
    app,
    `return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0] && !b.disabled);`,
    `the button "${text}"`,
    [text],
    30000
  );

const noteText = (app) => app.execute(`return document.querySelector('[data-editor-area]')?.innerText ?? '';`);

// Where the menu stands: open or not, and whether the focus is on one of its items.
const menuState = (app) =>
  app.execute(`const menu = document.querySelector('[role=menu]');
    const active = document.activeElement;
    return {
      open: !!menu,
      label: menu?.getAttribute('aria-label') ?? null,
      focused: !!menu && menu.contains(active),
      active: active === document.body ? 'body' : (active?.getAttribute('aria-label') ?? active?.textContent ?? null)
    };`);

// Watches the menu for `ms` and answers the first state in which it was not open and focused.
async function menuLost(app, ms) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    const state = await menuState(app);
    if (!state.open || !state.focused) return state;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return null;
}

describe("a folder's menu opened as the folder is added", () => {
  for (const road of ['right click', 'menu key']) {
    test(`stays open and focused when opened by ${road} while the editor moves to the folder's note`, async () => {
      const profile = new PresetProfile();
      try {
        const home = path.join(profile.root, 'home');
        const loose = path.join(home, 'loose.md');
        fs.writeFileSync(loose, '# Loose\n\nA note of no folder.\n');
        const folder = path.join(home, 'notes');
        fs.mkdirSync(folder);
        fs.writeFileSync(path.join(folder, 'README.md'), '# Read me\n\nThe first note.\n');
        for (let i = 0; i < 20; i++) fs.writeFileSync(path.join(folder, `note-${i}.md`), `# Note ${i}\n`);

        // A first run opens a note of no folder; the second finds it open again.
        profile.open = loose;
        let app = await Tevra.launch(profile);
        try {
          await app.session.clickElement(await button(app, 'Open File…'));
          await waitFor(async () => (await noteText(app)).includes('A note of no folder.'), { what: 'the loose note' });
        } finally {
          await app.dispose();
        }

        profile.open = folder;
        app = await Tevra.launch(profile);
        try {
          await waitFor(async () => (await noteText(app)).includes('A note of no folder.'), { what: 'the loose note again' });
          // What became of the focus and of the menu, for the message of a failure.
          await app.execute(`const seen = (window.__e2eFocus = []);
            const name = (el) => el === document.body ? 'body' : (el.getAttribute?.('aria-label') ?? el.textContent?.trim().slice(0, 30));
            document.addEventListener('focusin', (e) => seen.push('focus ' + name(e.target)), true);
            document.addEventListener('scroll', (e) => seen.push('scroll ' + (e.target === document ? 'document' : e.target.className)), true);
            window.addEventListener('resize', () => seen.push('resize'));
            new MutationObserver((changes) => {
              for (const change of changes) {
                for (const n of change.addedNodes) if (n.nodeType === 1 && n.matches('[role=menu]')) seen.push('menu opened');
                for (const n of change.removedNodes) if (n.nodeType === 1 && n.matches('[role=menu]')) seen.push('menu closed');
              }
            }).observe(document.body, { subtree: true, childList: true });`);
          await app.session.clickElement(await button(app, 'Open folder'));
          // The row is taken the moment it shows and stands still (the scan's status line above
          // it goes a moment later), as a user quick with the mouse would.
          await app.executeAsync(`const done = arguments[0];
            const found = () => {
              const row = document.querySelector('[data-folder-id]');
              if (!row || document.querySelector('[data-scan-status]')) return false;
              row.setAttribute('data-e2e-row', '');
              done(true);
              return true;
            };
            if (!found()) {
              const watch = new MutationObserver(() => found() && watch.disconnect());
              watch.observe(document.body, { subtree: true, childList: true, characterData: true });
            }`);
          if (road === 'right click') {
            await app.session.clickWith(await app.session.findElement('[data-e2e-row] .name'), { button: 2 });
          } else {
            await app.execute('document.querySelector("[data-e2e-row]").focus();');
            await app.session.pressKeys({ key: F10, modifiers: [SHIFT] });
          }
          await waitFor(async () => (await menuState(app)).open, { timeoutMs: 5000, what: 'the menu' });
          const lost = await menuLost(app, 2500);
          const seen = await app.execute('return window.__e2eFocus;');
          assert.equal(lost, null, `the menu did not hold: ${JSON.stringify(lost)} after ${JSON.stringify(seen)}`);
          assert.equal((await menuState(app)).label, 'Actions for notes');
          // The editor did move on meanwhile: the menu held through it.
          await waitFor(async () => (await noteText(app)).includes('The first note.'), { what: "the folder's first note" });
          if (road === 'right click') await screenshotThemes(app, 'folder-menu-just-added');
        } finally {
          await app.dispose();
        }
      } finally {
        profile.remove();
      }
    });
  }
});
