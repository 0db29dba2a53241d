/** The cloud header's note commands: copy the id, download, delete with an undo. */
import { deleteNote, restoreNote } from '$lib/core/cloud/api/endpoints';
import type { CloudNote } from '$lib/core/cloud/notes/cloudNote';
import { noteKind } from '$lib/core/cloud/notes/noteKind';
import { toastStore } from '$lib/core/stores/toastStore';
import { writeText } from '$lib/platform/bridge';
import { downloadBlob, downloadHtml } from '$lib/features/export/downloads';
import { exportSlug, frontmatterForExport } from '$lib/features/export/naming';

export const DELETE_NAVIGATE_DELAY_MS = 150;

export async function copyNoteId(noteId: string): Promise<void> {
	try {
		await writeText(noteId);
		toastStore.success('Note ID copied');
	} catch {
		toastStore.error('Failed to copy ID');
	}
}

/** Export titles drop a markdown extension; a blank one is "Untitled Note". */
export function exportTitle(title: string): string {
	const bare = title
		.trim()
		.replace(/\.(md|markdown)$/i, '')
		.trim();
	return bare === '' ? 'Untitled Note' : bare;
}

export async function downloadNote(note: CloudNote, content: string): Promise<void> {
	const title = exportTitle(note.title);
	try {
		const kind = noteKind(note);
		if (kind === 'html') await downloadHtml(content, title);
		else if (kind === 'yaml')
			downloadBlob(content, `${exportSlug(title)}.yaml`, 'application/x-yaml');
		else {
			const frontmatter = note.metadata?.frontmatter;
			const mapping =
				frontmatter && typeof frontmatter === 'object' && !Array.isArray(frontmatter)
					? (frontmatter as Record<string, unknown>)
					: null;
			downloadBlob(
				frontmatterForExport(content, mapping),
				`${exportSlug(title)}.md`,
				'text/markdown'
			);
		}
	} catch (error) {
		console.error('[PromptEditor] Download failed:', error);
		toastStore.error('Failed to download file');
	}
}

export function deleteQuestion(title: string): string {
	return `Are you sure you want to delete "${title || 'Untitled Note'}" note and all its versions?`;
}

export interface NoteDeletionDeps {
	/** Where to go once the note is gone (the next note, its folder, the start page). */
	leave(): Promise<void> | void;
	/** Opens the note again after an undo brought it back. */
	reopen(noteId: string): Promise<void> | void;
	wait?: (ms: number) => Promise<void>;
}

/** Deletes the note; "Note deleted" offers an undo for 10 s. Answers whether it was deleted. */
export async function deleteNoteWithUndo(noteId: string, deps: NoteDeletionDeps): Promise<boolean> {
	const answer = await deleteNote(noteId, { skipOfflineQueue: true });
	if (answer.error || answer.queued) {
		toastStore.error(answer.error?.message || 'Failed to delete note');
		return false;
	}
	await (deps.wait ?? ((ms) => new Promise((r) => setTimeout(r, ms))))(DELETE_NAVIGATE_DELAY_MS);
	await deps.leave();
	toastStore.showWithUndo('Note deleted', () => {
		void restoreNote(noteId).then(async (restored) => {
			if (restored.error) {
				toastStore.error('Failed to restore note');
				return;
			}
			toastStore.success('Note restored');
			await deps.reopen(noteId);
		});
	});
	return true;
}
