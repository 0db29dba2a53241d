import { describe, expect, it, vi } from 'vitest';
import { anchorOf, findAnchor, pointAt, textOffsetIn } from './blockAnchors';
import { codePointCount, createSelectionCopier, plainTextOf, selectionCopy } from './copyOnSelect';
import { editButtonPosition, isInteractiveTarget, isPlainClick } from './editAffordance';
import {
	ALL_TIPS,
	TIPS_STORAGE_KEY,
	markTipsShown,
	pendingTips,
	placeTip,
	shownTips,
	tipLabel
} from './editorTips';

function dom(html: string): HTMLElement {
	const root = document.createElement('div');
	root.innerHTML = html;
	document.body.appendChild(root);
	return root;
}

describe('block anchors across the two views', () => {
	// The reading view's markup and the editor's differ around the same blocks.
	const reading = dom(
		'<h2>Intro</h2><p>Same  text</p><ul><li><p>Same text</p></li></ul><p>Same text</p>' +
			'<svg><foreignObject><p>in svg</p></foreignObject></svg><p>tenth <strong>bold</strong> word</p>'
	);
	const editor = dom(
		'<h2>Intro</h2><p>Same text</p><ul data-type="taskList"><li><label><input type="checkbox"><span></span></label><div><p>Same text</p></div></li></ul>' +
			'<p>Same text</p><p>tenth <em>bold</em> word</p><p>extra</p>'
	);

	const tenth = (root: Element) =>
		Array.from(root.querySelectorAll('p')).find((p) => p.textContent?.startsWith('tenth'))!;

	it.each([
		// [index among reading's p, what the editor's match must be]
		[0, 0],
		[1, 1],
		[2, 2]
	])('the %i-th "Same text" paragraph is found as the editor\'s %i-th', (from, to) => {
		const p = Array.from(reading.querySelectorAll('p')).filter(
			(el) => el.textContent?.replace(/\s+/g, ' ') === 'Same text'
		)[from]!;
		const anchor = anchorOf(p, reading);
		const found = findAnchor(editor, anchor)!;
		const same = Array.from(editor.querySelectorAll('p')).filter(
			(el) => el.textContent === 'Same text'
		);
		expect(same.indexOf(found as HTMLParagraphElement)).toBe(to);
		expect(found.closest('li') !== null).toBe(p.closest('li') !== null);
	});

	it('blocks in SVG are no anchors; an unknown text falls back to the nearest ordinal', () => {
		expect(reading.querySelector('svg p')).not.toBeNull();
		const anchor = anchorOf(tenth(reading), reading);
		expect(anchor.ordinal).toBe(3);
		expect(anchor.depth).toBe(0);
		const found = findAnchor(editor, { ...anchor, text: 'changed meanwhile' });
		expect(found?.textContent).toBe('tenth bold word');
	});

	it('a character offset survives the trip between the two markups', () => {
		const block = tenth(reading);
		const bold = block.querySelector('strong')!.firstChild!;
		const offset = textOffsetIn(block, bold, 2);
		expect(offset).toBe('tenth bo'.length);
		const target = findAnchor(editor, anchorOf(block, reading))!;
		const point = pointAt(target, offset);
		expect(point.node.textContent).toBe('bold');
		expect(point.offset).toBe(2);
		expect(pointAt(target, 999).offset).toBe(' word'.length);
	});
});

describe('copy-on-select', () => {
	it.each([
		['café!', 5],
		['naïve', 5],
		['😀 ok', 4],
		['e\u0301', 2]
	])('%s counts %i characters', (text, count) => expect(codePointCount(text)).toBe(count));

	it('writes markers and comments back into the text and leaves the page marks out', () => {
		const root = dom(
			'<ul><li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked data-task-offset="3" data-task-kind="task"></label><div><p>do <mark class="search-highlight">it</mark></p></div></li></ul>' +
				'<table><tr><td><span data-type="cellCheckbox" data-marker="☑"><input type="checkbox"></span> cell</td><td>b</td></tr></table>' +
				'<p>a<span data-inline-html-comment="" data-comment-source-encoded="%3C!--%20c%20--%3E" data-comment-prefix="" data-comment-suffix="">c</span>b</p>'
		);
		const selection = window.getSelection()!;
		selection.selectAllChildren(root);
		const copied = selectionCopy(selection, [root])!;
		expect(copied.text).toBe('[x] do it\n☑ cell\tb\na<!-- c -->b');
		expect(copied.html).not.toContain('search-highlight');
		expect(copied.html).not.toContain('data-task-offset');
		expect(plainTextOf(dom('<p>one<br>two</p>'))).toBe('one\ntwo');
		const outside = dom('<p>elsewhere</p>');
		selection.selectAllChildren(outside);
		expect(selectionCopy(selection, [root])).toBeNull();
	});

	it('copies once per text, as rich text or plain text when rich text is refused', async () => {
		const writeRichText = vi.fn(async () => {
			throw new Error('no rich text');
		});
		const writeText = vi.fn(async () => {});
		const copy = createSelectionCopier({ writeRichText, writeText });
		expect(await copy({ html: '<b>héllo</b>', text: 'héllo' })).toBe('copied 5 chars to clipboard');
		expect(writeText).toHaveBeenCalledWith('héllo');
		expect(await copy({ html: '<b>héllo</b>', text: 'héllo' })).toBeNull();
		expect(await copy({ html: 'x', text: 'x' })).toBe('copied 1 chars to clipboard');
		expect(writeText).toHaveBeenCalledTimes(2);
	});
});

