/**
 * The open note's state: which note is open, its text, whether that text is saved, and what is
 * known of changes made to it outside the page. Written only by the two groups of the open note:
 * `editorBuffer.ts` (the text between the editor and the disk) and `openFile.ts` (which note is
 * open, outside changes, missing notes). Every other group reads it and asks those two.
 */
export type SyncStatus = 'synced' | 'syncing' | 'unsaved' | 'missing';

export interface OpenNoteState {
	currentFileId: string | null;
	currentOpenRevision: number;
	currentContent: string;
	currentContentOrigin: 'loaded' | 'recovered' | null;
	currentRecoverySource: 'accepted' | 'snapshot' | null;
	currentMissingGitTracked: boolean;
	recoveredContentEdited: boolean;
	lastKnownModified: number;
	hasUnsavedChanges: boolean;
	editorBufferPending: boolean;
	syncStatus: SyncStatus;
	externalChangeMarkers: unknown[];
	externalChangeBeforeContent: string | null;
	lastExternalAdoption: { fileId: string; seq: number } | null;
}

/** The open note's fields when no note is open (its revision and last adoption stay). */
export function noOpenFile() {
	return {
		currentFileId: null,
		currentContent: '',
		currentContentOrigin: null,
		currentRecoverySource: null,
		currentMissingGitTracked: false,
		recoveredContentEdited: false,
		lastKnownModified: 0,
		hasUnsavedChanges: false,
		editorBufferPending: false,
		syncStatus: 'synced',
		externalChangeMarkers: [],
		externalChangeBeforeContent: null
	} satisfies Partial<OpenNoteState>;
}

export function initialOpenNote(): OpenNoteState {
	return { ...noOpenFile(), currentOpenRevision: 0, lastExternalAdoption: null };
}
