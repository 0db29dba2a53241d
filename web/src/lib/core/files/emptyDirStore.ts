/**
 * The known empty directories of every tracked folder, which the tree shows and the folder watch
 * uses. Every change is an op; ops made while a scan of the folder runs are recorded in that
 * scan's log so its answer cannot undo them. Each workspace keeps its own store of them.
 */
import { get, writable, type Readable } from 'svelte/store';
import { removeStorage } from '$lib/core/stores/storage';
import {
	applyEmptyDirOp,
	mergeEmptyDirScan,
	type EmptyDirOp,
	type EmptyDirScanLog,
	type EmptyDirScanResult
} from './emptyDirOps';

/** Where an earlier version kept the lists; they are rebuilt by scans now. */
export const LEGACY_EMPTY_DIRS_KEY = 'localFiles_emptyDirs';

export type EmptyDirMap = ReadonlyMap<string, readonly string[]>;

export function createEmptyDirsStore() {
	const lists = writable<EmptyDirMap>(new Map());
	const logs = new Map<string, Set<EmptyDirScanLog>>();
	let epoch = 0;

	function write(folderId: string, next: readonly string[]): void {
		lists.update((map) => {
			const copy = new Map(map);
			if (next.length === 0) copy.delete(folderId);
			else copy.set(folderId, next);
			return copy;
		});
	}

	function listOf(folderId: string): readonly string[] {
		return get(lists).get(folderId) ?? [];
	}

	function apply(folderId: string, op: EmptyDirOp): void {
		epoch++;
		for (const log of logs.get(folderId) ?? []) log.ops.push(op);
		const before = listOf(folderId);
		const after = applyEmptyDirOp(before, op);
		if (after !== before) write(folderId, after);
	}

	return {
		subscribe: lists.subscribe as Readable<EmptyDirMap>['subscribe'],
		get: listOf,
		/** Counts every op of every folder. */
		epoch: () => epoch,
		apply,
		/** Replaces a folder's list through add and remove ops, so open scan logs see them. */
		set(folderId: string, dirs: readonly string[]): void {
			const wanted = new Set(dirs);
			for (const path of listOf(folderId))
				if (!wanted.has(path)) apply(folderId, { kind: 'remove', path });
			for (const path of wanted) apply(folderId, { kind: 'add', path });
		},
		clear(folderId: string): void {
			apply(folderId, { kind: 'clear' });
		},
		clearAll(): void {
			for (const folderId of [...get(lists).keys()]) apply(folderId, { kind: 'clear' });
		},
		openScanLog(folderId: string): EmptyDirScanLog {
			const log: EmptyDirScanLog = { epoch, ops: [] };
			let open = logs.get(folderId);
			if (!open) logs.set(folderId, (open = new Set()));
			open.add(log);
			return log;
		},
		closeScanLog(folderId: string, log: EmptyDirScanLog): void {
			const open = logs.get(folderId);
			open?.delete(log);
			if (open?.size === 0) logs.delete(folderId);
		},
		/** Applies a scan's directories and closes its log. */
		applyScan(folderId: string, scan: EmptyDirScanResult): void {
			const before = listOf(folderId);
			const after = mergeEmptyDirScan(before, scan);
			if (scan.log) this.closeScanLog(folderId, scan.log);
			const same = after.length === before.length && after.every((p) => before.includes(p));
			if (!same) write(folderId, after);
		}
	};
}

export type EmptyDirsStore = ReturnType<typeof createEmptyDirsStore>;

/** The lists as a reader sees them: now, and as they change. */
export type EmptyDirsSource = Pick<EmptyDirsStore, 'subscribe' | 'get'>;

removeStorage(LEGACY_EMPTY_DIRS_KEY);
