/**
 * The workspace's part in folding duplicate records of one file into one: before a fold the open
 * buffer must be readable and writes of the ids must settle; after it, everything the workspace
 * keeps per file follows the record that was kept: the records, the open note, the working
 * memory and the search's results.
 */
import { raceDeadline } from '$lib/core/files/backend/native';
import type { FoldObserver, LocalFile } from '$lib/core/files/db';
import type { Reads } from './concern';
import type { EditorBufferOperations } from './editorBuffer';
import type { OpenNoteState } from './note';
import type { OpenFileOperations } from './openFile';
import type { Records } from './records';
import type { SearchOperations } from './search/storeSearch';
import type { Shared } from './state';

/** Folds the records; reads the open note and asks its owners and the search to follow. */
export type FoldContext = Pick<Shared, 'backend' | 'memory'> & {
	records: Records;
	note: Reads<OpenNoteState>;
};

export interface FoldPeers {
	editor: Pick<EditorBufferOperations, 'readCurrentBuffer'> & {
		internal: Pick<EditorBufferOperations['internal'], 'cancelAutosave' | 'scheduleAutosave'>;
	};
	open: { internal: Pick<OpenFileOperations['internal'], 'followFold'> };
	search: { internal: Pick<SearchOperations['internal'], 'dropResults'> };
}

export const FOLD_UNSERIALIZABLE = 'Cannot fold an unserializable live buffer';
export const FOLD_TIMED_OUT = 'Local identity writes timed out; fold deferred';

export function foldObserver(ctx: FoldContext, { editor, open, search }: FoldPeers): FoldObserver {
	return {
		async before(ids, deadline) {
			const memory = ctx.memory;
			const openId = ctx.note.current.currentFileId;
			const involvesOpen = openId !== null && ids.includes(openId);
			if (involvesOpen) {
				if (!editor.readCurrentBuffer()) throw new Error(FOLD_UNSERIALIZABLE);
				editor.internal.cancelAutosave();
			}
			let end!: () => void;
			const ended = new Promise<void>((resolve) => (end = resolve));
			for (const id of ids) memory.folding.set(id, ended);
			const release = () => {
				for (const id of ids) if (memory.folding.get(id) === ended) memory.folding.delete(id);
				end();
				if (ctx.note.current.hasUnsavedChanges && ctx.note.current.syncStatus !== 'missing')
					editor.internal.scheduleAutosave();
			};
			try {
				const settled = Promise.all([
					memory.saveQueue.idle(),
					...ids.map((id) => memory.guardedQueues.get(id)?.idle()),
					...ids.map((id) => memory.acceptance.get(id))
				]);
				await raceDeadline(settled, deadline - performance.now(), FOLD_TIMED_OUT);
				if (involvesOpen && !editor.readCurrentBuffer()) throw new Error(FOLD_UNSERIALIZABLE);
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
			const files = ctx.records.current.files;
			const followOpen = open.internal.followFold(dropped, kept);
			memory.openGeneration += 1;
			await ctx.backend.removeLocalSearch(droppedIds).catch(() => {});
			// The open note moves to the kept id before its old record goes.
			followOpen();
			ctx.records.foldInto(files, kept, dropped);
			search.internal.dropResults();
			await ctx.backend.registerLocalSearch([kept.id]).catch(() => {});
		}
	};
}
