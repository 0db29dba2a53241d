/** The cloud notes a link can point at: the hundred most recent, never the note being edited. */
import { get } from 'svelte/store';
import { fetchRecentNotes, type RecentNote } from '../api/endpoints';
import { foldersStore } from '../stores/folders';
import { lastLoadedSpaces } from '../stores/spaces';

export const LINK_NOTES_LIMIT = 100;

export interface LinkNote {
	id: string;
	title: string;
	/** The organisation's name, or "Personal". */
	place: string;
	folderName: string;
}

export interface LinkNoteNames {
	spaceName(spaceId: string): { name: string; organisation: boolean } | null;
	folderName(folderId: string): string | null;
}

export function linkNotesOf(
	notes: readonly RecentNote[],
	currentId: string | null,
	names: LinkNoteNames
): LinkNote[] {
	return notes
		.filter((note) => note.id !== currentId)
		.map((note) => {
			const space = names.spaceName(note.space_id);
			return {
				id: note.id,
				title: note.title || 'Untitled Note',
				place: space?.organisation ? space.name : 'Personal',
				folderName:
					(typeof note.folder_name === 'string' && note.folder_name) ||
					names.folderName(note.folder_id) ||
					''
			};
		});
}

/** A note matches by its title or its folder's name, ignoring case. */
export function filterLinkNotes(notes: readonly LinkNote[], filter: string): LinkNote[] {
	const folded = filter.trim().toLowerCase();
	if (folded === '') return [...notes];
	return notes.filter(
		(note) =>
			note.title.toLowerCase().includes(folded) || note.folderName.toLowerCase().includes(folded)
	);
}

const pageNames: LinkNoteNames = {
	spaceName(spaceId) {
		const space = lastLoadedSpaces().find((s) => s.id === spaceId);
		return space ? { name: space.name, organisation: !!space.organization_id } : null;
	},
	folderName(folderId) {
		for (const folders of Object.values(get(foldersStore).foldersBySpace)) {
			const folder = folders.find((f) => f.id === folderId);
			if (folder) return folder.name;
		}
		return null;
	}
};

export type LinkNotesLoader = (currentId: string | null) => Promise<LinkNote[]>;

export const loadLinkNotes: LinkNotesLoader = async (currentId) => {
	const answer = await fetchRecentNotes(LINK_NOTES_LIMIT);
	return linkNotesOf(answer.data?.prompts ?? [], currentId, pageNames);
};
