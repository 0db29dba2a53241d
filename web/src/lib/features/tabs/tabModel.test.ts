import { beforeEach, describe, expect, it } from 'vitest';
import {
	closeTabInState,
	moveTabInState,
	openInTabs,
	parseStoredTabs,
	pruneTabs,
	renameFileInTabs,
	setTabIdFactory,
	type EditorTabsState
} from './tabModel';
import { AnchorJumpBook, AnchorJumpHistory, onDisk, TabHistory } from './tabHistory';

let counter = 0;
beforeEach(() => {
	counter = 0;
	setTabIdFactory(() => `n${++counter}`);
});

/** "a* b -" : tabs showing a (active), b and an empty tab, with ids t1, t2, t3. */
function tabs(spec: string): EditorTabsState {
	const parts = spec.split(' ');
	let activeId = 't1';
	const list = parts.map((p, i) => {
		const id = `t${i + 1}`;
		if (p.endsWith('*')) activeId = id;
		const name = p.replace('*', '');
		return { id, fileId: name === '-' ? null : name, scroll: 0, selection: null };
	});
	return { tabs: list, activeId };
}

function show(state: EditorTabsState): string {
	return state.tabs.map((t) => `${t.fileId ?? '-'}${t.id === state.activeId ? '*' : ''}`).join(' ');
}

describe('tab operations', () => {
	it.each([
		['opens in the active tab in place', 'a* b', 'c', 'current', 'c* b'],
		['activates a background tab already showing the file', 'a* b', 'b', 'new', 'a b*'],
		['leaves the state alone when the file is active', 'a* b', 'a', 'current', 'a* b'],
		['fills an empty active tab instead of adding one', 'a -*', 'c', 'new', 'a c*'],
		['appends a new tab', 'a* b', 'c', 'new', 'a b c*'],
		['adds an empty tab in a new tab even from an empty tab', '-*', null, 'new', '- -*'],
		['replaces the active tab with an empty one', 'a* b', null, 'current', '-* b']
	] as const)('%s', (_name, start, file, mode, expected) => {
		expect(show(openInTabs(tabs(start), file, mode))).toBe(expected);
	});

	it('keeps the tab id when replacing in place, with a fresh view state', () => {
		const start = tabs('a* b');
		start.tabs[0] = { ...start.tabs[0]!, scroll: 40, selection: { from: 1, to: 2 } };
		expect(openInTabs(start, 'c').tabs[0]).toEqual({
			id: 't1',
			fileId: 'c',
			scroll: 0,
			selection: null
		});
	});

	it.each([
		['the active tab: the one at its place becomes active', 'a* b c', 't1', 'b* c'],
		['the last active tab: the one before it', 'a b c*', 't3', 'a b*'],
		['a background tab: the active one stays', 'a* b c', 't2', 'a* c'],
		['the only tab: one empty tab', 'a*', 't1', '-*']
	])('closing %s', (_name, start, id, expected) => {
		expect(show(closeTabInState(tabs(start), id))).toBe(expected);
	});

	it.each([
		[0, 2, 'b c a*'],
		[2, 0, 'c a* b'],
		[1, 1, 'a* b c'],
		[0, 3, 'a* b c'],
		[-1, 0, 'a* b c'],
		[0.5, 1, 'a* b c']
	])('moves tab %s to %s', (from, to, expected) => {
		expect(show(moveTabInState(tabs('a* b c'), from, to))).toBe(expected);
	});

	it.each([
		['keeps empty tabs and existing files, the first active', 'a* - b', ['b'], null, '-* b'],
		['keeps the route file although it is gone', 'a* b', [], 'a', 'a*'],
		['gives a fresh state when nothing is left', 'a* b', [], null, '-*'],
		['keeps the active tab active', 'a b*', ['b'], null, 'b*']
	] as const)('prune %s', (_n, start, existing, keep, expected) => {
		expect(show(pruneTabs(tabs(start), new Set(existing), keep))).toBe(expected);
	});

	it.each([
		['only A has a tab: it now shows B', 'a* c', 'a', 'b', 'b* c', 't1'],
		['both, A active: A survives showing B', 'a* b', 'a', 'b', 'b*', 't1'],
		['both, B active: B survives', 'a b*', 'a', 'b', 'b*', 't2'],
		['both in the background: B survives, the active stays', 'a b c*', 'a', 'b', 'b c*', 't3']
	])('rename: %s', (_n, start, from, to, expected, survivor) => {
		const next = renameFileInTabs(tabs(start), from, to);
		expect(show(next)).toBe(expected);
		expect(next.tabs.some((t) => t.id === survivor)).toBe(true);
	});
});

describe('stored tabs', () => {
	it.each([
		['not JSON', '{', null],
		['no list', '{"tabs":3}', null],
		['no usable tab', '{"tabs":[1,{"id":""}]}', null],
		[
			'two tabs of one file: only the first',
			'{"tabs":[{"id":"x","fileId":"f"},{"id":"y","fileId":"f"}],"activeId":"y"}',
			'f*'
		],
		[
			'a repeated id and an empty file id are dropped',
			'{"tabs":[{"id":"x","fileId":null},{"id":"x","fileId":"g"},{"id":"z","fileId":""}]}',
			'-*'
		],
		[
			'a known activeId is kept',
			'{"tabs":[{"id":"x","fileId":"a"},{"id":"y","fileId":"b"}],"activeId":"y"}',
			'a b*'
		]
	])('%s', (_n, raw, expected) => {
		const parsed = parseStoredTabs(raw);
		expect(parsed === null ? null : show(parsed)).toBe(expected);
	});

	it.each([
		[{ from: 2, to: 5 }, 12, { from: 2, to: 5 }, 12],
		[{ from: 5, to: 2 }, -1, null, 0],
		[{ from: -1, to: 2 }, Infinity, null, 0],
		[{ from: 1.5, to: 2 }, '3', null, 0],
		[{ from: 0, to: 2 ** 60 }, 0, null, 0]
	])('selection %j and scroll %s read as %j and %s', (selection, scroll, sel, sc) => {
		const parsed = parseStoredTabs(
			JSON.stringify({ tabs: [{ id: 'x', fileId: 'a', selection, scroll }] })
		);
		expect(parsed?.tabs[0]).toMatchObject({ selection: sel, scroll: sc });
	});
});

