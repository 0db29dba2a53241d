/**
 * The open file: opening one (saving the previous one first), outside changes of it, a file
 * that vanished and came back or is restored, and single files opened outside tracked folders.
 */
import { writeText } from '$lib/platform/bridge';
import { localFilesDb as db, resolveFileAlias, type LocalFile } from '$lib/core/files/db';
import { isReadOnlyKind } from '$lib/core/files/scanConfig';
import { auxiliary } from './aux';
import type { DiskText, ExternalCheck, OpenFileOptions } from './ops';
import { noOpenFile, type StoreContext } from './state';

export const MISSING_TEXT = 'File no longer exists on disk';
export const READ_FAILED = 'Failed to read file';
export const UPDATED_EXTERNALLY = 'File updated externally';
export const REFUSED_EXTERNAL =
	'This file changed externally, but your unsaved text is still open. Select the text and copy it before reloading.';
/** The action that gives up the unsaved text for the disk's, which the notice above offers. */
export const RELOAD_FROM_DISK = 'Reload from disk';
const OPEN_SAVE_TRIES = 3;
const OPEN_READ_TRIES = 3;

export function openFileOperations(ctx: StoreContext) {
	const memory = () => ctx.memory;
	const isOpen = (fileId: string) => ctx.current.currentFileId === fileId;
	/** The note is open, shows its disk text and holds no edit. */
	const shownClean = (fileId: string) =>
		isOpen(fileId) &&
		ctx.current.currentContentOrigin === 'loaded' &&
		ctx.current.syncStatus === 'synced' &&
		!ctx.current.hasUnsavedChanges &&
		!ctx.current.editorBufferPending;

	async function recordOf(fileId: string): Promise<LocalFile | null> {
		return ctx.file(fileId) ?? (await db.getFile(fileId));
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
		if (ctx.file(fileId)?.status === 'missing')
			ctx.patchFile(fileId, { status: 'synced', missingSince: undefined });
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
		const git = await historyIsGit(file);
		ctx.ops.cancelAutosave();
		ctx.patch({
			currentFileId: file.id,
			currentOpenRevision: ctx.current.currentOpenRevision + 1,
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
		ctx.patchFile(file.id, { status: 'missing' });
		if (memory().missingNoticeFor !== file.id) ctx.notices.show(MISSING_TEXT, 'error');
		memory().missingNoticeFor = file.id;
	}

	let historyIsGit: (file: LocalFile) => Promise<boolean> = async () => false;

	async function openFile(fileId: string, options: OpenFileOptions = {}): Promise<boolean> {
		const generation = ++memory().openGeneration;
		const id = resolveFileAlias(fileId);
		memory().openTarget = id;
		const superseded = () =>
			(generation !== memory().openGeneration && memory().openTarget !== id) ||
			(options.canAdopt !== undefined && !options.canAdopt());
		if (!ctx.ops.readCurrentBuffer()) return false;
		const file = await recordOf(id);
		if (!file) {
			console.warn('[LocalFilesStore] File not found:', id);
			return false;
		}
		const s = ctx.current;
		if (s.currentFileId === id && s.hasUnsavedChanges) return true;
		if (s.currentFileId && s.currentFileId !== id && s.hasUnsavedChanges && !options.skipFlush) {
			for (let attempt = 1; ; attempt++) {
				if (!(await ctx.ops.saveCurrentFile())) {
					console.warn('[LocalFilesStore] Open aborted: the open file could not be saved first');
					return false;
				}
				if (!ctx.ops.readCurrentBuffer()) return false;
				if (!ctx.current.hasUnsavedChanges) break;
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
			if (isOpen(id) && ctx.current.hasUnsavedChanges) {
				await ctx.ops.adoptCameBack(id, read);
				return true;
			}
			const now = Date.now();
			if (!options.saved && shownClean(id)) {
				// Another open of this note finished first (the folder's first note and a click on
				// it, say): a text that differs now changed on disk since, and is taken as any
				// outside change is, with its snapshot and notice, never silently.
				ctx.patchFile(id, { lastOpenedAt: now });
				void db.updateFileLastOpened(id, now).catch(() => {});
				if (read.content !== ctx.current.currentContent) await reloadCurrentFile();
				return true;
			}
			await ctx.ops.indexText(id, read.content, read.lastModified);
			ctx.patchFile(id, { lastOpenedAt: now });
			void db.updateFileLastOpened(id, now).catch(() => {});
			ctx.ops.cancelAutosave();
			memory().cleanBaseline = { fileId: id, text: read.content };
			memory().outsideHeld.delete(id);
			if (memory().missingNoticeFor === id) memory().missingNoticeFor = null;
			ctx.patch({
				currentFileId: id,
				currentOpenRevision: ctx.current.currentOpenRevision + 1,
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
			if (read.stable) ctx.ops.acceptAfterRead(id, read);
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
		const s = ctx.current;
		const file = ctx.file(fileId);
		await ctx.ops.indexText(fileId, read.content, read.lastModified);
		if (isOpen(fileId) && s.hasUnsavedChanges && s.currentContent !== read.content) {
			if (file) await ctx.ops.storeSnapshot(file, read.content, 'external-adoption');
			// Kept as a snapshot, the text that came back is the one the next save replaces.
			memory().cleanBaseline = { fileId, text: read.content };
			ctx.patch({ syncStatus: 'unsaved', lastKnownModified: read.lastModified });
			ctx.ops.acceptAfterRead(fileId, read);
			ctx.ops.scheduleAutosave();
			return 'left-dirty';
		}
		memory().cleanBaseline = { fileId, text: read.content };
		if (isOpen(fileId))
			ctx.patch({
				currentContent: read.content,
				currentContentOrigin: 'loaded',
				currentRecoverySource: null,
				lastKnownModified: read.lastModified,
				hasUnsavedChanges: false,
				syncStatus: 'synced'
			});
		ctx.ops.acceptAfterRead(fileId, read);
		return 'left-clean';
	}

	async function markOpenMissing(): Promise<void> {
		const fileId = ctx.current.currentFileId;
		if (!fileId) return;
		ctx.ops.cancelAutosave();
		ctx.patch({ syncStatus: 'missing' });
		try {
			const stored = await db.getFile(fileId);
			if (stored)
				ctx.patchFile(fileId, { status: stored.status, missingSince: stored.missingSince });
		} catch (error) {
			console.warn('[LocalFilesStore] could not read back the persisted file status:', error);
		}
	}

	async function reloadCurrentFile({ announce }: { announce?: boolean } = {}): Promise<boolean> {
		const before = ctx.current;
		const fileId = before.currentFileId;
		if (!fileId) return false;
		const version = memory().indexVersion(fileId);
		const read = await ctx.backend.readFile(fileId);
		if (!read) return false;
		if (memory().indexVersion(fileId) === version)
			await ctx.ops.indexText(fileId, read.content, read.lastModified);
		const file = ctx.file(fileId);
		const s = ctx.current;
		const clean = () =>
			ctx.current.currentFileId === fileId &&
			!ctx.current.hasUnsavedChanges &&
			ctx.current.currentContent === s.currentContent;
		const readOnly = file !== null && isReadOnlyKind(file.name);
		if (
			file &&
			clean() &&
			s.currentContentOrigin === 'loaded' &&
			s.currentContent !== read.content &&
			!readOnly
		) {
			await ctx.ops.observeBeforeVersion(fileId, read.content);
			await ctx.ops.storeSnapshot(file, s.currentContent, 'external-adoption');
		}
		let changed = false;
		if (clean()) {
			const previous = ctx.current.currentContent;
			changed = readOnly
				? previous !== read.content
				: previous !== read.content && normalized(previous) !== normalized(read.content);
			memory().cleanBaseline = { fileId, text: read.content };
			memory().outsideHeld.delete(fileId);
			ctx.patch({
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
			ctx.current.currentFileId === fileId &&
			ctx.current.hasUnsavedChanges &&
			ctx.current.currentContent !== read.content &&
			!readOnly
		) {
			// Typed while the disk was read: the typed text stays, never replaced.
			holdForOutsideChange(fileId, read.lastModified);
		}
		ctx.ops.acceptAfterRead(fileId, read);
		if (changed && announce !== false) ctx.notices.show(UPDATED_EXTERNALLY, 'info');
		return true;
	}

	let normalized: (text: string) => string = (text) => text;

	async function checkExternalChanges(): Promise<ExternalCheck> {
		const s = ctx.current;
		const fileId = s.currentFileId;
		if (!fileId) return { changed: false };
		const known = s.lastKnownModified;
		const check = await ctx.backend.checkFileModified(
			fileId,
			known,
			known !== 0 ? s.currentContent : undefined
		);
		if (ctx.current.currentFileId !== fileId) return { changed: false };
		const cameBack = ctx.current.syncStatus === 'missing';
		if (check.status === 'modified') {
			const read = { content: check.newContent, lastModified: check.lastModified, stable: true };
			if (!ctx.ops.readCurrentBuffer()) {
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
		ctx.ops.cancelAutosave();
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
		const file = ctx.file(fileId);
		const keep = file !== null && !isReadOnlyKind(file.name);
		let kept: string | null = null;
		for (;;) {
			// The editor's latest text first; text it cannot hand over is never thrown away.
			if (!ctx.ops.readCurrentBuffer(true) || !isOpen(fileId)) return false;
			const mine = ctx.current.currentContent;
			if (!keep || !ctx.current.hasUnsavedChanges || mine === read.content || mine === kept) break;
			await ctx.ops.storeSnapshot(file!, mine, 'external-adoption');
			kept = mine;
		}
		memory().discard?.();
		useFileContent(read.content, read.lastModified);
		ctx.patch({ externalChangeMarkers: [], externalChangeBeforeContent: null });
		if (memory().indexVersion(fileId) === version)
			await ctx.ops.indexText(fileId, read.content, read.lastModified);
		return true;
	}

	function useLocalContent(): Promise<boolean> {
		return ctx.ops.flushSave({ explicit: true });
	}

	function useFileContent(content: string, lastModified: number): void {
		const fileId = ctx.current.currentFileId;
		if (!fileId) return;
		ctx.ops.cancelAutosave();
		memory().cleanBaseline = { fileId, text: content };
		memory().outsideHeld.delete(fileId);
		ctx.patch({
			currentContent: content,
			currentContentOrigin: 'loaded',
			lastKnownModified: lastModified,
			hasUnsavedChanges: false,
			syncStatus: 'synced',
			lastExternalAdoption: { fileId, seq: ++memory().adoptionSeq }
		});
		ctx.ops.acceptAfterRead(fileId, { content, lastModified, stable: true });
	}

	function clearExternalChangeMarkers(): void {
		ctx.patch({ externalChangeMarkers: [], externalChangeBeforeContent: null });
	}

	/** Forgets the open file (the editor's state with it). */
	function closeOpenFile(): void {
		ctx.ops.cancelAutosave();
		const fileId = ctx.current.currentFileId;
		if (fileId && memory().pendingAssetRewrite?.fileId === fileId)
			memory().pendingAssetRewrite = null;
		memory().discard?.();
		memory().cleanBaseline = null;
		if (fileId) memory().outsideHeld.delete(fileId);
		ctx.patch(noOpenFile());
	}

	function closeCurrentFile(): boolean {
		if (!ctx.ops.readCurrentBuffer()) return false;
		closeOpenFile();
		return true;
	}

	// ---------------------------------------------------------------- missing files

	async function restoreMissingFile(): Promise<boolean> {
		const s = ctx.current;
		const fileId = s.currentFileId;
		const file = ctx.file(fileId);
		if (!fileId || !file || s.syncStatus !== 'missing') return false;
		if (isReadOnlyKind(file.name)) return false;
		const revision = s.currentOpenRevision;
		const text =
			s.currentContentOrigin === 'loaded' || s.recoveredContentEdited
				? s.currentContent
				: (await recoveredText(fileId)).text;
		const unchanged = () =>
			ctx.current.currentFileId === fileId &&
			ctx.current.currentOpenRevision === revision &&
			ctx.current.syncStatus === 'missing';
		if (!unchanged()) return false;
		const back = await auxiliary('pre-restore snapshot read', () => ctx.backend.readFile(fileId));
		if (back) {
			await ctx.ops.observeBeforeVersion(fileId, back.content);
			if (back.content !== text) await ctx.ops.storeSnapshot(file, back.content, 'restore');
			markRecordSynced(fileId);
			ctx.patch({ hasUnsavedChanges: false, syncStatus: 'synced' });
			return openFile(fileId, { saved: back, skipFlush: true });
		}
		const restored = await ctx.backend.restoreFile(fileId, text);
		if (!restored.success) {
			const again = await ctx.backend.readFile(fileId);
			if (again) return openFile(fileId, { saved: again, skipFlush: true });
			ctx.notices.show('Failed to restore file', 'error');
			return false;
		}
		ctx.patchFile(fileId, {
			status: 'synced',
			missingSince: undefined,
			lastModified: restored.lastModified,
			contentModifiedAt: restored.lastModified
		});
		if (memory().missingNoticeFor === fileId) memory().missingNoticeFor = null;
		if (isOpen(fileId)) {
			const edited = ctx.current.currentContent !== text;
			memory().cleanBaseline = { fileId, text };
			ctx.patch({
				currentContentOrigin: 'loaded',
				currentRecoverySource: null,
				lastKnownModified: restored.lastModified,
				hasUnsavedChanges: edited,
				syncStatus: edited ? 'unsaved' : 'synced'
			});
			if (edited) ctx.ops.scheduleAutosave();
		}
		ctx.ops.acceptAfterRead(fileId, {
			content: text,
			lastModified: restored.lastModified,
			stable: true
		});
		return true;
	}

	async function locateMissingFile(): Promise<boolean> {
		const fileId = ctx.current.currentFileId;
		const file = ctx.file(fileId);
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
		ctx.patchFile(fileId, located.file);
		await adoptCameBack(fileId, located);
		return true;
	}

	async function saveBackupToNewFile(): Promise<boolean> {
		const s = ctx.current;
		const file = ctx.file(s.currentFileId);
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
		const text = ctx.current.currentContent;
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
			setHistoryCheck(check: (file: LocalFile) => Promise<boolean>) {
				historyIsGit = check;
			},
			setNormalizer(normalize: (text: string) => string) {
				normalized = normalize;
			}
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
