/**
 * The open file's text between the editor and the disk: the editor's buffer flusher, content
 * updates, the debounced autosave and its holds, the one save queue, and the guarded write that
 * refuses to write over a disk text it did not expect.
 */
import { normalizeForComparison } from '$lib/core/markdown/roundtrip';
import { rewriteAssetPaths } from '$lib/core/files/assetLinks';
import { isReadOnlyKind } from '$lib/core/files/scanConfig';
import { auxiliary } from './aux';
import type { AcceptedOperations } from './accepted';
import type { Concern } from './concern';
import type { Flusher } from './memory';
import type { OpenNoteState } from './note';
import type { OpenFileOperations } from './openFile';
import type { Records } from './records';
import type { Shared } from './state';

export const AUTOSAVE_DELAY_MS = 1000;
export const AUTOSAVE_HOLD_MS = 1800000;
export const SAVE_FAILED = 'Failed to save file';
const FORMAT_ONLY_TOLERANCE = 0.15;

export interface UpdateContentOptions {
	userEdit?: boolean;
	recoveredEditorBuffer?: boolean;
	fromEditorFlush?: boolean;
	skipFormatOnlyCheck?: boolean;
}

export interface GuardedWriteResult {
	success: boolean;
	lastModified: number;
	conflict?: boolean;
	deferred?: boolean;
	missing?: boolean;
}

/** Owns the open note's text and save state (with `openFile.ts`); stamps a saved note's record. */
export type EditorBufferContext = Shared & { note: Concern<OpenNoteState>; records: Records };

/** What a save needs of the note's outside changes, which `openFile.ts` keeps. */
export type OutsideChanges = Pick<
	OpenFileOperations,
	'holdForOutsideChange' | 'reloadCurrentFile'
> & {
	internal: Pick<OpenFileOperations['internal'], 'markOpenMissing'>;
};

export interface SaveOptions {
	explicit?: boolean;
	expectedPriorContent?: string;
	/** The autosave: it never writes over a disk text the store has not seen. */
	background?: boolean;
}

/**
 * `outside` is reached late: opening a note saves the open one first (that group calls this
 * one), and a save that meets an outside change hands it to that group (this one calls it), so
 * the two depend on each other and one of them must be wired after both exist.
 */
