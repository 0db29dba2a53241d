/**
 * The store's part in folding duplicate records of one file into one: before a fold the open
 * buffer must be readable and writes of the ids must settle; after it, everything the store
 * keeps per file follows the record that was kept.
 */
import { raceDeadline } from '$lib/core/files/backend/native';
import type { FoldObserver, LocalFile } from '$lib/core/files/db';
import type { StoreContext } from './state';

export const FOLD_UNSERIALIZABLE = 'Cannot fold an unserializable live buffer';
export const FOLD_TIMED_OUT = 'Local identity writes timed out; fold deferred';

export function foldObserver(ctx: StoreContext): FoldObserver {
	return {
		async before(ids, deadline) {
			const memory = ctx.memory;
			const open = ctx.current.currentFileId;
			const involvesOpen = open !== null && ids.includes(open);
			if (involvesOpen) {
				if (!ctx.ops.readCurrentBuffer()) throw new Error(FOLD_UNSERIALIZABLE);
				ctx.ops.cancelAutosave();
			}
			let end!: () => void;
			const ended = new Promise<void>((resolve) => (end = resolve));
			for (const id of ids) memory.folding.set(id, ended);
			const release = () => {
				for (const id of ids) if (memory.folding.get(id) === ended) memory.folding.delete(id);
				end();
				if (ctx.current.hasUnsavedChanges && ctx.current.syncStatus !== 'missing')
					ctx.ops.scheduleAutosave();
			};
			try {
				const settled = Promise.all([
					memory.saveQueue.idle(),
					...ids.map((id) => memory.guardedQueues.get(id)?.idle()),
					...ids.map((id) => memory.acceptance.get(id))
				]);
				await raceDeadline(settled, deadline - performance.now(), FOLD_TIMED_OUT);
				if (involvesOpen && !ctx.ops.readCurrentBuffer()) throw new Error(FOLD_UNSERIALIZABLE);
			} catch (error) {
				release();
				throw error;
			}
			return release;
		},
		async after(kept: LocalFile, droppedIds: string[]) {
			const memory = ctx.memory;
			for (const dropped of droppedIds) memory.moveFile(dropped, kept.id);
			const dropped = new Set(droppedIds);
			const s = ctx.current;
			const openDropped = s.currentFileId !== null && dropped.has(s.currentFileId);
			memory.openGeneration += 1;
			await ctx.backend.removeLocalSearch(droppedIds).catch(() => {});
			const files = s.files.filter((f) => !dropped.has(f.id) && f.id !== kept.id);
			const patch: Partial<typeof s> = { files: [...files, kept], searchResults: [] };
			if (openDropped) {
				patch.currentFileId = kept.id;
				if (s.syncStatus === 'missing' && kept.status === 'synced')
					patch.syncStatus = s.hasUnsavedChanges ? 'unsaved' : 'synced';
			}
			ctx.patch(patch);
			await ctx.backend.registerLocalSearch([kept.id]).catch(() => {});
		}
	};
}
