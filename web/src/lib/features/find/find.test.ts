import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { markdownToEditorHtml } from '$lib/core/markdown/roundtrip';
import { headlessEditor } from '$lib/features/editor/document/testing';
import type { Node as PmNode } from '@tiptap/pm/model';
import type { EditorState } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { findCountLabel, findMatchRanges, LEAF_PLACEHOLDER, normaliseFindQuery } from './findQuery';
import { searchHighlightKey, searchHighlightState, searchMatchCount } from './searchHighlight';
import { markReadingMatches } from './readingMatches';

describe('find query', () => {
	it.each([
		['', ''],
		['a', ''],
		['  a  ', ''],
		[' ab ', 'ab'],
		['x'.repeat(10_000), 'x'.repeat(10_000)],
		['x'.repeat(10_001), '']
	])('normalises %j', (query, expected) => {
		expect(normaliseFindQuery(query)).toBe(expected);
	});

	it.each<[string, string, [number, number][]]>([
		[
			'Alpha alpha ALPHA',
			'alpha',
			[
				[0, 5],
				[6, 11],
				[12, 17]
			]
		],
		['two   words', 'two words', [[0, 11]]],
		['two\nwords', 'two words', [[0, 9]]],
		['two\t \n words', 'two   words', [[0, 12]]],
		['two\uFFFC words', 'two words', []],
		['a.b axb', 'a.b', [[0, 3]]],
		['(x) [y] {z}+?', '(x) [y] {z}+?', [[0, 13]]],
		[
			'ÉCOLE école',
			'école',
			[
				[0, 5],
				[6, 11]
			]
		],
		[
			'aaaa',
			'aa',
			[
				[0, 2],
				[2, 4]
			]
		],
		[
			'😀x 😀x',
			'😀x',
			[
				[0, 3],
				[4, 7]
			]
		]
	])('matches in %j the query %j', (text, query, expected) => {
		expect(findMatchRanges(text, query).map((r) => [r.from, r.to])).toEqual(expected);
	});

	it.each([
		['a', 'a', 3, -1, ''],
		['ab', '', 3, -1, ''],
		['ab', 'cd', 3, -1, ''],
		['ab', 'ab', 0, -1, 'No results'],
		['ab', 'ab', 1, -1, '1 match'],
		['ab ', 'ab', 7, -1, '7 matches'],
		['ab', 'ab', 7, 1, '2/7']
	])('labels the count of %j (count for %j, %i, current %i) as %j', (q, cq, n, i, label) => {
		expect(findCountLabel(q, cq, n, i)).toBe(label);
	});
});

describe('search highlights in the editor', () => {
	let editor: Editor | null = null;
	afterEach(() => {
		editor?.destroy();
		editor = null;
	});

	function editorOf(markdown: string): Editor {
		editor = headlessEditor(markdownToEditorHtml(markdown).html);
		return editor;
	}

	const highlights = (e: Editor) =>
		[...e.view.dom.querySelectorAll('.search-highlight')].map((el) => el.textContent).join('|');

	it('counts and marks matches across marks, never across a chip or a paragraph', () => {
		const e = editorOf('alpha **beta** gamma\n\nalpha [[Note]] beta\n\nalpha\n\nbeta end');
		e.commands.setSearchTerm('alpha beta');
		expect(searchMatchCount(e.state)).toBe(1);
		expect(highlights(e)).toBe('alpha |beta');
		e.commands.setSearchTerm('  alpha ');
		expect(searchMatchCount(e.state)).toBe(3);
	});

	it('follows edits, ignores one-character terms and clears', () => {
		const e = editorOf('one two one');
		e.commands.setSearchTerm('one');
		expect(searchMatchCount(e.state)).toBe(2);
		e.commands.insertContentAt(1, 'one ');
		expect(searchMatchCount(e.state)).toBe(3);
		e.commands.setSearchTerm('o');
		expect(searchMatchCount(e.state)).toBe(0);
		e.commands.setSearchTerm('one');
		e.commands.clearSearch();
		expect(searchMatchCount(e.state)).toBe(0);
		expect(highlights(e)).toBe('');
	});
});

