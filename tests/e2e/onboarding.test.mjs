// The welcome dialog on the real program: a fresh profile opens it by itself, its folder step
// adds the picked folder and counts its notes, Done leaves a note open (never a newer data file
// beside the notes), and once closed it stays closed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { screenshotThemes } from './lib/screens.mjs';
import { Profile, Tevra, waitFor } from './lib/tevra.mjs';

const text = (app, selector) =>
  app.execute(`return document.querySelector(${JSON.stringify(selector)})?.textContent.trim() ?? null;`);

async function clickButton(app, label) {
  const clicked = await app.execute(
    `const button = [...document.querySelectorAll('.onboarding button')].find(
       (candidate) => candidate.textContent.trim() === arguments[0] && !candidate.disabled
     );
     button?.click();
     return !!button;`,
    [label]
  );
  assert.ok(clicked, `no enabled button "${label}"`);
}

describe('the welcome dialog', () => {
  const profile = new Profile();
  const notes = path.join(profile.root, 'notes');
  fs.mkdirSync(notes, { recursive: true });
  for (let i = 1; i <= 12; i++) fs.writeFileSync(path.join(notes, `note-${i}.md`), `# Note ${i}\n`);
  // The data files are the newest: a folder just added must still open a note.
  const later = new Date(Date.now() + 60000);
  for (const name of ['a.yaml', 'b.yaml', 'c.yaml']) {
    fs.writeFileSync(path.join(notes, name), 'x: 1\n');
    fs.utimesSync(path.join(notes, name), later, later);
  }
  const env = { TEVRA_DIALOG_PRESET: JSON.stringify({ open: notes, save: null, message: true }) };
  after(() => profile.remove());

  test('opens on a fresh profile, counts the picked folder\'s notes, ends on a note, and stays closed', async () => {
    const app = await Tevra.launch(profile, [], { env, onboarding: true });
    try {
      await waitFor(() => text(app, '#onboarding-heading'), { what: 'the welcome dialog' });
      assert.equal(await text(app, '#onboarding-heading'), 'Welcome to Tevra');
      assert.equal(await text(app, '.onboarding .counter'), 'Step 1 of 3');
      await screenshotThemes(app, 'onboarding-welcome');
      await clickButton(app, 'Continue');
      assert.equal(await text(app, '#onboarding-heading'), 'Your notes folder');
      await clickButton(app, 'Choose folder…');
      const found = await waitFor(
        async () => {
          const status = await text(app, '.onboarding .status');
          return status && status !== 'Opening the folder…' ? status : null;
        },
        { timeoutMs: 20000, what: 'the folder count' }
      );
      assert.equal(found, '12 Markdown files found');
      assert.equal(await text(app, '.onboarding .chip'), 'notes');
      await screenshotThemes(app, 'onboarding-folder');
      await clickButton(app, 'Continue');
      assert.equal(await text(app, '.onboarding .counter'), 'Step 3 of 3');
      await clickButton(app, 'Done');
      assert.equal(await text(app, '#onboarding-heading'), null);
      const opened = await waitFor(
        () => app.execute(`return location.pathname.startsWith('/edit/') ? document.title : null;`),
        { timeoutMs: 20000, what: 'the note the folder opens' }
      );
      assert.match(opened, /note-\d+\.md/);
      await screenshotThemes(app, 'onboarding-done');
    } finally {
      await app.dispose();
    }
    const again = await Tevra.launch(profile, [], { env, onboarding: true });
    try {
      await new Promise((resolve) => setTimeout(resolve, 1500));
      assert.equal(await text(again, '#onboarding-heading'), null);
    } finally {
      await again.dispose();
    }
  });
});
