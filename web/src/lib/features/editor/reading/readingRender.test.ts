import { describe, expect, test } from 'vitest';
import { markdownToEditorHtml } from '$lib/core/markdown/load/load';
import { renderReadingHtml } from './readingRender';

describe('checkbox cells of a rendered HTML block', () => {
	// A table holding inline HTML the editor cannot keep is a block rendered on its own; its
	// checkboxes must still point at their own state characters in the whole file.
	const lossy = (name: string, a: string, b: string): string =>
		`| Item | Done |\n|---|---|\n| <u>${name}</u> | ${a} |\n| Eggs | ${b} |\n`;
	const plain = '| Item | Done |\n|---|---|\n| <b>Milk</b> | [ ] |\n| Eggs | [x] |\n';

	/** The file positions of the page's cell boxes, as indices of the file's "[?]" markers. */
	function boxes(text: string): Array<number | null> {
		const { html, context } = markdownToEditorHtml(text);
		const root = document.createElement('div');
		root.innerHTML = renderReadingHtml(html, context, text, true);
		const view = text.replace(/\r\n/g, '\n');
		const markers = [...view.matchAll(/\[[ xX]\]/g)].map((m) => m.index + 1);
		return Array.from(root.querySelectorAll('td input[type="checkbox"]')).map((input) => {
			const offset = input.getAttribute('data-task-offset');
			return offset === null ? null : markers.indexOf(Number(offset));
		});
	}

	test.each([
		['after other text', 'Some text first.\n\n' + lossy('Milk', '[ ]', '[x]'), [0, 1]],
		[
			'two blocks',
			lossy('Milk', '[x]', '[ ]') + '\nBetween.\n\n' + lossy('Bread', '[ ]', '[ ]'),
			[0, 1, 2, 3]
		],
		[
			'two alike blocks',
			lossy('Milk', '[ ]', '[x]') + '\n' + lossy('Milk', '[ ]', '[x]'),
			[0, 1, 2, 3]
		],
		// The plain table's markers stand where the block's would if counted from its start.
		[
			'a marker of the same state before it',
			plain + '\n' + lossy('Milk', '[ ]', '[x]'),
			[0, 1, 2, 3]
		],
		['CRLF line ends', ('Text.\n\n' + lossy('Milk', '[ ]', '[x]')).replace(/\n/g, '\r\n'), [0, 1]],
		// Written out once more in code, the block cannot be told apart from the copy: no box.
		[
			'the block also written in code',
			'```\n' + lossy('Milk', '[ ]', '[x]') + '```\n\n' + lossy('Milk', '[ ]', '[x]'),
			[null, null]
		]
	])('%s', (_name, text, expected) => {
		expect(boxes(text)).toEqual(expected);
	});
});
