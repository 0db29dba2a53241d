import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import {
	cloneEditorContext,
	editorHtmlToMarkdown,
	markdownToEditorHtml,
	type EditorContext
} from '$lib/core/markdown/roundtrip';
import { incrementalSerializer } from './incrementalSerializer';
import { holdsMarker } from './markers';
import { roundTripSchema } from './schema';
import { headlessEditor, selectCellCheckbox } from './testing';

const notesDir = join(import.meta.dirname, '../../../../../tests/fixtures/notes');
const notes = readdirSync(notesDir).filter((n) => n.endsWith('.md') && !n.includes('.expected.'));

let editor: Editor | null = null;
afterEach(() => {
	editor?.destroy();
	editor = null;
});

function open(text: string): { editor: Editor; context: EditorContext } {
	const { html, context } = markdownToEditorHtml(text);
	editor = headlessEditor(html);
	return { editor, context };
}

function wholeRoad(e: Editor, context: EditorContext): string {
	return editorHtmlToMarkdown(e.getHTML(), context, roundTripSchema(e.schema));
}

/** A small deterministic generator, so a failing run can be repeated. */
function random(seed: number): () => number {
	let s = seed;
	return () => {
		s = (Math.imul(s, 1103515245) + 12345) >>> 0;
		return s / 2 ** 32;
	};
}

/** Types, deletes or splits at random text positions. */
function randomEdit(e: Editor, next: () => number): void {
	const positions: number[] = [];
	e.state.doc.descendants((node, pos) => {
		if (node.isText) for (let i = 0; i <= node.text!.length; i += 7) positions.push(pos + i);
		return true;
	});
	if (positions.length === 0) return;
	const at = positions[Math.floor(next() * positions.length)]!;
	const kind = next();
	e.view.dispatch(e.state.tr.setSelection(TextSelection.create(e.state.doc, at)));
	if (kind < 0.5) e.commands.insertContent('x y');
	else if (kind < 0.8)
		e.commands.deleteRange({ from: at, to: Math.min(at + 3, e.state.doc.content.size - 1) });
	else e.commands.enter();
}

