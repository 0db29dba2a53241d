// Editing a note from the real page: the editing mode, and typing at a place in its text.
import { waitFor } from './tevra.mjs';

const SHOWN_EDITOR = '.tipex-editor-section:not([hidden]) .ProseMirror[contenteditable="true"]';

const editing = (app) => app.execute('return !!document.querySelector(arguments[0]);', [SHOWN_EDITOR]);

export async function switchToEditing(app) {
  await app.execute(`document.querySelector('[data-edit-mode-toggle]').click();`);
  await waitFor(() => editing(app), { what: 'the editor' });
}

/**
 * Puts the caret after `text` and types `typed` as keys. The caret is set through the editor (a
 * selection dispatched by the page's automation hook), not through the page's selection, which
 * the editor would read only after the first keys had landed at its previous caret.
 */
export async function typeAfter(app, text, typed) {
  const placed = await app.executeAsync(
    `const [text, done] = arguments;
     window.__tevraAutomation.placeCaretAfter(text).then(done, (error) => done({ error: String(error) }));`,
    [text]
  );
  if (typeof placed !== 'number') throw new Error(`no caret after ${JSON.stringify(text)}: ${JSON.stringify(placed)}`);
  const element = await app.session.findElement(SHOWN_EDITOR);
  await app.session.sendKeys(element, typed);
}
