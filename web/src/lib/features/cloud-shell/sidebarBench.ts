/**
 * The cloud sidebar's measures, run by bench/cloud_tree.mjs inside the real program: the folder
 * tree painted with every folder open, and My notes scrolled from top to bottom, each beside a
 * plain list of the same names painted or scrolled in the same box of the same page.
 */
import { flushSync, mount, unmount } from 'svelte';
import { get } from 'svelte/store';
import { fetchRecentNotes, type RecentNote } from '$lib/core/cloud/api/endpoints';
import {
	expandedFoldersStore,
	foldersStore,
	selectedSpace,
	spacesStore
} from '$lib/core/cloud/stores';
import { promptsStore } from '$lib/core/cloud/notes/promptsStore';
import UnifiedFolderTree from '$lib/features/cloud-tree/UnifiedFolderTree.svelte';
import RecentNotesList from './RecentNotesList.svelte';

export interface Comparison {
	rows: number;
	/** The rows the measured side had on the page when it was painted. */
	onPage?: number;
	baselineMs: number;
	measuredMs: number;
}

const frame = () => new Promise<void>((done) => requestAnimationFrame(() => done()));
/** Two frames and a task: the first frame holds the new rows, the second comes after its paint. */
const painted = async () => {
	await frame();
	await frame();
	await new Promise((done) => setTimeout(done, 0));
};
const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;

/** A box the size of the sidebar's list, fixed on the page above everything. */
function box(): HTMLElement {
	const host = document.createElement('div');
	host.style.cssText =
		'position:fixed;left:0;top:0;width:288px;height:900px;overflow:auto;z-index:9999;background:var(--surface);';
	document.body.append(host);
	return host;
}

function flatList(host: HTMLElement, names: readonly string[]): HTMLElement {
	const list = document.createElement('ul');
	list.style.cssText = 'margin:0;padding:0;list-style:none;';
	for (const name of names) {
		const item = document.createElement('li');
		item.style.cssText =
			'padding:4px 8px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;';
		item.textContent = name;
		list.append(item);
	}
	host.append(list);
	return list;
}

/** Loads the personal space's folders and every folder's notes, and opens every folder. */
export async function openWholeTree(): Promise<{ folders: number; notes: number }> {
	await spacesStore.load();
	const space = get(selectedSpace);
	if (!space) throw new Error('no personal space');
	await foldersStore.loadForSpace(space.id);
	const folders = get(foldersStore).foldersBySpace[space.id] ?? [];
	for (let at = 0; at < folders.length; at += 50)
		await Promise.all(folders.slice(at, at + 50).map((f) => promptsStore.loadForFolder(f.id)));
	expandedFoldersStore.resetTo(folders.map((f) => f.id));
	const byFolder = get(promptsStore).promptsByFolder;
	return {
		folders: folders.length,
		notes: folders.reduce((sum, f) => sum + (byFolder[f.id]?.length ?? 0), 0)
	};
}

/** The names the open tree shows: the section, then each folder followed by its notes. */
function treeNames(): string[] {
	const space = get(selectedSpace);
	const folders = space ? (get(foldersStore).foldersBySpace[space.id] ?? []) : [];
	const byFolder = get(promptsStore).promptsByFolder;
	const names = [space?.name ?? 'Personal'];
	for (const folder of folders) {
		names.push(folder.name);
		for (const note of byFolder[folder.id] ?? []) names.push(note.title || 'Untitled');
	}
	return names;
}

async function until(check: () => boolean, what: string): Promise<void> {
	const limit = performance.now() + 60_000;
	while (!check()) {
		if (performance.now() > limit) throw new Error(`timed out waiting for ${what}`);
		await frame();
	}
}

/**
 * The open tree painted from what the stores hold, against the same names painted as a plain
 * list: the median of `rounds` of each, taken in turns.
 */
export async function treePaint(rounds = 5): Promise<Comparison> {
	const names = treeNames();
	const tree: number[] = [];
	const flat: number[] = [];
	let onPage = 0;
	for (let round = 0; round < rounds; round++) {
		const host = box();
		await painted();
		let start = performance.now();
		const component = mount(UnifiedFolderTree, { target: host, props: {} });
		flushSync();
		await until(() => host.querySelector('[role=tree], [role=alert]') !== null, 'the tree');
		const failure = host.querySelector('[role=alert]');
		if (failure) throw new Error(`the tree failed: ${failure.textContent}`);
		await painted();
		tree.push(performance.now() - start);
		onPage = host.querySelectorAll('[role=treeitem]').length;
		await unmount(component);
		host.remove();
		if (onPage === 0) throw new Error('the tree showed no rows');

		const plain = box();
		await painted();
		start = performance.now();
		flatList(plain, names);
		await painted();
		flat.push(performance.now() - start);
		plain.remove();
	}
	return { rows: names.length, onPage, baselineMs: median(flat), measuredMs: median(tree) };
}

/** Scrolls a box from top to bottom one box height a frame; answers the time it took. */
async function scrollThrough(host: HTMLElement): Promise<number> {
	host.scrollTop = 0;
	await painted();
	const start = performance.now();
	while (host.scrollTop + host.clientHeight < host.scrollHeight - 1) {
		host.scrollTop += host.clientHeight;
		await frame();
	}
	await painted();
	return performance.now() - start;
}

/**
 * My notes holding `notes`, scrolled from the first to the last, against a plain list of the
 * same titles scrolled in the same box: medians of `rounds`.
 */
export async function recentScroll(notes: RecentNote[], rounds = 5): Promise<Comparison> {
	const list: number[] = [];
	const flat: number[] = [];
	for (let round = 0; round < rounds; round++) {
		const host = box();
		const component = mount(RecentNotesList, {
			target: host,
			props: {
				notes,
				loading: false,
				hasMore: false,
				currentNoteId: null,
				personalLabel: 'Bench',
				onselect: () => {},
				onloadmore: () => {}
			}
		});
		flushSync();
		list.push(await scrollThrough(host));
		await unmount(component);
		host.remove();

		const plain = box();
		flatList(
			plain,
			notes.map((n) => n.title || 'Untitled Note')
		);
		flat.push(await scrollThrough(plain));
		plain.remove();
	}
	return { rows: notes.length, baselineMs: median(flat), measuredMs: median(list) };
}

/** My notes' first `count` notes, fetched as the list pages them. */
export async function recentNotes(count: number): Promise<RecentNote[]> {
	const notes: RecentNote[] = [];
	while (notes.length < count) {
		const page = await fetchRecentNotes(100, notes.length);
		if (!page.data) throw new Error(page.error?.message ?? 'My notes did not load');
		notes.push(...page.data.prompts);
		if (!page.data.has_more || page.data.prompts.length === 0) break;
	}
	return notes.slice(0, count);
}