export function editorBufferOperations(
	ctx: EditorBufferContext,
	accepted: Pick<
		AcceptedOperations['internal'],
		'observeBeforeVersion' | 'storeSnapshot' | 'indexText' | 'acceptAfterRead' | 'markEditedInApp'
	>,
	outside: () => OutsideChanges
) {
	let autosaveTimer: ReturnType<typeof setTimeout> | null = null;
	let holds = 0;
	const normalCache: [string, string][] = [];

	const memory = () => ctx.memory;
	const openIsReadOnly = () => {
		const file = ctx.records.file(ctx.note.current.currentFileId);
		return file !== null && isReadOnlyKind(file.name);
	};

	function normalizeContentForComparison(text: string): string {
		const hit = normalCache.find(([raw]) => raw === text);
		if (hit) return hit[1];
		const normal = normalizeForComparison(text);
		normalCache.unshift([text, normal]);
		normalCache.length = Math.min(normalCache.length, 3);
		return normal;
	}

	function cancelAutosave(): void {
		if (autosaveTimer !== null) clearTimeout(autosaveTimer);
		autosaveTimer = null;
	}

	function scheduleAutosave(): void {
		if (holds > 0) return;
		cancelAutosave();
		autosaveTimer = setTimeout(() => {
			autosaveTimer = null;
			void saveCurrentFile({ background: true });
		}, AUTOSAVE_DELAY_MS);
	}

	function holdAutosave(): () => void {
		holds += 1;
		cancelAutosave();
		let released = false;
		const release = () => {
			if (released) return;
			released = true;
			clearTimeout(timer);
			holds -= 1;
			if (
				holds === 0 &&
				ctx.note.current.hasUnsavedChanges &&
				ctx.note.current.syncStatus !== 'missing'
			)
				scheduleAutosave();
		};
		const timer = setTimeout(release, AUTOSAVE_HOLD_MS);
		return release;
	}

	function unsavedStatus(s: OpenNoteState): OpenNoteState['syncStatus'] {
		return s.syncStatus === 'missing' ? 'missing' : 'unsaved';
	}

	function markSaved(): void {
		cancelAutosave();
		ctx.note.patch({ hasUnsavedChanges: false, syncStatus: 'synced' });
	}

	function registerEditorBufferFlusher(flusher: Flusher, discard: () => void): () => void {
		memory().flusher = flusher;
		memory().discard = discard;
		return () => {
			if (memory().flusher !== flusher) return;
			memory().flusher = null;
			memory().discard = null;
			if (ctx.note.current.editorBufferPending)
				ctx.note.patch({
					editorBufferPending: false,
					hasUnsavedChanges: true,
					syncStatus: unsavedStatus(ctx.note.current)
				});
		};
	}

	/** Applies a pending rewrite of the open note's asset links (its folder was renamed). */
	function applyPendingAssetRewrite(): void {
		const pending = memory().pendingAssetRewrite;
		const s = ctx.note.current;
		if (!pending || pending.fileId !== s.currentFileId) return;
		memory().pendingAssetRewrite = null;
		const rewrite = rewriteAssetPaths(s.currentContent, pending.request);
		if (rewrite.kind !== 'rewrite') return;
		ctx.note.patch({
			currentContent: rewrite.content,
			hasUnsavedChanges: true,
			syncStatus: unsavedStatus(s)
		});
		scheduleAutosave();
	}

	/** Hands the editor's edits to the store; null when the buffer cannot be read now. */
	function readCurrentBuffer(explicit = false): OpenNoteState | null {
		const flusher = memory().flusher;
		if (!flusher) {
			if (ctx.note.current.editorBufferPending)
				ctx.note.patch({
					editorBufferPending: false,
					hasUnsavedChanges: true,
					syncStatus: unsavedStatus(ctx.note.current)
				});
		} else {
			let flushed: boolean;
			try {
				flushed = flusher(explicit);
			} catch (error) {
				console.error('[LocalFilesStore] the editor buffer could not be flushed:', error);
				flushed = false;
			}
			if (!flushed || ctx.note.current.editorBufferPending) return null;
		}
		const open = ctx.note.current.currentFileId;
		if (open) memory().refusedAnnounced.delete(open);
		applyPendingAssetRewrite();
		return ctx.note.current;
	}

	function markEditorBufferPending(): void {
		if (openIsReadOnly()) return;
		ctx.note.patch({
			editorBufferPending: true,
			hasUnsavedChanges: true,
			syncStatus: unsavedStatus(ctx.note.current)
		});
		if (ctx.note.current.syncStatus !== 'missing') scheduleAutosave();
	}

	function finishEditorBufferFlush(clean = false): void {
		ctx.note.patch({ editorBufferPending: false });
		const s = ctx.note.current;
		const baseline = memory().cleanBaseline;
		if (
			clean &&
			s.currentFileId !== null &&
			baseline?.fileId === s.currentFileId &&
			baseline.text === s.currentContent &&
			!(memory().writesInFlight.get(s.currentFileId) ?? 0) &&
			s.syncStatus !== 'missing'
		) {
			markSaved();
		}
	}

	function updateContent(content: string, options: UpdateContentOptions = {}): void {
		const s = ctx.note.current;
		if (openIsReadOnly()) {
			console.warn(
				'[LocalFilesStore] updateContent refused for a read-only record (YAML/JSON/HTML) — read-only by design (#470, #1882)'
			);
			return;
		}
		const missing = s.syncStatus === 'missing';
		if (options.recoveredEditorBuffer && !missing) scheduleAutosave();
		const fileId = s.currentFileId;
		const baseline = memory().cleanBaseline;
		if (content === s.currentContent) {
			if (baseline?.fileId === fileId && baseline.text === content && !missing) {
				markSaved();
			} else if (options.userEdit && fileId && s.hasUnsavedChanges) {
				memory().lastUserEdit.set(fileId, content);
			}
			return;
		}
		if (!options.skipFormatOnlyCheck) {
			const same =
				normalizeContentForComparison(content) === normalizeContentForComparison(s.currentContent);
			if (same) {
				const longer = Math.max(content.length, s.currentContent.length);
				const differs = Math.abs(content.length - s.currentContent.length) / (longer || 1);
				if (differs <= FORMAT_ONLY_TOLERANCE) {
					ctx.note.patch({ currentContent: content });
					return;
				}
				console.warn(
					`[LocalFilesStore] Safety check triggered: normalized match but raw differs by ${(differs * 100).toFixed(1)}% - treating as real change to prevent potential data loss`
				);
			}
		}
		ctx.note.patch({
			currentContent: content,
			hasUnsavedChanges: true,
			recoveredContentEdited: s.recoveredContentEdited || s.currentContentOrigin === 'recovered',
			syncStatus: unsavedStatus(s)
		});
		if (options.userEdit && fileId) memory().lastUserEdit.set(fileId, content);
		if (!missing && !options.fromEditorFlush && !options.recoveredEditorBuffer) scheduleAutosave();
	}

	/** Writes a file unless its disk text is not what the caller based its text on. */
	function guardedWrite(
		fileId: string,
		text: string,
		source: 'autosave-overwrite' | 'link-repair' | 'restore',
		base?: string,
		strict = false
	): Promise<GuardedWriteResult> {
		return memory()
			.guardedQueue(fileId)
			.run(async () => {
				if (memory().renaming.has(fileId))
					return { success: false, lastModified: 0, deferred: true };
				const read = await auxiliary('pre-write snapshot read', () => ctx.backend.readFile(fileId));
				if (base !== undefined) {
					if ((read === null && strict) || (read && (!read.stable || read.content !== base)))
						return { success: false, lastModified: read?.lastModified ?? 0, conflict: true };
				}
				const file = ctx.records.file(fileId);
				if (read?.stable && file) {
					await accepted.observeBeforeVersion(fileId, read.content);
					if (read.content !== text) await accepted.storeSnapshot(file, read.content, source);
				}
				const written = await ctx.backend.writeFile(fileId, text);
				if (written.success) {
					await accepted.indexText(fileId, text, written.lastModified);
					accepted.acceptAfterRead(
						fileId,
						{ content: text, lastModified: written.lastModified, stable: true },
						true
					);
				}
				return written;
			});
	}

	async function waitForFold(fileId: string | null): Promise<void> {
		const fold = fileId ? memory().folding.get(fileId) : undefined;
		if (fold) await fold;
	}

	async function saveCurrentFile(options: SaveOptions = {}): Promise<boolean> {
		await waitForFold(ctx.note.current.currentFileId);
		return memory().saveQueue.run(() => saveNow(options));
	}

	async function saveNow(options: SaveOptions): Promise<boolean> {
		if (!readCurrentBuffer(options.explicit)) return false;
		const s = ctx.note.current;
		const fileId = s.currentFileId;
		if (!fileId || !s.hasUnsavedChanges) return true;
		if (s.syncStatus === 'missing') return false;
		if (options.background && memory().outsideHeld.has(fileId)) return false;
		const text = s.currentContent;
		// The autosave writes only over the disk text last read or written: anything else is an
		// outside change the user has not seen yet.
		const baseline = memory().cleanBaseline;
		const guardedBase =
			options.expectedPriorContent ??
			(options.background && baseline?.fileId === fileId ? baseline.text : undefined);
		cancelAutosave();
		ctx.note.patch({ syncStatus: 'syncing' });
		const writes = memory().writesInFlight;
		writes.set(fileId, (writes.get(fileId) ?? 0) + 1);
		let result: GuardedWriteResult;
		try {
			result = await guardedWrite(fileId, text, 'autosave-overwrite', guardedBase);
		} catch (error) {
			console.error('[LocalFilesStore] save failed:', error);
			result = { success: false, lastModified: 0 };
		} finally {
			writes.set(fileId, (writes.get(fileId) ?? 1) - 1);
		}
		const stillOpen = () => ctx.note.current.currentFileId === fileId;
		if (result.conflict && options.expectedPriorContent === undefined) {
			if (stillOpen()) {
				ctx.note.patch({ syncStatus: unsavedStatus(ctx.note.current) });
				outside().holdForOutsideChange(fileId, result.lastModified);
			}
			return false;
		}
		if (result.conflict) {
			if (stillOpen()) {
				markSaved();
				await outside().reloadCurrentFile({ announce: true });
			}
			return false;
		}
		if (!result.success) {
			if (result.missing) {
				if (stillOpen()) await outside().internal.markOpenMissing();
				return false;
			}
			if (stillOpen()) ctx.note.patch({ syncStatus: 'unsaved' });
			if (!result.deferred) ctx.notices.show(SAVE_FAILED, 'error');
			return false;
		}
		memory().cleanBaseline = { fileId, text };
		memory().outsideHeld.delete(fileId);
		if (memory().lastUserEdit.get(fileId) === text) void accepted.markEditedInApp(fileId);
		ctx.records.patchFile(fileId, {
			lastModified: result.lastModified,
			contentModifiedAt: result.lastModified,
			status: 'synced'
		});
		if (stillOpen()) {
			const now = ctx.note.current;
			const editsArrived = now.currentContent !== text || now.editorBufferPending;
			ctx.note.patch({
				lastKnownModified: result.lastModified,
				currentContentOrigin: 'loaded',
				currentRecoverySource: null,
				hasUnsavedChanges: editsArrived,
				syncStatus: editsArrived ? 'unsaved' : 'synced'
			});
		}
		return true;
	}

	/** Saved under another name (Save As), the text leaves nothing unsaved behind it. */
	function markSavedElsewhere(): void {
		ctx.note.patch({ hasUnsavedChanges: false });
	}

	function flushSave(options: SaveOptions = {}): Promise<boolean> {
		cancelAutosave();
		return saveCurrentFile(options);
	}

	return {
		internal: { cancelAutosave, scheduleAutosave, guardedWrite, waitForFold, markSavedElsewhere },
		registerEditorBufferFlusher,
		readCurrentBuffer,
		markEditorBufferPending,
		finishEditorBufferFlush,
		updateContent,
		saveCurrentFile,
		flushSave,
		holdAutosave,
		normalizeContentForComparison,
		getOpenGeneration: () => ctx.memory.openGeneration
	};
}

export type EditorBufferOperations = ReturnType<typeof editorBufferOperations>;