describe('incremental serializer', { timeout: 60_000 }, () => {
	it.each(notes)('gives the whole-document markdown for %s under random edits', (name) => {
		const { editor: e, context } = open(readFileSync(join(notesDir, name), 'utf8'));
		const serializer = incrementalSerializer();
		const next = random(name.length * 7919);
		for (let round = 0; round < 6; round++) {
			let expected: string | Error;
			try {
				expected = wholeRoad(e, context);
			} catch (error) {
				expected = error as Error;
			}
			if (expected instanceof Error)
				expect(() => serializer.serialize(e, context)).toThrow(expected.constructor as never);
			else expect(serializer.serialize(e, context).markdown).toBe(expected);
			randomEdit(e, next);
		}
	});

	it('re-renders only the typed-in block of a 2,000-paragraph note', () => {
		const text = Array.from({ length: 2000 }, (_, i) => 'Paragraph ' + i + '.').join('\n\n') + '\n';
		const { editor: e, context } = open(text);
		const serializer = incrementalSerializer();
		serializer.serialize(e, context);
		const first = serializer.counts();
		expect(first.serializedBlocks).toBe(2000);
		e.view.dispatch(e.state.tr.insertText('!', e.state.doc.content.size - 1));
		const { markdown } = serializer.serialize(e, context);
		const after = serializer.counts();
		expect(after.serializedBlocks - first.serializedBlocks).toBe(1);
		expect(after.cacheHits - first.cacheHits).toBe(1999);
		expect(markdown.endsWith('Paragraph 1999.!\n')).toBe(true);
		expect(after.fallbacks).toEqual({});
	});

	// A block is marked and converted against its neighbours' tags and attributes only; when
	// an edit changes those, the block is converted again (a list's bullet follows the list
	// before it, a list that interrupted a paragraph follows it without a blank line).
	it.each([
		['a paragraph between lists made a list', 'Para', (e: Editor) => e.commands.toggleBulletList()],
		['a list before a list made a task list', 'b', (e: Editor) => e.commands.toggleTaskList()],
		[
			'a list between lists made a paragraph',
			'b',
			(e: Editor) => e.commands.liftListItem('listItem')
		],
		[
			'a paragraph before a list made a heading',
			'Lead',
			(e: Editor) => e.commands.toggleHeading({ level: 2 })
		]
	])('gives the whole-document markdown after %s and back', (_name, word, edit) => {
		const { editor: e, context } = open('- a\n\nPara\n\n* b\n\n- c\n\nLead\n1. d\n');
		const serializer = incrementalSerializer();
		serializer.serialize(e, context);
		let at = -1;
		e.state.doc.descendants((node, pos) => {
			if (at < 0 && node.isText && node.text === word) at = pos + 1;
			return at < 0;
		});
		e.view.dispatch(e.state.tr.setSelection(TextSelection.create(e.state.doc, at)));
		for (const step of [edit, () => e.commands.undo(), () => e.commands.insertContent('x')]) {
			step(e);
			expect(serializer.serialize(e, context).markdown).toBe(wholeRoad(e, context));
		}
		expect(serializer.counts().fallbacks).toEqual({});
	});

	it.each([
		['a typed placeholder word', 'Keep the word TVDURABLE here.\n', 'helper-token-marker'],
		['an encoded placeholder character', '[link](https://x.org/%E2%81%A3)\n', 'helper-token-marker']
	])('takes the whole-document road for %s, with the same text', (_name, text, reason) => {
		const { editor: e, context } = open(text);
		const serializer = incrementalSerializer();
		expect(serializer.serialize(e, context).markdown).toBe(text);
		expect(serializer.counts().fallbacks).toEqual({ [reason]: 1 });
		expect(serializer.counts().wholeDocuments).toBe(1);
	});

	it('keeps a checkbox table on the incremental road, written from its source', () => {
		const text = 'Intro.\n\n| a  | b |\n|:---|---|\n| [x] | y |\n\nEnd.\n';
		const { editor: e, context } = open(text);
		const serializer = incrementalSerializer();
		expect(serializer.serialize(e, context).markdown).toBe(text);
		selectCellCheckbox(e);
		e.commands.keyboardShortcut('Space');
		expect(serializer.serialize(e, context).markdown).toBe(text.replace('[x]', '[ ]'));
		// Back to the state it was saved in before: the table met again is written alike.
		e.commands.keyboardShortcut('Space');
		e.commands.insertContentAt(1, 'Re-');
		expect(serializer.serialize(e, context).markdown).toBe('Re-' + text);
		expect(serializer.counts().fallbacks).toEqual({});
		expect(serializer.counts().wholeDocuments).toBe(0);
	});

	it('keeps a note with a space-only code span on the incremental road', () => {
		const text = 'a `   ` b\n\nNext.\n';
		const { editor: e, context } = open(text);
		const serializer = incrementalSerializer();
		expect(serializer.serialize(e, context).markdown).toBe(text);
		expect(serializer.counts().fallbacks).toEqual({});
	});

	it('keeps the trailing blanks of a block that others follow, as the whole road does', () => {
		const emptyTask =
			'<li class="task-list-item" data-checked="false" data-type="taskItem">' +
			'<label><input type="checkbox"><span></span></label><div><p></p></div></li>';
		for (const html of [
			`<ul data-type="taskList">${emptyTask}</ul><p>t</p>`,
			`<ul data-type="taskList"><li><p>a</p></li>${emptyTask}</ul><h2>t</h2>`,
			`<p>t</p><ul data-type="taskList">${emptyTask}</ul>`
		]) {
			const { context } = markdownToEditorHtml('t\n');
			editor?.destroy();
			editor = headlessEditor(html);
			const serializer = incrementalSerializer();
			expect(serializer.serialize(editor, context).markdown).toBe(wholeRoad(editor, context));
			expect(serializer.counts().fallbacks).toEqual({});
		}
	});

	it('keeps the gaps of the copies of a section left when one copy is typed in', () => {
		// The copies sit in one list item: the unedited copies are not blocks of their own to
		// keep, so only the recorded gaps give them back their paragraph-to-list gap.
		const copy = '  Lead in:\n  - item';
		const text = '- a\n\n' + [copy, copy, copy].join('\n\n  Between.\n\n') + '\n';
		const { editor: e, context } = open(text);
		const serializer = incrementalSerializer();
		expect(serializer.serialize(e, context).markdown).toBe(text);
		let at = -1;
		e.state.doc.descendants((node, pos) => {
			if (node.isText && node.text === 'Lead in:') at = pos + 'Lead in'.length;
			return true;
		});
		e.view.dispatch(e.state.tr.insertText(' here', at));
		const expected = text.replace(/Lead in:\n {2}- item\n$/, 'Lead in here:\n\n  - item\n');
		expect(serializer.serialize(e, context).markdown).toBe(expected);
		expect(wholeRoad(e, context)).toBe(expected);
		expect(serializer.counts().fallbacks).toEqual({});
	});

	it('never falls back for the schema of a normal editor', () => {
		const { editor: e, context } = open(readFileSync(join(notesDir, 'team-handbook.md'), 'utf8'));
		const serializer = incrementalSerializer();
		serializer.serialize(e, context);
		e.commands.insertContent('more');
		serializer.serialize(e, context);
		expect(serializer.counts().fallbacks.schema).toBeUndefined();
	});

	// The user edits one word; the rest of the block stays as the author laid it out.
	it.each([
		[
			'a word of a wrapped paragraph',
			'Intro.\n\nThe quick brown fox\njumps over the lazy\ndog and runs away.\n\nEnd.\n',
			'lazy',
			'sleepy',
			'Intro.\n\nThe quick brown fox\njumps over the sleepy\ndog and runs away.\n\nEnd.\n'
		],
		[
			'the first word of a wrapped line',
			'The quick brown fox\n  jumps over the lazy\ndog.\n',
			'jumps',
			'leaps',
			'The quick brown fox\n  leaps over the lazy\ndog.\n'
		],
		[
			'a word of a wrapped paragraph with emphasis',
			'One *two*\nthree four\n',
			'four',
			'five',
			'One *two*\nthree five\n'
		],
		// A typed word joins the line before it; broken where it was, a line that would open a
		// list stays joined.
		['a typed word', 'Intro\nwords here\n', 'words', '- words', 'Intro -\nwords here\n'],
		[
			'a word that would open a block on its line',
			'Intro\nwords here\n',
			'words',
			'- wards',
			'Intro - wards here\n'
		],
		[
			'an item of a list nested with tabs',
			'- a\n\t- b\n\t\t- c\n- d\n\nEnd.\n',
			'c',
			'see',
			'- a\n\t- b\n\t\t- see\n- d\n\nEnd.\n'
		],
		[
			'an item of an ordered list nested with tabs',
			'1. a\n\t1. b\n2. d\n',
			'd',
			'dee',
			'1. a\n\t1. b\n2. dee\n'
		],
		[
			'a wrapped list item',
			'- The quick brown fox\n  jumps over the lazy dog.\n- Second item.\n\nEnd.\n',
			'lazy',
			'sleepy',
			'- The quick brown fox\n  jumps over the sleepy dog.\n- Second item.\n\nEnd.\n'
		],
		[
			'a wrapped item of an ordered list',
			'1. first line\n   second line\n2. next\n',
			'second',
			'other',
			'1. first line\n   other line\n2. next\n'
		],
		[
			'a wrapped task item',
			'- [ ] buy milk\n  and bread\n- [x] done\n',
			'bread',
			'eggs',
			'- [ ] buy milk\n  and eggs\n- [x] done\n'
		],
		[
			'a wrapped item of a nested list',
			'- a\n  - The quick brown\n    fox jumps.\n- b\n',
			'fox',
			'cat',
			'- a\n  - The quick brown\n    cat jumps.\n- b\n'
		],
		[
			'a wrapped item of a loose list',
			'- one\n  two\n\n- three\n  four\n',
			'four',
			'five',
			'- one\n  two\n\n- three\n  five\n'
		],
		[
			'a wrapped block quote',
			'> The quick brown fox\n> jumps over the lazy dog.\n\nEnd.\n',
			'lazy',
			'sleepy',
			'> The quick brown fox\n> jumps over the sleepy dog.\n\nEnd.\n'
		],
		// A line the author left without its mark gets one: the quote reads the same.
		[
			'a block quote with a lazy line',
			'> The quick brown fox\njumps over the lazy dog.\n',
			'lazy',
			'sleepy',
			'> The quick brown fox\n> jumps over the sleepy dog.\n'
		],
		[
			'the second paragraph of a block quote',
			'> One.\n>\n> The quick brown\n> fox jumps.\n',
			'fox',
			'cat',
			'> One.\n>\n> The quick brown\n> cat jumps.\n'
		]
	])("keeps the author's layout of %s", (_name, text, word, typed, expected) => {
		const { editor: e, context } = open(text);
		const serializer = incrementalSerializer();
		expect(serializer.serialize(e, context).markdown).toBe(text);
		let at = -1;
		e.state.doc.descendants((node, pos) => {
			const found = node.isText ? node.text!.search(new RegExp('\\b' + word + '\\b')) : -1;
			if (at < 0 && found >= 0) at = pos + found;
			return at < 0;
		});
		e.view.dispatch(e.state.tr.insertText(typed, at, at + word.length));
		expect(serializer.serialize(e, context).markdown).toBe(expected);
		expect(wholeRoad(e, context)).toBe(expected);
		expect(serializer.counts().fallbacks).toEqual({});
	});

	it('empties its cache when the front matter changes', () => {
		const { editor: e, context } = open('---\ntitle: a\n---\n\nOne.\n\nTwo.\n');
		const serializer = incrementalSerializer();
		serializer.serialize(e, context);
		const changed = cloneEditorContext(context);
		changed.frontmatter = '---\ntitle: b\n---\n';
		const { markdown } = serializer.serialize(e, changed);
		expect(markdown).toBe('---\ntitle: b\n---\n\nOne.\n\nTwo.\n');
		expect(serializer.counts().resets).toBe(1);
		expect(serializer.counts().serializedBlocks).toBe(4);
	});
});

describe('placeholder detection', () => {
	it.each([
		['plain text', false],
		['a TVDURABLE word', true],
		['zero\u200Bwidth', true],
		['escaped \\u2063 character', true],
		['percent %EE%80%80 run', true],
		['entity &#x200B; reference', true],
		['double-encoded %26%23x2063%3B', true],
		['broken percent %E2%81 run', false]
	])('%s -> %s', (text, expected) => {
		expect(holdsMarker(text)).toBe(expected);
	});
});
