/** Single files opened outside the tracked folders: from a chooser, the system, or a link. */
import { localFilesDb as db, type LocalFile } from '$lib/core/files/db';
import { readRefusalMessage } from '$lib/core/files/backend/types';
import { isTrackableName } from '$lib/core/files/scanConfig';
import type { AcceptedOperations } from './accepted';
import type { Reads } from './concern';
import type { EditorBufferOperations } from './editorBuffer';
import type { OpenNoteState } from './note';
import type { OpenFileOperations } from './openFile';
import type { Records } from './records';
import type { Shared } from './state';

export interface OpenExternalOptions {
	documentLink?: boolean;
	documentLinkHref?: string;
	canAdopt?: () => boolean;
	deferOpen?: boolean;
}

/** Adds and drops single files' records; reads the open note. */
export type StandaloneContext = Shared & { records: Records; note: Reads<OpenNoteState> };

export interface StandalonePeers {
	open: Pick<OpenFileOperations, 'openFile'> & {
		internal: Pick<OpenFileOperations['internal'], 'closeOpenFile'>;
	};
	editor: Pick<EditorBufferOperations, 'flushSave'>;
	accepted: Pick<AcceptedOperations['internal'], 'markEditedInApp' | 'indexText'>;
}

export function standaloneOperations(
	ctx: StandaloneContext,
	{ open, editor, accepted }: StandalonePeers
) {
	const putRecord = (file: LocalFile) => ctx.records.putRecord(file);

	async function markManuallyOpened(fileId: string): Promise<void> {
		const now = Date.now();
		ctx.records.patchFile(fileId, { manuallyOpenedAt: now });
		await db.updateFileManuallyOpened(fileId, now).catch(() => {});
	}

	async function trackPickedFile(): Promise<LocalFile | null> {
		const file = await ctx.backend.pickFile();
		if (file) putRecord(file);
		return file;
	}

	async function openStandaloneFile(): Promise<string | null> {
		try {
			const file = await trackPickedFile();
			if (!file) return null;
			if (!(await open.openFile(file.id))) return null;
			await markManuallyOpened(file.id);
			return file.id;
		} catch (error) {
			console.error('[LocalFilesStore] Failed to open file:', error);
			ctx.notices.show('Failed to open file', 'error');
			return null;
		}
	}

	async function openExternalFile(
		path: string,
		options: OpenExternalOptions = {}
	): Promise<string | null> {
		const href = options.documentLinkHref ?? path;
		const name = path.slice(path.lastIndexOf('/') + 1);
		if (!isTrackableName(name)) {
			ctx.notices.show(`This file type can't be opened: ${href}`, 'error');
			return null;
		}
		try {
			const file = await ctx.backend.openFileByPath(path, { documentLink: options.documentLink });
			if (!file) {
				ctx.notices.show(
					options.documentLink ? `File not found: ${href}` : 'Could not open file',
					'error'
				);
				return null;
			}
			putRecord(file);
			if (options.deferOpen) return file.id;
			const opened = await open.openFile(file.id, {
				canAdopt: options.canAdopt,
				preserveOnReadFailure: options.documentLink
			});
			if (!opened) {
				if (options.documentLink) ctx.notices.show(`File not found: ${href}`, 'error');
				return null;
			}
			await markManuallyOpened(file.id);
			return file.id;
		} catch (error) {
			console.error('[LocalFilesStore] Failed to open external file', error);
			ctx.notices.show(
				options.documentLink
					? `File not found: ${href}`
					: (readRefusalMessage(error) ?? 'Failed to open file'),
				'error'
			);
			return null;
		}
	}

	/**
	 * Creates an empty note and opens it; with `deferOpen` the caller opens it (in a tab of its
	 * choosing) and marks it opened.
	 */
	async function createStandaloneFile(
		directoryPath: string,
		relativePath: string,
		{ deferOpen = false }: { deferOpen?: boolean } = {}
	): Promise<string | null> {
		const outcome = await ctx.backend
			.createStandaloneFile(directoryPath, relativePath, '')
			.catch(() => ({ ok: false as const, reason: 'error' as const }));
		if (!outcome.ok) {
			const name = relativePath.trim().split('/').pop() ?? relativePath;
			const shown = name.toLowerCase().endsWith('.md') ? name : `${name}.md`;
			const texts: Partial<Record<string, string>> = {
				exists: `File "${shown}" already exists`,
				'invalid-path': 'Invalid file name',
				'escapes-root': 'That destination is outside the tracked folder'
			};
			ctx.notices.show(texts[outcome.reason] ?? 'Failed to create file', 'error');
			return null;
		}
		putRecord(outcome.file);
		await accepted.markEditedInApp(outcome.file.id);
		await accepted.indexText(outcome.file.id, '', outcome.file.lastModified);
		if (deferOpen) return outcome.file.id;
		if (!(await open.openFile(outcome.file.id))) return null;
		await markManuallyOpened(outcome.file.id);
		return outcome.file.id;
	}

	async function removeStandaloneFile(
		fileId: string,
		{ skipFlush = false } = {}
	): Promise<boolean> {
		const file = ctx.records.file(fileId);
		if (!file || file.folderId !== null) return false;
		if (!skipFlush && ctx.note.current.currentFileId === fileId) {
			if (ctx.memory.renaming.has(fileId)) {
				ctx.notices.show(
					'Still renaming this file — try Remove from Recents again in a moment',
					'error'
				);
				return false;
			}
			if (ctx.note.current.hasUnsavedChanges && !(await editor.flushSave())) return false;
		}
		await db.removeFile(fileId);
		await ctx.backend.removeLocalSearch([fileId]).catch(() => {});
		if (ctx.note.current.currentFileId === fileId) open.internal.closeOpenFile();
		ctx.records.dropFiles(new Set([fileId]));
		return true;
	}

	return {
		markManuallyOpened,
		trackPickedFile,
		openStandaloneFile,
		openExternalFile,
		createStandaloneFile,
		removeStandaloneFile
	};
}