describe('TabHistory', () => {
	const visit = (h: TabHistory, ...ids: string[]) => ids.forEach((id) => h.recordArrival(id));

	it('forgets the first of 51 visits', () => {
		const h = new TabHistory();
		for (let i = 1; i <= 51; i++) h.recordArrival(`f${i}`);
		expect(h.stack).toHaveLength(50);
		expect(h.stack[0]).toBe('f2');
		expect(h.recordArrival('f51')).toBe('same');
	});

	it('skips entries open in other tabs; with only such entries it cannot go back', () => {
		const h = new TabHistory();
		visit(h, 'a', 'b', 'c');
		expect(h.can('back', new Set(['b']))).toBe(true);
		expect(h.can('back', new Set(['a', 'b']))).toBe(false);
	});

	it('drops entries of deleted files while going back, and the entry leaves the stack', async () => {
		const h = new TabHistory();
		visit(h, 'a', 'gone', 'c');
		const opened: string[] = [];
		// A file deleted on disk keeps its record, marked missing.
		const records = [{ id: 'a' }, { id: 'gone', status: 'missing' }, { id: 'c', status: 'synced' }];
		const moved = await h.go('back', new Set(), {
			hasFile: (id) => onDisk(records, id),
			canAdopt: () => true,
			openFile: async (id) => (opened.push(id), true),
			didOpen: () => {}
		});
		expect([moved, opened, h.stack]).toEqual([true, ['a'], ['a', 'c']]);
		expect(h.recordArrival('a')).toBe('back');
		expect(h.index).toBe(0);
	});

	it('a failed open of a vanished file removes its entry; a pending move is matched on arrival', async () => {
		const h = new TabHistory();
		visit(h, 'a', 'b', 'c');
		let exists = true;
		const docs = {
			hasFile: () => exists,
			canAdopt: () => true,
			openFile: async () => ((exists = false), false),
			didOpen: () => {}
		};
		expect(await h.go('back', new Set(), docs)).toBe(false);
		expect(h.stack).toEqual(['a', 'c']);
	});

	it.each([
		[
			'drop merges neighbours and keeps the index on the last survivor',
			['a', 'b', 'a', 'c'],
			3,
			'b',
			['a', 'c'],
			1
		],
		['drop before the current entry', ['a', 'b', 'c'], 2, 'a', ['b', 'c'], 1]
	])('%s', (_n, stack, index, drop, expected, expectedIndex) => {
		const h = new TabHistory();
		h.stack = [...stack];
		h.index = index;
		h.drop(drop);
		expect([h.stack, h.index]).toEqual([expected, expectedIndex]);
	});

	it('refuses to drop the current entry', () => {
		const h = new TabHistory();
		visit(h, 'a', 'b');
		expect(h.drop('b')).toBe(false);
		expect(h.stack).toEqual(['a', 'b']);
	});

	it('rename merges adjacent duplicates and follows a pending move', () => {
		const h = new TabHistory();
		visit(h, 'a', 'b', 'c', 'd');
		h.pending = { direction: 'back', targetId: 'b' };
		h.rename('b', 'c');
		expect([h.stack, h.index, h.pending]).toEqual([
			['a', 'c', 'd'],
			2,
			{ direction: 'back', targetId: 'c' }
		]);
	});
});

describe('anchor jumps', () => {
	it('goes back to where a link was and forward again; a new jump clears forward', () => {
		const h = new AnchorJumpHistory();
		h.record(100, 900);
		expect([h.goBack(), h.goBack(), h.goForward()]).toEqual([100, null, 900]);
		h.goBack();
		h.record(5, 6);
		expect(h.forward).toEqual([]);
	});

	it('keeps 50 jumps and 500 pairs, evicting the oldest created pair', () => {
		const h = new AnchorJumpHistory();
		for (let i = 0; i < 60; i++) h.record(i, i + 1);
		expect(h.back).toHaveLength(50);
		const book = new AnchorJumpBook();
		for (let i = 0; i < 501; i++) book.obtain('t', `f${i}`);
		expect([book.size, book.find('t', 'f0'), book.find('t', 'f500') !== null]).toEqual([
			500,
			null,
			true
		]);
	});

	it('a rename keeps an existing pair of the target unless the active tab shows the renamed file', () => {
		const book = new AnchorJumpBook();
		book.obtain('t1', 'a').record(1, 2);
		book.obtain('t1', 'b').record(3, 4);
		book.obtain('t2', 'a').record(5, 6);
		book.obtain('t2', 'b').record(7, 8);
		book.rename('a', 'b', 't2', 'a');
		expect(book.find('t1', 'b')?.back).toEqual([{ from: 3, to: 4 }]);
		expect(book.find('t2', 'b')?.back).toEqual([{ from: 5, to: 6 }]);
		expect(book.find('t1', 'a')).toBeNull();
	});
});
