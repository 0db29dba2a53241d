/**
 * The open file's text between the editor and the disk: the editor's buffer flusher, content
 * updates, the debounced autosave and its holds, the one save queue, and the guarded write that
 * refuses to write over a disk text it did not expect.
 */
import { normalizeForComparison } from '$lib/core/markdown/roundtrip';
import { rewriteAssetPaths } from '$lib/core/files/assetLinks';
import { isReadOnlyKind } from '$lib/core/files/scanConfig';
import { auxiliary } from './aux';
import type { Flusher } from './memory';
import type { GuardedWriteResult } from './ops';
import type { LocalFilesState, StoreContext } from './state';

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

export interface SaveOptions {
	explicit?: boolean;
	expectedPriorContent?: string;
	/** The autosave: it never writes over a disk text the store has not seen. */
	background?: boolean;
}

export function editorBufferOperations(ctx: StoreContext) {
	let autosaveTimer: ReturnType<typeof setTimeout> | null = null;
	let holds = 0;
	const normalCache: [string, string][] = [];

	const memory = () => ctx.memory;
	const openIsReadOnly = () => {
		const file = ctx.file(ctx.current.currentFileId);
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
			if (holds === 0 && ctx.current.hasUnsavedChanges && ctx.current.syncStatus !== 'missing')
				scheduleAutosave();
		};
		const timer = setTimeout(release, AUTOSAVE_HOLD_MS);
		return release;
	}

	function unsavedStatus(s: LocalFilesState): LocalFilesState['syncStatus'] {
		return s.syncStatus === 'missing' ? 'missing' : 'unsaved';
	}

	function markSaved(): void {
		cancelAutosave();
		ctx.patch({ hasUnsavedChanges: false, syncStatus: 'synced' });
	}

	function registerEditorBufferFlusher(flusher: Flusher, discard: () => void): () => void {
		memory().flusher = flusher;
		memory().discard = discard;
		return () => {
			if (memory().flusher !== flusher) return;
			memory().flusher = null;
			memory().discard = null;
			if (ctx.current.editorBufferPending)
				ctx.patch({
					editorBufferPending: false,
					hasUnsavedChanges: true,
					syncStatus: unsavedStatus(ctx.current)
				});
		};
	}

	/** Applies a pending rewrite of the open note's asset links (its folder was renamed). */
	function applyPendingAssetRewrite(): void {
		const pending = memory().pendingAssetRewrite;
		const s = ctx.current;
		if (!pending || pending.fileId !== s.currentFileId) return;
		memory().pendingAssetRewrite = null;
		const rewrite = rewriteAssetPaths(s.currentContent, pending.request);
		if (rewrite.kind !== 'rewrite') return;
		ctx.patch({
			currentContent: rewrite.content,
			hasUnsavedChanges: true,
			syncStatus: unsavedStatus(s)
		});
		scheduleAutosave();
	}

	/** Hands the editor's edits to the store; null when the buffer cannot be read now. */
	function readCurrentBuffer(explicit = false): LocalFilesState | null {
		const flusher = memory().flusher;
		if (!flusher) {
			if (ctx.current.editorBufferPending)
				ctx.patch({
					editorBufferPending: false,
					hasUnsavedChanges: true,
					syncStatus: unsavedStatus(ctx.current)
				});
		} else {
			let flushed: boolean;
			try {
				flushed = flusher(explicit);
			} catch (error) {
				console.error('[LocalFilesStore] the editor buffer could not be flushed:', error);
				flushed = false;
			}
			if (!flushed || ctx.current.editorBufferPending) return null;
		}
		const open = ctx.current.currentFileId;
		if (open) memory().refusedAnnounced.delete(open);
		applyPendingAssetRewrite();
		return ctx.current;
	}

	function markEditorBufferPending(): void {
		if (openIsReadOnly()) return;
		ctx.patch({
			editorBufferPending: true,
			hasUnsavedChanges: true,
			syncStatus: unsavedStatus(ctx.current)
		});
		if (ctx.current.syncStatus !== 'missing') scheduleAutosave();
	}

	function finishEditorBufferFlush(clean = false): void {
		ctx.patch({ editorBufferPending: false });
		const s = ctx.current;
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
		const s = ctx.current;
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
					ctx.patch({ currentContent: content });
					return;
				}
				console.warn(
					`[LocalFilesStore] Safety check triggered: normalized match but raw differs by ${(differs * 100).toFixed(1)}% - treating as real change to prevent potential data loss`
				);
			}
		}
		ctx.patch({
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
				const file = ctx.file(fileId);
				if (read?.stable && file) {
					await ctx.ops.observeBeforeVersion(fileId, read.content);
					if (read.content !== text) await ctx.ops.storeSnapshot(file, read.content, source);
				}
				const written = await ctx.backend.writeFile(fileId, text);
				if (written.success) {
					await ctx.ops.indexText(fileId, text, written.lastModified);
					ctx.ops.acceptAfterRead(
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
		await waitForFold(ctx.current.currentFileId);
		return memory().saveQueue.run(() => saveNow(options));
	}

	async function saveNow(options: SaveOptions): Promise<boolean> {
		if (!readCurrentBuffer(options.explicit)) return false;
		const s = ctx.current;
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
		ctx.patch({ syncStatus: 'syncing' });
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
		const stillOpen = () => ctx.current.currentFileId === fileId;
		if (result.conflict && options.expectedPriorContent === undefined) {
			if (stillOpen()) {
				ctx.patch({ syncStatus: unsavedStatus(ctx.current) });
				ctx.ops.holdForOutsideChange(fileId, result.lastModified);
			}
			return false;
		}
		if (result.conflict) {
			if (stillOpen()) {
				markSaved();
				await ctx.ops.reloadCurrentFile({ announce: true });
			}
			return false;
		}
		if (!result.success) {
			if (result.missing) {
				if (stillOpen()) await ctx.ops.markOpenMissing();
				return false;
			}
			if (stillOpen()) ctx.patch({ syncStatus: 'unsaved' });
			if (!result.deferred) ctx.notices.show(SAVE_FAILED, 'error');
			return false;
		}
		memory().cleanBaseline = { fileId, text };
		memory().outsideHeld.delete(fileId);
		if (memory().lastUserEdit.get(fileId) === text) void ctx.ops.markEditedInApp(fileId);
		ctx.patchFile(fileId, {
			lastModified: result.lastModified,
			contentModifiedAt: result.lastModified,
			status: 'synced'
		});
		if (stillOpen()) {
			const now = ctx.current;
			const editsArrived = now.currentContent !== text || now.editorBufferPending;
			ctx.patch({
				lastKnownModified: result.lastModified,
				currentContentOrigin: 'loaded',
				currentRecoverySource: null,
				hasUnsavedChanges: editsArrived,
				syncStatus: editsArrived ? 'unsaved' : 'synced'
			});
		}
		return true;
	}

	function flushSave(options: SaveOptions = {}): Promise<boolean> {
		cancelAutosave();
		return saveCurrentFile(options);
	}

	return {
		internal: { cancelAutosave, scheduleAutosave, guardedWrite, waitForFold },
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
