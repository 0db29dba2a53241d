// Editing a note from the real page: the editing mode, and typing at a place in its text.
import { waitFor } from './tevra.mjs';

const editing = (app) =>
  app.execute(
    `return !!document.querySelector('.tipex-editor-section:not([hidden]) .ProseMirror[contenteditable="true"]');`
  );

export async function switchToEditing(app) {
  await app.execute(`document.querySelector('[data-edit-mode-toggle]').click();`);
  await waitFor(() => editing(app), { what: 'the editor' });
}

/** Puts the caret at the end of the paragraph holding `text` and types `typed` as keys. */
export async function typeAfter(app, text, typed) {
  const element = await app.session.findElement('.ProseMirror');
  await app.execute(
    `const [text] = arguments;
     const editor = document.querySelector('.ProseMirror');
     const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
     let node;
     while ((node = walker.nextNode()) && !node.data.includes(text));
     editor.focus();
     const range = document.createRange();
     range.setStart(node, node.data.indexOf(text) + text.length);
     range.collapse(true);
     const selection = getSelection();
     selection.removeAllRanges();
     selection.addRange(range);`,
    [text]
  );
  await app.session.sendKeys(element, typed);
}
