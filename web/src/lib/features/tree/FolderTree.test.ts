import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { describe, expect, it } from 'vitest';
import type { LocalFile, LocalFolder } from '$lib/core/files/db';
import FolderTree from './FolderTree.svelte';
import { buildTreeIndex } from '$lib/core/workspace/treeIndex';
import { treeRows } from './treeRows';

const file = (relativePath: string): LocalFile =>
	({
		id: relativePath,
		folderId: 'F',
		name: relativePath.split('/').pop() as string,
		relativePath,
		absolutePath: `/n/${relativePath}`,
		status: 'synced',
		lastModified: 1
	}) as LocalFile;

/** A tree over a small folder whose toggles re-render it, as the section does. */
function setup(paths: string[], extraFiles = 0) {
	const files = [
		...paths.map(file),
		...Array.from({ length: extraFiles }, (_, i) => file(`many/n${String(i).padStart(3, '0')}.md`))
	];
	const index = buildTreeIndex(['F'], files, new Map());
	const expanded = new Set(['F:']);
	const limits = new Map<string, number>();
	const calls: string[] = [];
	const rowsNow = () =>
		treeRows(['F'], index, { expanded, limits, currentFileId: null, byRecency: false });
	const props = {
		rows: rowsNow(),
		folders: new Map([['F', { id: 'F', name: 'notes' } as LocalFolder]]),
		currentFileId: null,
		currentFolderId: null,
		rootMissing: new Set<string>(),
		rootPaths: {},
		pinnedFolderId: null,
		pullingIds: new Set<string>(),
		justAddedFolderId: null,
		highlightedKey: null,
		searching: false,
		matchingIds: new Set<string>(),
		favoriteKeys: new Set<string>(),
		starable: () => true,
		hasFileMenu: () => true,
		ontoggle: (key: string) => {
			if (expanded.has(key)) expanded.delete(key);
			else expanded.add(key);
			void view.rerender({ rows: rowsNow() });
		},
		onselect: (id: string, mode: string) => calls.push(`open ${id} ${mode}`),
		onloadmore: (key: string) => {
			limits.set(key, (limits.get(key) ?? 60) + 60);
			void view.rerender({ rows: rowsNow() });
		},
		onfoldermenu: (_f: string, path: string) => calls.push(`folder menu ${path}`),
		onfilemenu: (f: LocalFile) => calls.push(`file menu ${f.id}`),
		onpin: () => {},
		onstar: () => {},
		onrowkey: (row: { key: string }, key: string) => calls.push(`${key} ${row.key}`)
	};
	const view = render(FolderTree, props);
	const focused = () => document.activeElement?.getAttribute('data-tree-key');
	const press = async (key: string, init: KeyboardEventInit = {}) => {
		await fireEvent.keyDown(document.activeElement!, { key, ...init });
		await tick();
		await tick();
	};
	return { calls, focused, press };
}

describe('FolderTree keys', () => {
	it('is one tab stop with levels and expansion states', () => {
		setup(['a/x.md', 'b.md']);
		const items = screen.getAllByRole('treeitem');
		expect(
			items.map((i) => [i.getAttribute('aria-level'), i.getAttribute('aria-expanded'), i.tabIndex])
		).toEqual([
			['1', 'true', 0],
			['2', 'false', -1],
			['2', null, -1]
		]);
	});

	it('walks rows, opens and enters with Right, closes and climbs with Left', async () => {
		const t = setup(['a/x.md', 'a/y.md', 'b.md']);
		screen.getAllByRole('treeitem')[0]!.focus();
		await t.press('ArrowDown');
		expect(t.focused()).toBe('F:a');
		await t.press('ArrowRight');
		expect(screen.getByRole('treeitem', { name: 'Collapse a' })).toBeTruthy();
		await t.press('ArrowRight');
		expect(t.focused()).toBe('file:a/x.md');
		await t.press('End');
		expect(t.focused()).toBe('file:b.md');
		await t.press('ArrowUp');
		await t.press('ArrowLeft');
		expect(t.focused()).toBe('F:a');
		await t.press('ArrowLeft');
		expect(screen.getByRole('treeitem', { name: 'Expand a' })).toBeTruthy();
		await t.press('Home');
		expect(t.focused()).toBe('F:');
	});

	it('opens with Enter and Ctrl+Enter, jumps by typed letters, and runs F2, Delete and the menu key', async () => {
		const t = setup(['alpha.md', 'beta.md', 'bravo.md']);
		screen.getAllByRole('treeitem')[0]!.focus();
		await t.press('b');
		expect(t.focused()).toBe('file:beta.md');
		await t.press('r');
		expect(t.focused()).toBe('file:bravo.md');
		await t.press('Enter');
		await t.press('Enter', { ctrlKey: true });
		await t.press('F2');
		await t.press('Delete');
		await t.press('F10', { shiftKey: true });
		expect(t.calls).toEqual([
			'open bravo.md current',
			'open bravo.md new',
			'rename file:bravo.md',
			'delete file:bravo.md',
			'file menu bravo.md'
		]);
	});

	it('draws only the rows near the view, reaches the others by key, and pages at the sentinel', async () => {
		const t = setup([], 130);
		await fireEvent.click(screen.getByRole('treeitem', { name: 'Expand many' }));
		await tick();
		const tree = screen.getByRole('tree');
		// Two folder rows, 60 files and the sentinel, at 24 px a row and 1 px for the sentinel.
		expect(tree.style.height).toBe(`${62 * 24 + 1}px`);
		expect(screen.getAllByRole('treeitem').length).toBeLessThan(62);
		expect(screen.queryByRole('treeitem', { name: 'Open n059.md' })).toBeNull();
		screen.getByRole('treeitem', { name: 'Open n000.md' }).focus();
		await t.press('End');
		expect(t.focused()).toBe('file:many/n059.md');
		await t.press('ArrowDown');
		expect(t.focused()).toBe('file:many/n060.md');
		expect(tree.style.height).toBe(`${122 * 24 + 1}px`);
		await t.press('ArrowUp');
		expect(t.focused()).toBe('file:many/n059.md');
		await t.press('Home');
		expect(t.focused()).toBe('F:');
		await t.press('n');
		await t.press('1');
		await t.press('1');
		await t.press('9');
		expect(t.focused()).toBe('file:many/n119.md');
	});

	it('opens on click, in a new tab with Ctrl+click or a middle click', async () => {
		const t = setup(['a.md']);
		const row = screen.getByRole('treeitem', { name: 'Open a.md' });
		await fireEvent.click(row);
		await fireEvent.click(row, { ctrlKey: true });
		// A middle press released as an auxclick, then one an engine reports as a main click.
		await fireEvent.mouseDown(row, { button: 1 });
		await fireEvent(row, new MouseEvent('auxclick', { button: 1, bubbles: true }));
		await fireEvent.click(row);
		await fireEvent.mouseDown(row, { button: 1 });
		await fireEvent.click(row);
		await fireEvent.contextMenu(row);
		expect(t.calls).toEqual([
			'open a.md current',
			'open a.md new',
			'open a.md new',
			'open a.md current',
			'open a.md new',
			'file menu a.md'
		]);
	});
});