describe('search highlights over a long edited note', () => {
	/** Every match, found block by block the plain way, as document ranges. */
	function expectedRanges(doc: PmNode, term: string): [number, number][] {
		const ranges: [number, number][] = [];
		doc.descendants((node, pos) => {
			if (!node.isTextblock) return true;
			let text = '';
			node.forEach((child) => {
				text += child.isText ? child.text! : LEAF_PLACEHOLDER.repeat(child.nodeSize);
			});
			for (const range of findMatchRanges(text, normaliseFindQuery(term)))
				ranges.push([pos + 1 + range.from, pos + 1 + range.to]);
			return false;
		});
		return ranges;
	}

	/** A set's tree as plain data: the view draws a node's own highlights and its children's sets. */
	interface SetTree {
		local: readonly Decoration[];
		children: readonly (number | SetTree)[];
	}
	const shape = (set: SetTree): unknown => ({
		local: set.local.map((d) => [d.from, d.to]),
		children: set.children.map((c) => (typeof c === 'number' ? c : shape(c)))
	});

	/** The fresh search's set, shaped as ProseMirror itself would lay out its highlights. */
	function expectFreshSet(state: EditorState, term: string, ranges: [number, number][]): void {
		const built = searchHighlightKey.getState(state)!.decorations;
		const reference = DecorationSet.create(
			state.doc,
			ranges.map(([from, to]) => Decoration.inline(from, to, { class: 'search-highlight' }))
		);
		expect(shape(built as unknown as SetTree), term).toEqual(
			shape(reference as unknown as SetTree)
		);
	}

	const highlighted = (state: EditorState) =>
		searchHighlightKey
			.getState(state)!
			.decorations.find()
			.map((d) => [d.from, d.to]);

	it('keeps marks and count equal to a fresh search through nested blocks and random edits', () => {
		const section = [
			'# The heading of the part',
			'Then the text, the **end of the** line and [[the chip]] the.',
			'- the list\n  - the nested item\n- and the last',
			'> the quote\n> still the quote',
			'| the | cell |\n| --- | --- |\n| the | then |',
			'```\nthe code the\n```'
		].join('\n\n');
		// Long enough to be laid out in several chunks, so edits land in some and not in others.
		const editor = headlessEditor(markdownToEditorHtml(Array(12).fill(section).join('\n\n')).html);
		try {
			editor.commands.setSearchTerm('the');
			let seed = 7;
			const random = (n: number) => (seed = (seed * 48271) % 2147483647) % n;
			const edits: ((size: number) => void)[] = [
				(size) => editor.commands.insertContentAt(1 + random(size - 2), 'the '),
				(size) => {
					const from = 1 + random(size - 2);
					editor.commands.deleteRange({ from, to: Math.min(size - 1, from + random(40)) });
				},
				(size) => {
					editor.commands.setTextSelection(1 + random(size - 2));
					editor.commands.splitBlock();
				},
				(size) => {
					editor.commands.setTextSelection(1 + random(size - 2));
					editor.commands.joinBackward();
				}
			];
			// Fresh searches now and then, of words within a block and of words that stand only
			// at the end of one block and the start of the next, over a note partly searched before.
			const freshTerms = ['the', 'quote still', 'the part then', 'THE  LIST'];
			for (let step = 0; step < 120; step++) {
				edits[random(edits.length)]!(editor.state.doc.content.size);
				if (step % 15 === 14) {
					const term = freshTerms[((step + 1) / 15) % freshTerms.length]!;
					editor.commands.setSearchTerm(term);
					const expected = expectedRanges(editor.state.doc, term);
					expect(highlighted(editor.state), `${term} after edit ${step}`).toEqual(expected);
					expectFreshSet(editor.state, term, expected);
					expect(searchMatchCount(editor.state)).toBe(expected.length);
					editor.commands.setSearchTerm('the');
				}
				const expected = expectedRanges(editor.state.doc, 'the');
				expect(highlighted(editor.state), `after edit ${step}`).toEqual(expected);
				expect(searchMatchCount(editor.state)).toBe(expected.length);
				// And a fresh search of this version, laid out again only where the edit was.
				const fresh = searchHighlightState(editor.state.doc, 'the');
				expect(
					fresh.decorations.find().map((d) => [d.from, d.to]),
					`fresh after edit ${step}`
				).toEqual(expected);
			}
			expect(searchMatchCount(editor.state)).toBeGreaterThan(100);
			// A fresh search of the edited note, also for a query holding a chip's placeholder.
			for (const term of ['the', `and ${LEAF_PLACEHOLDER}`]) {
				editor.commands.setSearchTerm(term);
				const expected = expectedRanges(editor.state.doc, term);
				expect(expected.length).toBeGreaterThan(0);
				expect(highlighted(editor.state), term).toEqual(expected);
				expectFreshSet(editor.state, term, expected);
				expect(searchMatchCount(editor.state)).toBe(expected.length);
			}
			// The view draws the set it is given: one mark per match here, as none spans two marks.
			editor.commands.setSearchTerm('quote');
			expect(editor.view.dom.querySelectorAll('.search-highlight')).toHaveLength(
				searchMatchCount(editor.state)
			);
		} finally {
			editor.destroy();
		}
	});
});

describe('find marks in the reading view', () => {
	it('marks the note text, not the controls drawn over it', () => {
		const root = document.createElement('div');
		root.innerHTML =
			'<p>Python is a language.</p><pre class="code-block"><code>print("Python")</code>' +
			'<div class="code-block-toolbar"><span class="code-block-language">Python</span></div></pre>';
		expect(markReadingMatches(root, 'python')).toBe(2);
		expect(root.querySelector('.code-block-toolbar mark')).toBeNull();
	});
});
