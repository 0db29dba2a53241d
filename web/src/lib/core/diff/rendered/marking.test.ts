import { describe, expect, it } from 'vitest';
import { noteHtml } from '$lib/core/render/sanitize';
import { markStaticBlocks } from '$lib/core/render/staticBlocks';
import type { DiffSegment } from '../textDiff';
import { clearRenderedDiff, markRenderedDiff } from './marking';
import { renderedProjection } from './projection';

const seg = (type: -1 | 0 | 1, text: string): DiffSegment => ({ type, text });

/** Draws the newer side with the real reading renderer and marks the diff in it. */
function marked(segments: DiffSegment[]) {
	const projection = renderedProjection(segments);
	const root = document.createElement('div');
	root.className = 'note-content';
	root.innerHTML = noteHtml(projection.bodyMarkdown);
	markStaticBlocks(root);
	document.body.replaceChildren(root);
	const result = markRenderedDiff(root, projection);
	const texts = (selector: string) =>
		Array.from(root.querySelectorAll(selector)).map((el) => el.textContent);
	return {
		root,
		result,
		projection,
		inserted: texts('.diff-insert'),
		deleted: texts('del.diff-delete')
	};
}

describe('marking the rendered note', () => {
	it('a changed word marks the whole rendered line', () => {
		const { inserted, deleted, result } = marked([
			seg(0, 'Before\n\n'),
			seg(-1, 'Hello and a **bold** world\n'),
			seg(1, 'Hello and a **bold** there\n'),
			seg(0, '\nAfter\n')
		]);
		expect(inserted.join('')).toBe('Hello and a bold there');
		expect(deleted).toEqual(['Hello and a bold world']);
		expect(result.unanchoredBodyChanges).toBe(0);
	});

	it('a deleted paragraph is struck through before the following one', () => {
		const { root, deleted } = marked([
			seg(0, 'One\n\n'),
			seg(-1, 'Gone text\n\n'),
			seg(0, 'Three\n')
		]);
		expect(deleted).toEqual(['Gone text']);
		const paragraphs = root.querySelectorAll('p');
		expect(paragraphs[1]!.firstElementChild?.tagName).toBe('DEL');
		expect(paragraphs[1]!.textContent).toBe('Gone text Three');
	});

	it('table rows: an added row marks its cells, a removed row comes back as a synthetic row', () => {
		const added = marked([seg(0, '| a | b |\n|---|---|\n| 1 | 2 |\n'), seg(1, '| 3 | 4 |\n')]);
		expect(added.inserted).toEqual(['3', '4']);
		const removed = marked([
			seg(0, '| a | b |\n|---|---|\n| 1 | 2 |\n'),
			seg(-1, '| 3 | 4 |\n'),
			seg(0, '| 5 | 6 |\n')
		]);
		const synthetic = removed.root.querySelector('tr[data-rendered-diff-synthetic-row]');
		expect(synthetic?.textContent).toBe('34');
		expect(synthetic?.nextElementSibling?.textContent?.replace(/\s/g, '')).toBe('56');
		expect(removed.result.unanchoredBodyChanges).toBe(0);
	});

	it('a ticked cell checkbox marks the cell without a separate deletion', () => {
		const { root, deleted, result } = marked([
			seg(0, '| task | who |\n|---|---|\n'),
			seg(-1, '| [ ] ship | me |\n'),
			seg(1, '| [x] ship | me |\n')
		]);
		const marks = root.querySelectorAll('.diff-insert');
		expect(marks).toHaveLength(1);
		expect(marks[0]!.closest('td')?.textContent).toContain('ship');
		expect(deleted).toEqual([]);
		expect(result.unanchoredBodyChanges).toBe(0);
	});

	it('changes inside math or a diagram stay unplaced', () => {
		const math = marked([
			seg(0, 'Text\n\n$$\n'),
			seg(-1, 'x^2\n'),
			seg(1, 'y^2\n'),
			seg(0, '$$\n')
		]);
		expect(math.inserted).toEqual([]);
		expect(math.result.unanchoredBodyChanges).toBe(2);
		const diagram = marked([
			seg(0, 'Text\n\n```mermaid\ngraph TD\n'),
			seg(1, 'A-->B\n'),
			seg(0, '```\n')
		]);
		expect(diagram.inserted).toEqual([]);
		expect(diagram.result.unanchoredBodyChanges).toBe(1);
	});

	it('a second run never nests marks, and clearing restores the document', () => {
		const segments = [seg(0, 'Keep **this**\n\n'), seg(1, 'New *line* here\n'), seg(-1, 'Old\n')];
		const { root, projection } = marked(segments);
		const first = root.innerHTML;
		markRenderedDiff(root, projection);
		expect(root.innerHTML).toBe(first);
		expect(root.querySelector('.diff-insert .diff-insert')).toBeNull();
		clearRenderedDiff(root);
		const plain = document.createElement('div');
		plain.innerHTML = noteHtml(projection.bodyMarkdown);
		expect(root.textContent).toBe(plain.textContent);
		expect(root.querySelectorAll('em')).toHaveLength(1);
	});

	it('a removed line at the end of a code block goes after its last found line', () => {
		const { root, deleted } = marked([
			seg(0, '```\nfirst\nsecond\n'),
			seg(-1, 'third\n'),
			seg(0, '```\n\nAfter\n')
		]);
		expect(deleted).toEqual(['third']);
		expect(root.querySelector('pre del')).not.toBeNull();
	});

	it('old markup only ever enters as text', () => {
		const { root, deleted } = marked([
			seg(
				-1,
				'<img src=x onerror="alert(1)"> and <script>alert(2)</script> [x](javascript:alert(3))\n'
			),
			seg(1, 'Safe\n')
		]);
		expect(root.querySelector('img, script, a[href^="javascript"]')).toBeNull();
		expect(deleted.join('')).toContain('alert(2)');
		expect(root.querySelectorAll('del *')).toHaveLength(0);
	});
});
