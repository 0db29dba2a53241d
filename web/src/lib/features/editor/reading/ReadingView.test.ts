import { fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import { markdownToEditorHtml } from '$lib/core/markdown/roundtrip';
import { toggledTaskText } from '../document/taskToggle';
import ReadingView from './ReadingView.svelte';

/** A note of `lines` lines: paragraphs of nine lines, each followed by a task. */
function longNote(lines: number, eol = '\n'): string {
	const out: string[] = [];
	for (let i = 0; out.length < lines; i++) {
		if (i % 10 === 9) out.push('', `- [ ] task ${i}`, '');
		else out.push(`Line ${i} of a paragraph with some words in it.`);
	}
	return out.slice(0, lines).join(eol);
}

function props(text: string) {
	const parsed = markdownToEditorHtml(text);
	return {
		fileId: 'f1',
		editorHtml: parsed.html,
		context: parsed.context,
		text,
		ontoggle: vi.fn(),
		onedit: vi.fn(),
		onrendered: vi.fn(),
		copyClipboard: { writeText: vi.fn(async () => {}) },
		showToast: vi.fn()
	};
}

async function settle(): Promise<void> {
	await tick();
	await new Promise((resolve) => setTimeout(resolve, 0));
	await tick();
}

const boxes = (root: ParentNode) =>
	Array.from(root.querySelectorAll<HTMLInputElement>('input[data-task-offset]'));

describe('ReadingView checkboxes', () => {
	it.each([
		['LF', '\n'],
		['CRLF', '\r\n']
	])(
		'ticking a box in a 5,000-line %s note patches that input and keeps the page',
		async (_, eol) => {
			const text = longNote(5000, eol);
			const first = props(text);
			const view = render(ReadingView, { props: first });
			await settle();
			const body = view.container.querySelector('[data-static-reader-body]')!;
			expect(body.getAttribute('contenteditable')).toBe('false');
			const inputs = boxes(body);
			expect(inputs.length).toBeGreaterThan(350);
			const target = inputs[300]!;
			const paragraph = body.querySelectorAll('p')[400]!;
			const next = toggledTaskText(
				text,
				Number(target.dataset.taskOffset),
				target.dataset.taskKind as 'task'
			)!;
			expect(next.length).toBe(text.length);
			const renders = first.onrendered.mock.calls.length;
			await view.rerender({ ...first, ...props(next) });
			await settle();
			expect(target.isConnected).toBe(true);
			expect(paragraph.isConnected).toBe(true);
			expect(target.checked).toBe(true);
			expect(target.closest('li')!.getAttribute('data-checked')).toBe('true');
			expect(boxes(body).filter((b) => b.checked)).toEqual([target]);
			expect(first.onrendered.mock.calls.length).toBe(renders);
		},
		60_000
	);

	it('any other change draws the page anew', async () => {
		const text = '- [ ] one\n- [ ] two\n';
		const first = props(text);
		const view = render(ReadingView, { props: first });
		await settle();
		const before = boxes(view.container)[0]!;
		await view.rerender({ ...first, ...props(text.replace('one', 'uno')) });
		await settle();
		expect(before.isConnected).toBe(false);
		expect(view.container.textContent).toContain('uno');
	});

	it('a click asks for the toggle at the box offset and shows the file state meanwhile', async () => {
		const text = '# T\r\n\r\n- [x] done\r\n- [ ] open\r\n';
		const first = props(text);
		const view = render(ReadingView, { props: first });
		await settle();
		const [done, open] = boxes(view.container);
		await fireEvent.click(open!);
		await settle();
		expect(first.ontoggle).toHaveBeenCalledWith(Number(open!.dataset.taskOffset), text, 'task');
		expect(open!.checked).toBe(false);
		expect(done!.checked).toBe(true);
		// The offset names the state character in the text with its breaks read as one.
		expect(text.replace(/\r\n/g, '\n')[Number(open!.dataset.taskOffset)]).toBe(' ');
		// A click on the task's label does not toggle.
		await fireEvent.click(open!.closest('label')!.querySelector('span')!);
		expect(first.ontoggle).toHaveBeenCalledTimes(1);
	});

	it('ticks table-cell boxes in place, each changing its one state character', async () => {
		// Front matter, CRLF, a marker after "- ", a symbol, a table inside a list, and the
		// same table twice: every box names its own character.
		const table = '| a | b |\r\n|---|---|\r\n| [ ] one | ☐ two |\r\n| - [x] three | x |\r\n';
		const text =
			'---\r\ntitle: T\r\n---\r\n# T\r\n\r\n' +
			table +
			'\r\n- list\r\n\r\n  | q | r |\r\n  |---|---|\r\n  | [ ] in list | z |\r\n\r\n' +
			table;
		const first = props(text);
		const view = render(ReadingView, { props: first });
		await settle();
		const cells = boxes(view.container);
		expect(cells.map((b) => b.dataset.taskKind)).toEqual(Array(7).fill('cell'));
		const states = cells.map((b) => text.replace(/\r\n/g, '\n')[Number(b.dataset.taskOffset)]);
		expect(states).toEqual([' ', '☐', 'x', ' ', ' ', '☐', 'x']);
		for (const box of cells) {
			const next = toggledTaskText(text, Number(box.dataset.taskOffset), 'cell')!;
			const changed = [...next].flatMap((c, i) => (c === text[i] ? [] : [i]));
			expect(changed).toHaveLength(1);
		}
		const target = cells[5]!;
		await fireEvent.click(target);
		expect(first.ontoggle).toHaveBeenCalledWith(Number(target.dataset.taskOffset), text, 'cell');
		const next = toggledTaskText(text, Number(target.dataset.taskOffset), 'cell')!;
		await view.rerender({ ...first, ...props(next) });
		await settle();
		expect(target.isConnected).toBe(true);
		expect(target.checked).toBe(true);
		expect(target.closest('span')!.getAttribute('data-marker')).toBe('☑');
		expect(
			target.closest('[data-tv-checkbox-source]')!.getAttribute('data-tv-checkbox-source')
		).toBe(
			props(next)
				.editorHtml.match(/data-tv-checkbox-source="([^"]+)"/g)![2]!
				.split('"')[1]
		);
	});

	it('a table whose text changed since the document was drawn offers no cell box', async () => {
		const text = '| a |\n|---|\n| [ ] one |\n';
		const stale = props(text);
		const view = render(ReadingView, {
			props: { ...stale, text: text.replace('one', 'uno') }
		});
		await settle();
		expect(view.container.querySelectorAll('input[type="checkbox"]')).toHaveLength(1);
		expect(boxes(view.container)).toHaveLength(0);
	});

	it('marks a table wider than the column once a resize has settled', async () => {
		const view = render(ReadingView, { props: props('| a | b |\n|---|---|\n| 1 | 2 |\n') });
		await settle();
		const table = view.container.querySelector('table')!;
		expect(table.dataset.scrollable).toBe('false');
		expect(table.dataset.scrollHint).toBe('Swipe to scroll');
		Object.defineProperty(table, 'scrollWidth', { value: 900, configurable: true });
		Object.defineProperty(table, 'clientWidth', { value: 600, configurable: true });
		window.dispatchEvent(new Event('resize'));
		window.dispatchEvent(new Event('resize'));
		await new Promise((resolve) => setTimeout(resolve, 50));
		expect(table.dataset.scrollable).toBe('false');
		await new Promise((resolve) => setTimeout(resolve, 150));
		expect(table.dataset.scrollable).toBe('true');
	});

	it('reads kept diagram and formula blocks as code blocks of their language', async () => {
		const text = '# T\n\n```mermaid\ngraph TD; A-->B\n```\n\n```math\nx^2\n```\n';
		const view = render(ReadingView, { props: props(text) });
		await settle();
		const languages = Array.from(view.container.querySelectorAll('pre > code')).map(
			(code) => code.className
		);
		expect(languages).toEqual(['language-mermaid', 'language-math']);
		expect(view.container.querySelector('[data-durable-block]')).toBeNull();
	});

	it('a click in the read-only front matter offers "Edit" at that character', async () => {
		const host = document.createElement('div');
		const yaml = document.createElement('textarea');
		yaml.readOnly = true;
		yaml.value = 'title: Plan\ntags: [a]';
		host.append(yaml);
		document.body.append(host);
		const onedit = vi.fn();
		const view = render(ReadingView, {
			props: { ...props('# Plan\n'), onedit, copyRoots: () => [host] }
		});
		await settle();
		yaml.setSelectionRange(8, 8);
		await fireEvent.pointerDown(yaml, { button: 0, clientX: 40, clientY: 120 });
		await fireEvent.pointerUp(yaml, { button: 0, clientX: 41, clientY: 120 });
		const edit = view.getByRole('button', { name: 'Edit' });
		await fireEvent.click(edit);
		expect(onedit).toHaveBeenCalledWith({ frontmatterOffset: 8 });
		host.remove();
	});

	it('marks search matches outside comment chips and reports the count', async () => {
		const onsearchcount = vi.fn();
		const text = 'alpha beta alpha <!-- alpha --> end\n\n- alpha\n';
		const view = render(ReadingView, {
			props: { ...props(text), searchQuery: 'alpha', onsearchcount }
		});
		await settle();
		const marks = view.container.querySelectorAll('mark.search-highlight');
		expect(marks.length).toBe(3);
		expect(onsearchcount).toHaveBeenLastCalledWith('alpha', 3);
	});
});
