/**
 * The open file: opening one (saving the previous one first), outside changes of it, a file
 * that vanished and came back or is restored, and single files opened outside tracked folders.
 */
import { writeText } from '$lib/platform/bridge';
import { localFilesDb as db, resolveFileAlias, type LocalFile } from '$lib/core/files/db';
import { isReadOnlyKind } from '$lib/core/files/scanConfig';
import { auxiliary } from './aux';
import type { AcceptedOperations, DiskText } from './accepted';
import type { Concern } from './concern';
import type { EditorBufferOperations } from './editorBuffer';
import { noOpenFile, type OpenNoteState } from './note';
import type { Records } from './records';
import type { Shared } from './state';

export const MISSING_TEXT = 'File no longer exists on disk';
export const READ_FAILED = 'Failed to read file';
export const UPDATED_EXTERNALLY = 'File updated externally';
export const REFUSED_EXTERNAL =
	'This file changed externally, but your unsaved text is still open. Select the text and copy it before reloading.';
/** The action that gives up the unsaved text for the disk's, which the notice above offers. */
export const RELOAD_FROM_DISK = 'Reload from disk';
const OPEN_SAVE_TRIES = 3;
const OPEN_READ_TRIES = 3;

export interface OpenFileOptions {
	canAdopt?: () => boolean;
	onSuperseded?: () => void;
	skipFlush?: boolean;
	saved?: DiskText;
	preserveOnReadFailure?: boolean;
}

export interface ExternalCheck {
	changed: boolean;
	content?: string;
	lastModified?: number;
	missing?: boolean;
}

/** Owns which note is open (with `editorBuffer.ts`); stamps the records of notes opened or gone. */
export type OpenFileContext = Shared & { note: Concern<OpenNoteState>; records: Records };

