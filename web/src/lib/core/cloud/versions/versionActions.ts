/**
 * Making, reverting and deleting a cloud note's versions. A deleted version is taken off the list
 * at once but only deleted on the service when its 10 s undo has passed: the service cannot bring
 * a deleted version back, so an undo that came after the delete would have nothing to restore.
 */
import { writable, type Readable } from 'svelte/store';
import type { Version } from '../api/endpoints';
import { versionNumber } from './versionRows';

export const UNDO_MS = 10_000;

export const VERSION_MESSAGES = {
	saveFirst: 'Please save your changes before creating a version',
	revertFailed: 'Failed to revert - please try again',
	deleteFailed: 'Failed to delete version',
	describeFailed: 'Failed to save version description'
} as const;

export interface VersionActionDeps {
	api: {
		create(noteId: string): Promise<Version>;
		delete(noteId: string, versionId: string): Promise<unknown>;
		updateDescription(noteId: string, versionId: string, description: string): Promise<unknown>;
	};
	/** Saves the note's text (through the editor's save path); answers whether it was saved. */
	saveContent(text: string): Promise<boolean>;
	/** Whether the note holds changes not yet saved. */
	unsaved(): boolean;
	/** Reloads the list (and whatever depends on the note's revision). */
	reload(noteId: string): Promise<void>;
	toasts: {
		error(message: string): void;
		withUndo(message: string, undo: () => void): void;
	};
	setTimeout(fn: () => void, ms: number): unknown;
	clearTimeout(handle: unknown): void;
}

export interface VersionActions {
	/** Versions taken off the list whose deletion waits for its undo to pass. */
	hidden: Readable<ReadonlySet<string>>;
	create(noteId: string): Promise<Version | null>;
	remove(noteId: string, version: Version): void;
	revert(noteId: string, version: Version, currentText: string): Promise<boolean>;
	describe(noteId: string, version: Version, description: string): Promise<boolean>;
	/** Sends the deletions still waiting (the page is going away). */
	flush(): void;
}

export function createVersionActions(deps: VersionActionDeps): VersionActions {
	const hidden = writable<ReadonlySet<string>>(new Set());
	const waiting = new Map<string, { handle: unknown; run: () => void }>();

	const setHidden = (id: string, on: boolean) =>
		hidden.update((set) => {
			const next = new Set(set);
			if (on) next.add(id);
			else next.delete(id);
			return next;
		});

	/** Hides the version now, deletes it when the undo has passed; answers the undo. */
	function deleteLater(noteId: string, version: Version): () => void {
		setHidden(version.id, true);
		const run = () => {
			waiting.delete(version.id);
			deps.api
				.delete(noteId, version.id)
				.then(() => deps.reload(noteId))
				.catch(() => {
					setHidden(version.id, false);
					deps.toasts.error(VERSION_MESSAGES.deleteFailed);
				})
				.finally(() => setHidden(version.id, false));
		};
		waiting.set(version.id, { handle: deps.setTimeout(run, UNDO_MS), run });
		return () => {
			const entry = waiting.get(version.id);
			if (!entry) return;
			deps.clearTimeout(entry.handle);
			waiting.delete(version.id);
			setHidden(version.id, false);
		};
	}

	return {
		hidden: { subscribe: hidden.subscribe },

		async create(noteId) {
			if (deps.unsaved()) {
				deps.toasts.error(VERSION_MESSAGES.saveFirst);
				return null;
			}
			try {
				const version = await deps.api.create(noteId);
				await deps.reload(noteId);
				return version;
			} catch {
				deps.toasts.error('Failed to create version');
				return null;
			}
		},

		remove(noteId, version) {
			const undo = deleteLater(noteId, version);
			deps.toasts.withUndo(`Version v${versionNumber(version)} deleted`, undo);
		},

		async revert(noteId, version, currentText) {
			const content = typeof version.content === 'string' ? version.content : null;
			let saved = false;
			try {
				saved = content !== null && (await deps.saveContent(content));
			} catch {
				saved = false;
			}
			if (!saved) {
				deps.toasts.error(VERSION_MESSAGES.revertFailed);
				return false;
			}
			const undoDelete = deleteLater(noteId, version);
			deps.toasts.withUndo(`Reverted to v${versionNumber(version)} content`, () => {
				undoDelete();
				void deps.saveContent(currentText).then((ok) => {
					if (!ok) deps.toasts.error(VERSION_MESSAGES.revertFailed);
				});
			});
			return true;
		},

		async describe(noteId, version, description) {
			try {
				await deps.api.updateDescription(noteId, version.id, description);
				await deps.reload(noteId);
				return true;
			} catch {
				deps.toasts.error(VERSION_MESSAGES.describeFailed);
				return false;
			}
		},

		flush() {
			for (const [id, entry] of [...waiting]) {
				deps.clearTimeout(entry.handle);
				waiting.delete(id);
				entry.run();
			}
		}
	};
}
