import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import SidebarContextMenu from './SidebarContextMenu.svelte';
import { fileMenuItems, type FileMenuContext } from './fileMenu';
import { askRepositoryForMenu, folderMenuItems, folderTargetExists } from './folderMenu';
import { platformWords } from '$lib/core/ui/platformWords';

const items = [
	{ id: 'one', label: 'One' },
	{ id: 'two', label: 'Two' },
	{ id: 'bad', label: 'Delete', dangerous: true }
];

async function openMenu(prepare: (opener: HTMLElement) => void = () => {}) {
	const opener = document.createElement('button');
	prepare(opener);
	document.body.append(opener);
	const log: string[] = [];
	render(SidebarContextMenu, {
		x: 10,
		y: 10,
		items,
		ariaLabel: 'Actions for a',
		returnFocusTo: opener,
		onselect: (id: string) => log.push(`select ${id}`),
		onclose: () => log.push('close')
	});
	await tick();
	await tick();
	return { opener, log };
}

describe('SidebarContextMenu', () => {
	it('focuses the first item, moves round with the arrows, Home and End', async () => {
		await openMenu();
		const focused = () => document.activeElement?.textContent;
		expect(focused()).toBe('One');
		const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
		await press('ArrowUp');
		expect(focused()).toBe('Delete');
		await press('ArrowDown');
		expect(focused()).toBe('One');
		await press('End');
		expect(focused()).toBe('Delete');
		await press('Home');
		expect(focused()).toBe('One');
	});

	it('choosing runs the item while its owner still holds the menu, then closes and returns the focus; Escape closes; a press outside closes', async () => {
		const { opener, log } = await openMenu();
		await fireEvent.click(screen.getByRole('menuitem', { name: 'Two' }));
		expect(log).toEqual(['select two', 'close']);
		expect(document.activeElement).toBe(opener);
		await fireEvent.keyDown(screen.getByRole('menuitem', { name: 'One' }), { key: 'Escape' });
		await fireEvent.pointerDown(document.body);
		expect(log).toEqual(['select two', 'close', 'close', 'close']);
	});

	it.each(['Escape', 'Tab'])(
		'%s gives the focus back to the row whose owner drops the menu as it closes',
		async (key) => {
			// The owners pass the row as a value read from the menu they hold: gone once closed.
			const opener = document.createElement('button');
			document.body.append(opener);
			let open = true;
			render(SidebarContextMenu, {
				x: 10,
				y: 10,
				items,
				ariaLabel: 'Actions for a',
				get returnFocusTo() {
					if (!open) throw new TypeError("null is not an object (evaluating 'menu.at')");
					return opener;
				},
				onselect: () => {},
				onclose: () => (open = false)
			});
			await tick();
			await tick();
			await fireEvent.keyDown(document.activeElement!, { key });
			expect(open).toBe(false);
			expect(document.activeElement).toBe(opener);
		}
	);

	it('stays open through a scroll or resize that left its opener in place, closes on one that moved it', async () => {
		let top = 40;
		const at = (opener: HTMLElement) =>
			(opener.getBoundingClientRect = () => ({ left: 8, top }) as DOMRect);
		const { log } = await openMenu(at);
		const editor = document.createElement('div');
		document.body.append(editor);
		await fireEvent.scroll(editor);
		await fireEvent(window, new Event('resize'));
		expect(log).toEqual([]);
		expect(document.activeElement?.textContent).toBe('One');
		top = 10;
		await fireEvent.scroll(editor);
		expect(log).toEqual(['close']);
	});
});

