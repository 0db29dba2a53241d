// The tour's second half: the screens of the shell around the notes, at three window sizes, light
// and dark. The tab strip with open notes and the update pill, the Send Feedback form over a note
// whose first tip shows, with its discard question, the welcome dialog with the sign-in dialog
// over it, and the page for an unknown address. Measured by lib/layout.mjs; pictures in tests/e2e/artifacts/tour.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { clickText, openFromTree, tour, until } from './lib/layout.mjs';
import { walkMenu } from './lib/menus.mjs';
import { minisignKeys, releaseServer } from './lib/releases.mjs';
import { PresetProfile, Tevra } from './lib/tevra.mjs';

const ESCAPE = '\uE00C';

describe('screen tour of the shell', () => {
  const profile = new PresetProfile();
  const notes = path.join(profile.root, 'home', 'notes');
  let app;
  let release;

  before(async () => {
    fs.mkdirSync(notes, { recursive: true });
    for (const name of ['plan', 'a note with a long name for its tab', 'budget'])
      fs.writeFileSync(path.join(notes, `${name}.md`), `# ${name}\n\nText.\n`);
    profile.open = notes;
    const keys = minisignKeys();
    const pkg = Buffer.from('#!/bin/sh\nexit 0\n');
    release = await releaseServer(pkg, keys.sign(pkg));
    app = await Tevra.launch(profile, [], {
      env: { TEVRA_UPDATER_ENDPOINT: release.endpoint, TEVRA_UPDATER_PUBKEY: keys.publicKey }
    });
    await clickText(app, 'button', 'Open folder');
  });

  after(async () => {
    await app?.dispose();
    release?.server.close();
    profile.remove();
  });

  test('the tab strip with three notes and the update pill beside its "+"', async () => {
    for (const name of ['plan', 'a note with a long name for its tab', 'budget']) {
      await openFromTree(app, `${name}.md`);
      await until(app, 'return document.title.includes(arguments[0]);', `${name} open`, 20000, [name]);
      // The next note opens in a tab of its own.
      await app.execute(`document.querySelector('[aria-label="New tab"]')?.click(); return true;`);
    }
    await until(app, `return document.querySelectorAll('[role=tablist][aria-label="Open documents"] [role=tab]').length >= 3;`, 'three tabs');
    await until(app, 'return !!document.querySelector(".update-pill");', 'the update pill', 30000);
    const problems = await tour(app, 'tabs-and-update', {
      check: async (app) => {
        const overlap = await app.execute(`
          const pillElement = document.querySelector('.update-pill');
          const pill = pillElement?.getBoundingClientRect();
          // The strip's own controls after its tabs; the box that holds the pill is not one.
          const controls = [...document.querySelectorAll('[role=tablist][aria-label="Open documents"] ~ *, [aria-label="New tab"], [aria-label="Scroll tabs right"]')]
            .filter((el) => !el.contains(pillElement))
            .map((el) => [el.getAttribute('aria-label') ?? el.className, el.getBoundingClientRect()]);
          if (!pill) return [];
          return controls.filter(([, r]) => r.width > 0 && r.left < pill.right && pill.left < r.right && r.top < pill.bottom && pill.top < r.bottom).map(([n]) => n);`);
        return overlap.length > 0 ? [`the update pill covers ${overlap.join(', ')}`] : [];
      }
    });
    assert.deepEqual(problems, []);
  });

  test('Send Feedback over a note with its first tip, and the discard question', async () => {
    await app.execute(`localStorage.setItem('desktop-editor-hints-shown', '[2,3,4]'); return true;`);
    await openFromTree(app, 'plan.md');
    await until(app, `return !!document.querySelector('.editor-tip:not(.unplaced)');`, 'the first tip', 30000);
    await walkMenu(app, ['Help', 'Send Feedback…'], { choose: true });
    await until(app, `return !!document.getElementById('feedback-heading');`, 'the feedback form', 15000);
    const problems = await tour(app, 'feedback');
    await app.session.sendKeys(await app.session.findElement('#feedback-message'), 'The tour goes on.');
    await clickText(app, '.feedback footer button', 'Cancel');
    await until(app, `return !!document.querySelector('dialog.confirm-dialog[open] h2');`, 'the discard question');
    problems.push(...(await tour(app, 'feedback-discard')));
    await clickText(app, 'dialog.confirm-dialog[open] button', 'Discard');
    await until(app, `return !document.getElementById('feedback-heading');`, 'the form to close');
    assert.deepEqual(problems, []);
  });

  test('the welcome dialog, and the sign-in dialog over it', async () => {
    await walkMenu(app, ['Help', 'Welcome to Tevra'], { choose: true });
    await until(app, `return !!document.querySelector('.onboarding');`, 'the welcome dialog', 20000);
    const problems = await tour(app, 'onboarding');
    for (let step = 0; step < 2; step++) await clickText(app, '.onboarding footer button', 'Continue');
    await clickText(app, '.onboarding button', 'Sign in');
    await until(app, `return document.getElementById('auth-modal-heading')?.textContent === 'Welcome Back';`, 'the sign-in dialog');
    problems.push(...(await tour(app, 'sign-in')));
    await app.session.pressKeys({ key: ESCAPE });
    await until(app, `return !document.getElementById('auth-modal-heading');`, 'the sign-in dialog to close');
    await clickText(app, '.onboarding footer button', 'Skip');
    assert.deepEqual(problems, []);
  });

  test('the page for an unknown address', async () => {
    await app.execute(`location.assign('/no-such-page'); return true;`);
    await until(app, `return document.body.innerText.includes('Page not found');`, 'the 404 page', 20000);
    assert.deepEqual(await tour(app, 'not-found'), []);
  });
});