export function openFileOperations(
	ctx: OpenFileContext,
	editor: Pick<
		EditorBufferOperations,
		'readCurrentBuffer' | 'saveCurrentFile' | 'flushSave' | 'normalizeContentForComparison'
	> & { internal: Pick<EditorBufferOperations['internal'], 'cancelAutosave' | 'scheduleAutosave'> },
	accepted: Pick<
		AcceptedOperations['internal'],
		'indexText' | 'acceptAfterRead' | 'storeSnapshot' | 'observeBeforeVersion' | 'historyIsGit'
	>
) {
	const memory = () => ctx.memory;
	const isOpen = (fileId: string) => ctx.note.current.currentFileId === fileId;
	/** The note is open, shows its disk text and holds no edit. */
	const shownClean = (fileId: string) =>
		isOpen(fileId) &&
		ctx.note.current.currentContentOrigin === 'loaded' &&
		ctx.note.current.syncStatus === 'synced' &&
		!ctx.note.current.hasUnsavedChanges &&
		!ctx.note.current.editorBufferPending;

	async function recordOf(fileId: string): Promise<LocalFile | null> {
		return ctx.records.file(fileId) ?? (await db.getFile(fileId));
	}

	/**
	 * Reads a file while the search index's version of it stays put (at most three times).
	 * `onRefused` hears the disk's own refusal of the note, which is shown as it stands.
	 */
	async function readSteady(
		fileId: string,
		onRefused?: (message: string) => void
	): Promise<DiskText | null | 'raced'> {
		for (let i = 0; i < OPEN_READ_TRIES; i++) {
			const version = memory().indexVersion(fileId);
			const read = await ctx.backend.readFile(fileId, { onRefused });
			if (memory().indexVersion(fileId) === version) return read;
		}
		return 'raced';
	}

	function markRecordSynced(fileId: string): void {
		if (ctx.records.file(fileId)?.status === 'missing')
			ctx.records.patchFile(fileId, { status: 'synced', missingSince: undefined });
		void db.updateFileStatus(fileId, 'synced').catch(() => {});
	}

	/** The text a missing file is shown with: what was accepted, else the newest snapshot. */
	async function recoveredText(
		fileId: string
	): Promise<{ text: string; source: 'accepted' | 'snapshot' | null }> {
		const row = await db.getLastAccepted(fileId).catch(() => null);
		if (row) return { text: row.content, source: 'accepted' };
		const [newest] = await db.listSnapshots(fileId).catch(() => []);
		if (newest) {
			const snapshot = await db.getSnapshot(newest.id).catch(() => null);
			if (snapshot) return { text: snapshot.content, source: 'snapshot' };
		}
		return { text: '', source: null };
	}

	async function showMissing(file: LocalFile): Promise<void> {
		const { text, source } = await recoveredText(file.id);
		const git = await accepted.historyIsGit(file);
		editor.internal.cancelAutosave();
		ctx.note.patch({
			currentFileId: file.id,
			currentOpenRevision: ctx.note.current.currentOpenRevision + 1,
			currentContent: text,
			currentContentOrigin: 'recovered',
			currentRecoverySource: source,
			currentMissingGitTracked: git,
			recoveredContentEdited: false,
			lastKnownModified: 0,
			hasUnsavedChanges: false,
			editorBufferPending: false,
			syncStatus: 'missing',
			externalChangeMarkers: [],
			externalChangeBeforeContent: null
		});
		ctx.records.patchFile(file.id, { status: 'missing' });
		if (memory().missingNoticeFor !== file.id) ctx.notices.show(MISSING_TEXT, 'error');
		memory().missingNoticeFor = file.id;
	}

	async function openFile(fileId: string, options: OpenFileOptions = {}): Promise<boolean> {
		const generation = ++memory().openGeneration;
		const id = resolveFileAlias(fileId);
		memory().openTarget = id;
		const superseded = () =>
			(generation !== memory().openGeneration && memory().openTarget !== id) ||
			(options.canAdopt !== undefined && !options.canAdopt());
		if (!editor.readCurrentBuffer()) return false;
		const file = await recordOf(id);
		if (!file) {
			console.warn('[LocalFilesStore] File not found:', id);
			return false;
		}
		const s = ctx.note.current;
		if (s.currentFileId === id && s.hasUnsavedChanges) return true;
		if (s.currentFileId && s.currentFileId !== id && s.hasUnsavedChanges && !options.skipFlush) {
			for (let attempt = 1; ; attempt++) {
				if (!(await editor.saveCurrentFile())) {
					console.warn('[LocalFilesStore] Open aborted: the open file could not be saved first');
					return false;
				}
				if (!editor.readCurrentBuffer()) return false;
				if (!ctx.note.current.hasUnsavedChanges) break;
				if (attempt >= OPEN_SAVE_TRIES) {
					console.warn(
						'[LocalFilesStore] Open aborted: the open file kept changing while it was saved'
					);
					return false;
				}
			}
		}
		let refusal: string | null = null;
		const read = options.saved ?? (await readSteady(id, (message) => (refusal = message)));
		if (superseded()) {
			options.onSuperseded?.();
			return false;
		}
		if (read === 'raced') return false;
		if (read) {
			if (file.status === 'missing') markRecordSynced(id);
			if (isOpen(id) && ctx.note.current.hasUnsavedChanges) {
				await adoptCameBack(id, read);
				return true;
			}
			const now = Date.now();
			if (!options.saved && shownClean(id)) {
				// Another open of this note finished first (the folder's first note and a click on
				// it, say): a text that differs now changed on disk since, and is taken as any
				// outside change is, with its snapshot and notice, never silently.
				ctx.records.patchFile(id, { lastOpenedAt: now });
				void db.updateFileLastOpened(id, now).catch(() => {});
				if (read.content !== ctx.note.current.currentContent) await reloadCurrentFile();
				return true;
			}
			await accepted.indexText(id, read.content, read.lastModified);
			ctx.records.patchFile(id, { lastOpenedAt: now });
			void db.updateFileLastOpened(id, now).catch(() => {});
			editor.internal.cancelAutosave();
			memory().cleanBaseline = { fileId: id, text: read.content };
			memory().outsideHeld.delete(id);
			if (memory().missingNoticeFor === id) memory().missingNoticeFor = null;
			ctx.note.patch({
				currentFileId: id,
				currentOpenRevision: ctx.note.current.currentOpenRevision + 1,
				currentContent: read.content,
				currentContentOrigin: 'loaded',
				currentRecoverySource: null,
				currentMissingGitTracked: false,
				recoveredContentEdited: false,
				lastKnownModified: read.stable ? read.lastModified : 0,
				hasUnsavedChanges: false,
				editorBufferPending: false,
				syncStatus: 'synced',
				externalChangeMarkers: [],
				externalChangeBeforeContent: null
			});
			if (read.stable) accepted.acceptAfterRead(id, read);
			return true;
		}
		const check = file.status === 'missing' ? null : await ctx.backend.checkFileModified(id, 0);
		if (file.status === 'missing' || check?.status === 'missing') {
			await showMissing(file);
			return true;
		}
		if (!options.preserveOnReadFailure) ctx.notices.show(refusal ?? READ_FAILED, 'error');
		return false;
	}

	/** A missing open file found on disk again. */
	async function adoptCameBack(
		fileId: string,
		read: DiskText
	): Promise<'left-dirty' | 'left-clean'> {
		markRecordSynced(fileId);
		const s = ctx.note.current;
		const file = ctx.records.file(fileId);
		await accepted.indexText(fileId, read.content, read.lastModified);
		if (isOpen(fileId) && s.hasUnsavedChanges && s.currentContent !== read.content) {
			if (file) await accepted.storeSnapshot(file, read.content, 'external-adoption');
			// Kept as a snapshot, the text that came back is the one the next save replaces.
			memory().cleanBaseline = { fileId, text: read.content };
			ctx.note.patch({ syncStatus: 'unsaved', lastKnownModified: read.lastModified });
			accepted.acceptAfterRead(fileId, read);
			editor.internal.scheduleAutosave();
			return 'left-dirty';
		}
		memory().cleanBaseline = { fileId, text: read.content };
		if (isOpen(fileId))
			ctx.note.patch({
				currentContent: read.content,
				currentContentOrigin: 'loaded',
				currentRecoverySource: null,
				lastKnownModified: read.lastModified,
				hasUnsavedChanges: false,
				syncStatus: 'synced'
			});
		accepted.acceptAfterRead(fileId, read);
		return 'left-clean';
	}

	async function markOpenMissing(): Promise<void> {
		const fileId = ctx.note.current.currentFileId;
		if (!fileId) return;
		editor.internal.cancelAutosave();
		ctx.note.patch({ syncStatus: 'missing' });
		try {
			const stored = await db.getFile(fileId);
			if (stored)
				ctx.records.patchFile(fileId, { status: stored.status, missingSince: stored.missingSince });
		} catch (error) {
			console.warn('[LocalFilesStore] could not read back the persisted file status:', error);
		}
	}

	async function reloadCurrentFile({ announce }: { announce?: boolean } = {}): Promise<boolean> {
		const before = ctx.note.current;
		const fileId = before.currentFileId;
		if (!fileId) return false;
		const version = memory().indexVersion(fileId);
		const read = await ctx.backend.readFile(fileId);
		if (!read) return false;
		if (memory().indexVersion(fileId) === version)
			await accepted.indexText(fileId, read.content, read.lastModified);
		const file = ctx.records.file(fileId);
		const s = ctx.note.current;
		const clean = () =>
			ctx.note.current.currentFileId === fileId &&
			!ctx.note.current.hasUnsavedChanges &&
			ctx.note.current.currentContent === s.currentContent;
		const readOnly = file !== null && isReadOnlyKind(file.name);
		if (
			file &&
			clean() &&
			s.currentContentOrigin === 'loaded' &&
			s.currentContent !== read.content &&
			!readOnly
		) {
			await accepted.observeBeforeVersion(fileId, read.content);
			await accepted.storeSnapshot(file, s.currentContent, 'external-adoption');
		}
		let changed = false;
		if (clean()) {
			const previous = ctx.note.current.currentContent;
			changed = readOnly
				? previous !== read.content
				: previous !== read.content &&
					editor.normalizeContentForComparison(previous) !==
						editor.normalizeContentForComparison(read.content);
			memory().cleanBaseline = { fileId, text: read.content };
			memory().outsideHeld.delete(fileId);
			ctx.note.patch({
				currentContent: read.content,
				currentContentOrigin: 'loaded',
				currentRecoverySource: null,
				lastKnownModified: read.lastModified,
				hasUnsavedChanges: false,
				syncStatus: 'synced',
				externalChangeMarkers: [],
				externalChangeBeforeContent: null,
				...(changed ? { lastExternalAdoption: { fileId, seq: ++memory().adoptionSeq } } : {})
			});
		} else if (
			ctx.note.current.currentFileId === fileId &&
			ctx.note.current.hasUnsavedChanges &&
			ctx.note.current.currentContent !== read.content &&
			!readOnly
		) {
			// Typed while the disk was read: the typed text stays, never replaced.
			holdForOutsideChange(fileId, read.lastModified);
		}
		accepted.acceptAfterRead(fileId, read);
		if (changed && announce !== false) ctx.notices.show(UPDATED_EXTERNALLY, 'info');
		return true;
	}

	async function checkExternalChanges(): Promise<ExternalCheck> {
		const s = ctx.note.current;
		const fileId = s.currentFileId;
		if (!fileId) return { changed: false };
		const known = s.lastKnownModified;
		const check = await ctx.backend.checkFileModified(
			fileId,
			known,
			known !== 0 ? s.currentContent : undefined
		);
		if (ctx.note.current.currentFileId !== fileId) return { changed: false };
		const cameBack = ctx.note.current.syncStatus === 'missing';
		if (check.status === 'modified') {
			const read = { content: check.newContent, lastModified: check.lastModified, stable: true };
			if (!editor.readCurrentBuffer()) {
				reportRefusedExternalChange(fileId, check.lastModified);
				return { changed: false };
			}
			if (cameBack) await adoptCameBack(fileId, read);
			return { changed: true, content: check.newContent, lastModified: check.lastModified };
		}
		if (check.status === 'unchanged') {
			if (cameBack) {
				const read = await ctx.backend.readFile(fileId);
				if (read) {
					const result = await adoptCameBack(fileId, read);
					if (result === 'left-clean') await reloadCurrentFile({ announce: false });
				}
			}
			return { changed: false };
		}
		if (check.status === 'missing') {
			await markOpenMissing();
			return { changed: false, missing: true };
		}
		return { changed: false };
	}

	/** Tells of a refused outside change; answers the id of the notice that offers the disk text. */
	function announceRefused(fileId: string, held: boolean): string {
		const id = ctx.notices.show(
			REFUSED_EXTERNAL,
			'error',
			// While a save is held the offer stays until the hold ends.
			held ? 0 : undefined,
			{ label: RELOAD_FROM_DISK, callback: () => void takeDiskText(fileId) },
			held ? 'outside-change-held' : 'serializer-refusal'
		);
		ctx.notices.show(UPDATED_EXTERNALLY, 'info', undefined, undefined, 'external-change-refused');
		return id;
	}

	function reportRefusedExternalChange(fileId: string, diskModified: number): void {
		if (memory().refusedAnnounced.get(fileId) === diskModified) return;
		memory().refusedAnnounced.set(fileId, diskModified);
		announceRefused(fileId, false);
	}

	/**
	 * An outside change met unsaved text: the text stays in the editor, the autosave writes
	 * nothing over the disk until the user saves or the disk text is taken, and the user is told
	 * once per disk state. `told`: whoever made the change (a pull) has told the user already,
	 * in its own words; the watcher and the autosave meeting that disk state later stay quiet.
	 */
	function holdForOutsideChange(
		fileId: string,
		diskModified: number,
		{ told = false }: { told?: boolean } = {}
	): void {
		if (!isOpen(fileId)) return;
		editor.internal.cancelAutosave();
		const holds = memory().outsideHeld;
		if (holds.get(fileId) === diskModified) return;
		holds.set(fileId, diskModified);
		if (told) {
			memory().refusedAnnounced.set(fileId, diskModified);
			return;
		}
		const notice = announceRefused(fileId, true);
		holds.setNotice(fileId, () => ctx.notices.dismiss(notice));
	}

	/**
	 * The user gives up the open note's unsaved text for the disk's. The given-up text is kept as
	 * a local snapshot first, so even text typed while the disk was read can be found again.
	 */
	async function takeDiskText(fileId: string): Promise<boolean> {
		if (!isOpen(fileId)) return false;
		const version = memory().indexVersion(fileId);
		const read = await ctx.backend.readFile(fileId);
		if (!read || !isOpen(fileId)) return false;
		const file = ctx.records.file(fileId);
		const keep = file !== null && !isReadOnlyKind(file.name);
		let kept: string | null = null;
		for (;;) {
			// The editor's latest text first; text it cannot hand over is never thrown away.
			if (!editor.readCurrentBuffer(true) || !isOpen(fileId)) return false;
			const mine = ctx.note.current.currentContent;
			if (!keep || !ctx.note.current.hasUnsavedChanges || mine === read.content || mine === kept)
				break;
			await accepted.storeSnapshot(file!, mine, 'external-adoption');
			kept = mine;
		}
		memory().discard?.();
		useFileContent(read.content, read.lastModified);
		ctx.note.patch({ externalChangeMarkers: [], externalChangeBeforeContent: null });
		if (memory().indexVersion(fileId) === version)
			await accepted.indexText(fileId, read.content, read.lastModified);
		return true;
	}

	function useLocalContent(): Promise<boolean> {
		return editor.flushSave({ explicit: true });
	}

	function useFileContent(content: string, lastModified: number): void {
		const fileId = ctx.note.current.currentFileId;
		if (!fileId) return;
		editor.internal.cancelAutosave();
		memory().cleanBaseline = { fileId, text: content };
		memory().outsideHeld.delete(fileId);
		ctx.note.patch({
			currentContent: content,
			currentContentOrigin: 'loaded',
			lastKnownModified: lastModified,
			hasUnsavedChanges: false,
			syncStatus: 'synced',
			lastExternalAdoption: { fileId, seq: ++memory().adoptionSeq }
		});
		accepted.acceptAfterRead(fileId, { content, lastModified, stable: true });
	}

	function clearExternalChangeMarkers(): void {
		ctx.note.patch({ externalChangeMarkers: [], externalChangeBeforeContent: null });
	}

	/** Forgets the open file (the editor's state with it). */
	function closeOpenFile(): void {
		editor.internal.cancelAutosave();
		const fileId = ctx.note.current.currentFileId;
		if (fileId && memory().pendingAssetRewrite?.fileId === fileId)
			memory().pendingAssetRewrite = null;
		memory().discard?.();
		memory().cleanBaseline = null;
		if (fileId) memory().outsideHeld.delete(fileId);
		ctx.note.patch(noOpenFile());
	}

	/** An operation of the page (a rename, a move) left the open note's file at a new disk time. */
	function noteDiskTime(fileId: string, lastModified: number): void {
		if (isOpen(fileId)) ctx.note.patch({ lastKnownModified: lastModified });
	}

	/**
	 * The open note's record is about to be folded into `kept`; answers what to do once it was:
	 * the note stays open under the kept id, and a missing note whose kept record is there is
	 * missing no more.
	 */
	function followFold(dropped: ReadonlySet<string>, kept: LocalFile): () => void {
		const s = ctx.note.current;
		if (s.currentFileId === null || !dropped.has(s.currentFileId)) return () => {};
		const change: Partial<OpenNoteState> = { currentFileId: kept.id };
		if (s.syncStatus === 'missing' && kept.status === 'synced')
			change.syncStatus = s.hasUnsavedChanges ? 'unsaved' : 'synced';
		return () => ctx.note.patch(change);
	}

	function closeCurrentFile(): boolean {
		if (!editor.readCurrentBuffer()) return false;
		closeOpenFile();
		return true;
	}

	// ---------------------------------------------------------------- missing files

	async function restoreMissingFile(): Promise<boolean> {
		const s = ctx.note.current;
		const fileId = s.currentFileId;
		const file = ctx.records.file(fileId);
		if (!fileId || !file || s.syncStatus !== 'missing') return false;
		if (isReadOnlyKind(file.name)) return false;
		const revision = s.currentOpenRevision;
		const text =
			s.currentContentOrigin === 'loaded' || s.recoveredContentEdited
				? s.currentContent
				: (await recoveredText(fileId)).text;
		const unchanged = () =>
			ctx.note.current.currentFileId === fileId &&
			ctx.note.current.currentOpenRevision === revision &&
			ctx.note.current.syncStatus === 'missing';
		if (!unchanged()) return false;
		const back = await auxiliary('pre-restore snapshot read', () => ctx.backend.readFile(fileId));
		if (back) {
			await accepted.observeBeforeVersion(fileId, back.content);
			if (back.content !== text) await accepted.storeSnapshot(file, back.content, 'restore');
			markRecordSynced(fileId);
			ctx.note.patch({ hasUnsavedChanges: false, syncStatus: 'synced' });
			return openFile(fileId, { saved: back, skipFlush: true });
		}
		const restored = await ctx.backend.restoreFile(fileId, text);
		if (!restored.success) {
			const again = await ctx.backend.readFile(fileId);
			if (again) return openFile(fileId, { saved: again, skipFlush: true });
			ctx.notices.show('Failed to restore file', 'error');
			return false;
		}
		ctx.records.patchFile(fileId, {
			status: 'synced',
			missingSince: undefined,
			lastModified: restored.lastModified,
			contentModifiedAt: restored.lastModified
		});
		if (memory().missingNoticeFor === fileId) memory().missingNoticeFor = null;
		if (isOpen(fileId)) {
			const edited = ctx.note.current.currentContent !== text;
			memory().cleanBaseline = { fileId, text };
			ctx.note.patch({
				currentContentOrigin: 'loaded',
				currentRecoverySource: null,
				lastKnownModified: restored.lastModified,
				hasUnsavedChanges: edited,
				syncStatus: edited ? 'unsaved' : 'synced'
			});
			if (edited) editor.internal.scheduleAutosave();
		}
		accepted.acceptAfterRead(fileId, {
			content: text,
			lastModified: restored.lastModified,
			stable: true
		});
		return true;
	}

	async function locateMissingFile(): Promise<boolean> {
		const fileId = ctx.note.current.currentFileId;
		const file = ctx.records.file(fileId);
		if (!fileId || !file || isReadOnlyKind(file.name)) return false;
		const located = await ctx.backend.relocateFile(fileId).catch(() => null);
		if (!located || (!located.ok && located.reason === 'error')) {
			ctx.notices.show('Failed to locate file', 'error');
			return false;
		}
		if (!located.ok) {
			if (located.reason === 'already-tracked')
				ctx.notices.show('That file is already tracked by another note', 'error');
			else if (located.reason === 'unsupported')
				ctx.notices.show('Locate is only available for files opened directly', 'error');
			else if (located.reason !== 'cancelled') ctx.notices.show('Failed to locate file', 'error');
			return false;
		}
		ctx.records.patchFile(fileId, located.file);
		await adoptCameBack(fileId, located);
		return true;
	}

	async function saveBackupToNewFile(): Promise<boolean> {
		const s = ctx.note.current;
		const file = ctx.records.file(s.currentFileId);
		if (s.syncStatus !== 'missing' || s.currentContent === '') {
			ctx.notices.show('No backed-up content to save', 'error');
			return false;
		}
		const saved = await ctx.backend
			.saveContentToNewFile(file?.name ?? 'recovered.md', s.currentContent)
			.catch(() => ({ status: 'error' as const }));
		if (saved.status === 'cancelled') return false;
		if (saved.status !== 'saved') {
			ctx.notices.show('Failed to save file', 'error');
			return false;
		}
		ctx.notices.show('Saved backed-up content to new file', 'success');
		return true;
	}

	async function copyBackupToClipboard(): Promise<boolean> {
		const text = ctx.note.current.currentContent;
		if (text === '') {
			ctx.notices.show('No content to copy', 'error');
			return false;
		}
		try {
			await writeText(text);
			ctx.notices.show('Content copied to clipboard', 'success');
			return true;
		} catch {
			ctx.notices.show('Failed to copy to clipboard', 'error');
			return false;
		}
	}

	return {
		internal: {
			adoptCameBack,
			markOpenMissing,
			reloadCurrentFile,
			checkExternalChanges,
			reportRefusedExternalChange,
			closeOpenFile,
			noteDiskTime,
			followFold
		},
		openFile,
		reloadCurrentFile,
		checkExternalChanges,
		reportRefusedExternalChange,
		holdForOutsideChange,
		useLocalContent,
		useFileContent,
		takeDiskText,
		clearExternalChangeMarkers,
		closeCurrentFile,
		restoreMissingFile,
		locateMissingFile,
		saveBackupToNewFile,
		copyBackupToClipboard
	};
}

export type OpenFileOperations = ReturnType<typeof openFileOperations>;
