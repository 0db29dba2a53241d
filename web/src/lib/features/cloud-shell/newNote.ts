/** Opens the add-note dialog beside the open cloud note: in its folder and space. */
import { get } from 'svelte/store';
import { promptsStore } from '$lib/core/cloud/notes/promptsStore';
import { foldersStore, recentNotesStore } from '$lib/core/cloud/stores';
import { uiStore } from '$lib/core/stores/uiStore';

export function openNewNoteDialog(): void {
	const note = get(promptsStore).currentPrompt;
	if (!note?.folder_id) {
		uiStore.openCreateNoteModal();
		return;
	}
	const spaceId =
		foldersStore.getSpaceIdForFolder(note.folder_id) ??
		recentNotesStore.getNoteById(note.id)?.space_id ??
		null;
	uiStore.openCreateNoteModal({ folderId: note.folder_id, spaceId });
}
