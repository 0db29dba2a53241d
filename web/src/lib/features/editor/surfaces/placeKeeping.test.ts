import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from '@tiptap/core';
import { headlessEditor } from '../document/testing';
import { anchorOf } from '../reading/blockAnchors';
import type { ClickedPlace } from '../reading/editAffordance';
import { PlaceKeeper, keyboardTaken } from './placeKeeping';

const NOTE = '<h1>Title</h1><p>Alpha beta gamma.</p><p>Alpha beta gamma.</p>';

let editor: Editor | null = null;
afterEach(() => {
	editor?.destroy();
	editor = null;
	document.body.innerHTML = '';
});

/** A click at a character of the reading view's nth paragraph, as the reading view reports it. */
function clickInParagraph(n: number, offset: number): ClickedPlace {
	const reading = document.createElement('div');
	reading.innerHTML = NOTE;
	return { anchor: anchorOf(reading.querySelectorAll('p')[n]!, reading), offset };
}

describe('the caret put where "Edit" was clicked', () => {
	it('lands on the clicked character of the same block, once', () => {
		editor = headlessEditor(NOTE);
		const keeper = new PlaceKeeper(
			() => null,
			() => {}
		);
		keeper.clicked = clickInParagraph(1, 6);
		expect(keeper.enterEditor(editor)).toBe(true);
		const $from = editor.state.selection.$from;
		// The second of two paragraphs alike, after "Alpha ".
		expect([$from.index(0), $from.parentOffset]).toEqual([2, 6]);
		expect(keeper.enterEditor(editor)).toBe(false);
	});

	it('hands a click in the front matter to the front matter', () => {
		editor = headlessEditor(NOTE);
		const focusFrontmatter = vi.fn();
		const keeper = new PlaceKeeper(() => null, focusFrontmatter);
		const before = editor.state.selection.from;
		keeper.clicked = { frontmatterOffset: 12 };
		expect(keeper.enterEditor(editor)).toBe(true);
		expect(focusFrontmatter).toHaveBeenCalledWith(12);
		expect(editor.state.selection.from).toBe(before);
	});

	it('answers false when there is no place or its block is gone', () => {
		editor = headlessEditor('<h1>Title</h1>');
		const keeper = new PlaceKeeper(
			() => null,
			() => {}
		);
		expect(keeper.enterEditor(editor)).toBe(false);
		keeper.clicked = clickInParagraph(0, 3);
		expect(keeper.enterEditor(editor)).toBe(false);
	});
});

describe('whether the keyboard went somewhere before the new editor takes it', () => {
	it.each([
		['nothing has it', null, false],
		['the editor has it', 'inside', true],
		['a text field outside has it', 'input', true],
		['a button outside has it', 'button', false]
	] as const)('%s', (_case, where, taken) => {
		const host = document.createElement('div');
		const targets = {
			inside: host.appendChild(document.createElement('div')),
			input: document.createElement('input'),
			button: document.createElement('button')
		};
		targets.inside.tabIndex = 0;
		document.body.append(host, targets.input, targets.button);
		if (where) targets[where].focus();
		expect(keyboardTaken(host)).toBe(taken);
	});
});