describe('the "Edit" button', () => {
	it.each([
		[
			{ x: 100, y: 100 },
			{ left: 112, top: 56 }
		],
		[
			{ x: 100, y: 20 },
			{ left: 112, top: 32 }
		],
		[
			{ x: 790, y: 300 },
			{ left: 728, top: 256 }
		],
		[
			{ x: 100, y: 590 },
			{ left: 112, top: 546 }
		]
	])('at %o sits at %o', (pointer, position) =>
		expect(editButtonPosition(pointer, { width: 800, height: 600 })).toEqual(position)
	);

	it('opens only on a plain click on text', () => {
		expect(isPlainClick({ x: 0, y: 0 }, { x: 3, y: 4 })).toBe(true);
		expect(isPlainClick({ x: 0, y: 0 }, { x: 4, y: 4 })).toBe(false);
		const root = dom(
			'<p>text <a href="#x"><b>link</b></a><span role="button">b</span></p><summary>s</summary>'
		);
		expect(isInteractiveTarget(root.querySelector('p'))).toBe(false);
		expect(isInteractiveTarget(root.querySelector('b')!.firstChild)).toBe(true);
		expect(isInteractiveTarget(root.querySelector('[role="button"]'))).toBe(true);
		expect(isInteractiveTarget(root.querySelector('summary'))).toBe(true);
	});
});

describe('editor tips', () => {
	function memory(initial?: string) {
		const data = new Map<string, string>();
		if (initial !== undefined) data.set(TIPS_STORAGE_KEY, initial);
		return {
			getItem: (key: string) => data.get(key) ?? null,
			setItem: (key: string, value: string) => void data.set(key, value)
		};
	}
	const all = {
		readingView: true,
		hasHistory: true,
		hasComparableVersion: true,
		railWaiting: false,
		selectionMade: true
	};

	it('dismissing all stores [1,2,3,4] and no tip is pending again', () => {
		const storage = memory();
		expect(pendingTips(shownTips(storage), all)).toEqual([1, 2, 3]);
		markTipsShown(storage, ALL_TIPS);
		expect(storage.getItem(TIPS_STORAGE_KEY)).toBe('[1,2,3,4]');
		expect(pendingTips(shownTips(storage), all)).toEqual([]);
	});

	it.each([
		['[1]', all, [2, 3]],
		['[1,2,3]', all, [4]],
		['[1,2,3]', { ...all, selectionMade: false }, []],
		['[1]', { ...all, railWaiting: true }, [4]],
		['[1]', { ...all, hasComparableVersion: false }, [2]],
		['not json', { ...all, hasHistory: false }, [1]],
		['[7,"2",2]', all, [1, 3]]
	])('stored %s gives %o', (stored, when, pending) =>
		expect(pendingTips(shownTips(memory(stored)), when)).toEqual(pending)
	);

	it('labels and places the box', () => {
		expect(tipLabel(1)).toBe('Tip 1 of 3');
		expect(tipLabel(4)).toBe('Tip');
		const view = { width: 1000, height: 700 };
		const box = { width: 280, height: 120 };
		const pencil = { left: 900, top: 10, width: 40, height: 30 };
		// Tip 1 goes below the pencil, pushed inside the window, its arrow at the pencil.
		expect(placeTip(1, pencil, box, view)).toEqual({
			side: 'bottom',
			left: 712,
			top: 52,
			arrow: 208
		});
		// Tips 2 and 3 try the right first; a rail at the window's right edge puts them left.
		const rail = { left: 960, top: 300, width: 32, height: 32 };
		expect(placeTip(2, rail, box, view)?.side).toBe('left');
		expect(placeTip(4, pencil, { width: 2000, height: 50 }, view)).toBeNull();
	});
});