describe('folder menu', () => {
	const ctx = {
		canCreateFile: true,
		inRepository: false,
		pulling: false,
		searching: false,
		position: 0,
		count: 3
	};
	const ids = (path: string, over = {}) =>
		folderMenuItems({ folderId: 'F', path, name: 'x' }, { ...ctx, ...over }).map((i) => i.id);

	it.each([
		[
			'the first root',
			'',
			{},
			['newfile', 'newsubfolder', 'copypath', 'movedown', 'settings', 'remove']
		],
		[
			'the last root',
			'',
			{ position: 2 },
			['newfile', 'newsubfolder', 'copypath', 'moveup', 'settings', 'remove']
		],
		[
			'a root during a search',
			'',
			{ position: 1, searching: true },
			['newfile', 'newsubfolder', 'copypath', 'settings', 'remove']
		],
		[
			'a subfolder in a repository',
			'a',
			{ inRepository: true, canCreateFile: false },
			['newsubfolder', 'rename', 'copypath', 'pull', 'delete']
		]
	])('%s', (_n, path, over, expected) => {
		expect(ids(path, over)).toEqual(expected);
	});

	it('runs nothing for a folder that vanished', () => {
		const world = {
			trackedFolderIds: new Set(['F']),
			favoriteKeys: new Set<string>(),
			holdsSomething: (_f: string, p: string) => p === 'kept'
		};
		expect(
			[
				{ folderId: 'G', path: '' },
				{ folderId: 'F', path: '' },
				{ folderId: 'F', path: 'kept' },
				{ folderId: 'F', path: 'gone' }
			].map((t) => folderTargetExists({ ...t, name: 'x' }, world))
		).toEqual([false, true, true, false]);
	});
});

describe('the repository question of a folder menu', () => {
	// What the menu sees, at each time (ms), for a lookup that answers (or fails) at `at`.
	it.each([
		['a quick yes opens with the git items', 100, 'yes', ['100 open yes']],
		['a quick no', 100, 'no', ['100 open no']],
		['a failed lookup counts as no at once', 100, 'fails', ['100 open no']],
		['a hanging lookup opens without them after 400 ms', null, 'yes', ['400 open no']],
		['a late yes adds them to the open menu', 900, 'yes', ['400 open no', '900 found']],
		['a late no changes nothing', 900, 'no', ['400 open no']]
	] as const)('%s', async (_name, at, answer, expected) => {
		vi.useFakeTimers({ now: 0 });
		try {
			const seen: string[] = [];
			const lookup = new Promise<boolean>((resolve, reject) => {
				if (at !== null)
					setTimeout(
						() => (answer === 'fails' ? reject(new Error('x')) : resolve(answer === 'yes')),
						at
					);
			});
			askRepositoryForMenu(
				lookup,
				400,
				(repo) => seen.push(`${Date.now()} open ${repo ? 'yes' : 'no'}`),
				() => seen.push(`${Date.now()} found`)
			);
			await vi.advanceTimersByTimeAsync(2000);
			expect(seen).toEqual(expected);
		} finally {
			vi.useRealTimers();
		}
	});
});

describe('file menu', () => {
	const context = (over: Partial<FileMenuContext> = {}): FileMenuContext => ({
		desktop: true,
		missing: false,
		excludedRules: [],
		normalizeRule: (r) => r.trim(),
		handlers: { rename: true, reveal: true, copyPath: true, trash: true },
		words: platformWords(false),
		...over
	});
	const f = (relativePath: string, folderId: string | null = 'F') => ({
		id: relativePath,
		folderId,
		name: relativePath.split('/').pop() as string,
		relativePath,
		absolutePath: `/n/${relativePath}`
	});
	const labels = (file: ReturnType<typeof f>, over = {}) =>
		fileMenuItems(file, context(over)).map((i) => i.label);

	it('offers the Linux words and exclusion after the favorite item', () => {
		expect(labels(f('a/note.md'))).toEqual([
			'Open',
			'Open in New Tab',
			'Add to Favorites',
			'Exclude from watching',
			'Rename…',
			'Reveal in File Manager',
			'Copy File Path',
			'Share to cloud',
			'Move to Trash'
		]);
	});

	it.each([
		['a YAML file has no rename', f('data.yaml'), {}, 'Rename…', false],
		[
			'a file outside every folder can leave the Recents',
			f('x.md', null),
			{},
			'Remove from Recents',
			true
		],
		[
			'a file outside every folder cannot be excluded',
			f('x.md', null),
			{},
			'Exclude from watching',
			false
		],
		['a path with "*" cannot be excluded', f('a*b.md'), {}, 'Exclude from watching', false],
		[
			'an excluded file is not offered again',
			f('d/x.md'),
			{ excludedRules: ['d'] },
			'Exclude from watching',
			false
		],
		['a missing file cannot be trashed', f('x.md'), { missing: true }, 'Move to Trash', false]
	])('%s', (_n, file, over, label, present) => {
		expect(labels(file, over).includes(label)).toBe(present);
	});
});
