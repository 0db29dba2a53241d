/**
 * The tree's costs measured in the page that paints it (the WebDriver benchmark calls this):
 * each measure runs from an action to the next frame painted after the tree shows its result,
 * and the baseline paints a flat list of the same names in the same page, timed the same way.
 */
import { get } from 'svelte/store';
import { localFilesListFiltered, treeView } from '$lib/core/workspace/store';
import { treeKey } from '$lib/core/workspace/treeIndex';
import { nextPaint } from '$lib/core/perf/paint';

/** Milliseconds from `start` to the first painted frame after which `ready` holds. */
async function paintedWhen(
	start: number,
	ready: () => boolean,
	timeoutMs = 60000
): Promise<number> {
	for (;;) {
		const painted = await nextPaint();
		if (ready()) return painted - start;
		if (painted - start > timeoutMs) throw new Error('The tree did not show the change in time');
	}
}

const tree = () => document.querySelector<HTMLElement>('[role="tree"]');
/** The rows the tree holds, drawn or not (it draws only those near the view). */
const rowCount = () => Number(tree()?.dataset.rows ?? 0);

/** The names of every file the tree holds. */
export function fileNames(): string[] {
	return get(localFilesListFiltered).map((f) => f.name);
}

/**
 * Paints the names as a plain list of blocks beside the tree, in the sidebar's font and width
 * (blocks rather than list items, whose numbering the web view lays out in quadratic time).
 */
export async function flatListPaint(names: readonly string[]): Promise<number> {
	const holder = document.createElement('div');
	holder.style.cssText =
		'position:fixed;left:0;top:0;width:280px;height:100vh;overflow:auto;z-index:1000;background:inherit';
	const start = performance.now();
	const list = document.createElement('div');
	for (const name of names) {
		const item = document.createElement('div');
		item.textContent = name;
		list.appendChild(item);
	}
	holder.appendChild(list);
	document.body.appendChild(holder);
	const painted = await paintedWhen(start, () => true);
	holder.remove();
	await nextPaint();
	return painted;
}

/** The keys of every directory of every tracked folder, the folders themselves first. */
function directoryKeys(): string[] {
	const keys = new Set<string>();
	for (const file of get(localFilesListFiltered)) {
		if (file.folderId === null) continue;
		keys.add(treeKey(file.folderId, ''));
		const parts = file.relativePath.split('/');
		let path = '';
		for (let i = 0; i < parts.length - 1; i++) {
			path = path === '' ? (parts[i] as string) : `${path}/${parts[i]}`;
			keys.add(treeKey(file.folderId, path));
		}
	}
	return [...keys];
}

/** Closes every node and waits for the tree to show only its folders. */
export async function collapseAll(): Promise<void> {
	const open = [...get(treeView).expandedFolders];
	for (const key of open) treeView.toggleTreeNode(key);
	await paintedWhen(performance.now(), () => tree()?.querySelector('[aria-level="2"]') == null);
}

/** Opens every directory in one change: time to the painted tree, and the rows it shows. */
export async function expandAll(): Promise<{ ms: number; rows: number }> {
	const keys = directoryKeys();
	const start = performance.now();
	treeView.expandTreeNodes(keys);
	const ms = await paintedWhen(start, () => rowCount() > keys.length);
	return { ms, rows: rowCount() };
}

/** Opens one directory (and the nodes above it): time to the painted tree. */
export async function expandDirectory(folderPath: string): Promise<{ ms: number; rows: number }> {
	const keys = directoryKeys().filter((key) => {
		const path = key.slice(key.indexOf(':') + 1);
		return path === '' || folderPath === path || folderPath.startsWith(`${path}/`);
	});
	const before = rowCount();
	const start = performance.now();
	treeView.expandTreeNodes(keys);
	const ms = await paintedWhen(start, () => rowCount() > before + 1);
	return { ms, rows: rowCount() };
}

/**
 * Brings a directory's row into view the way a breadcrumb does (the tree scrolls it to the
 * middle) and waits until it is drawn.
 */
export async function showDirectory(folderPath: string): Promise<void> {
	const key = directoryKeys().find((k) => k.slice(k.indexOf(':') + 1) === folderPath);
	if (!key) throw new Error(`No directory ${folderPath}`);
	treeView.highlightTreeNode(key);
	const drawn = () =>
		[...(tree()?.querySelectorAll<HTMLElement>('[data-tree-key]') ?? [])].some(
			(row) => row.dataset.treeKey === key
		);
	await paintedWhen(performance.now(), drawn);
	// Let the smooth scroll come to rest.
	await new Promise((resolve) => setTimeout(resolve, 1000));
}

/**
 * Waits for a file named `name` to enter the store (another program wrote it) and answers the
 * time from the store's change to the tree painting its row.
 */
export function outsideChangePainted(name: string, timeoutMs = 60000): Promise<number> {
	return new Promise((resolve, reject) => {
		let changedAt: number | null = null;
		const timer = setTimeout(() => {
			stop();
			reject(new Error(`No file named ${name} reached the tree`));
		}, timeoutMs);
		const stop = localFilesListFiltered.subscribe((files) => {
			if (changedAt !== null || !files.some((f) => f.name === name)) return;
			changedAt = performance.now();
			queueMicrotask(() => stop());
			const shown = () =>
				[...(tree()?.querySelectorAll('[role="treeitem"] .name') ?? [])].some(
					(node) => node.textContent === name
				);
			paintedWhen(changedAt, shown).then((ms) => {
				clearTimeout(timer);
				resolve(ms);
			}, reject);
		});
	});
}
