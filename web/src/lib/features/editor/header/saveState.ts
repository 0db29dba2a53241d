/**
 * What the header says about a local note's saving, and, for a note whose file vanished from
 * disk, which recovery actions it offers and the sentence that explains the state.
 */
import type { SyncStatus } from '$lib/core/workspace/note';

export interface SaveIndicator {
	label: string;
	tip: string;
}

/** Null for a missing file: the recovery block stands in its place. */
export function localSaveIndicator(status: SyncStatus): SaveIndicator | null {
	switch (status) {
		case 'syncing':
			return { label: 'Saving...', tip: 'Saving...' };
		case 'unsaved':
			return { label: 'Unsaved', tip: 'Unsaved' };
		case 'missing':
			return null;
		default:
			return { label: 'Saved', tip: 'Saved' };
	}
}

/** What the store knows of a missing file's text. */
export interface MissingFileFacts {
	/** The page holds the file's text (accepted, recovered or loaded before it vanished). */
	contentKnown: boolean;
	/** The text shown was recovered rather than loaded from disk. */
	recovered: boolean;
	/** The file was known to be empty. */
	empty: boolean;
	gitTracked: boolean;
	/** The recovered text came from a snapshot and may be older than the file was. */
	fromSnapshot: boolean;
}

export type RecoveryAction = 'restore' | 'locate' | 'saveAs' | 'copy' | 'remove';

export interface RecoveryButton {
	action: RecoveryAction;
	label: string;
	title: string;
}

const BUTTONS: Record<RecoveryAction, Omit<RecoveryButton, 'action'>> = {
	restore: {
		label: 'Restore file',
		title: 'Re-create this file on disk with the text you have open'
	},
	locate: { label: 'Locate…', title: "Point this note at the file's new location" },
	saveAs: { label: 'Save As', title: 'Save backed-up content to a new file' },
	copy: { label: 'Copy', title: 'Copy backed-up content to clipboard' },
	remove: {
		label: 'Remove from list',
		title: 'Remove this file from the recent list (nothing on disk is touched)'
	}
};

export function recoveryButtons(facts: MissingFileFacts): RecoveryButton[] {
	const actions: RecoveryAction[] =
		facts.contentKnown && !facts.empty
			? ['restore', 'locate', 'saveAs', 'copy', 'remove']
			: ['locate', 'remove'];
	return actions.map((action) => ({ action, ...BUTTONS[action] }));
}

/** The sentence under "File Missing"; `bin` names the system's bin ("Trash" here). */
export function missingFileNote(facts: MissingFileFacts, bin: string): string {
	if (facts.empty) return 'This file was empty; there is nothing to restore.';
	if (!facts.contentKnown)
		return facts.gitTracked
			? `The app has no copy of this file's text. Bring it back with git, or look in the ${bin}.`
			: `The app has no copy of this file's text. Look in the ${bin} or locate the file.`;
	if (!facts.recovered) return '';
	const older = facts.fromSnapshot ? 'This text may be an older version. ' : '';
	return `Recovered copy, not saved. ${older}Use Restore file or Save As to save it.`;
}

export interface OpenFileFacts {
	currentContent: string;
	currentContentOrigin: 'loaded' | 'recovered' | null;
	currentRecoverySource: 'accepted' | 'snapshot' | null;
	currentMissingGitTracked: boolean;
	recoveredContentEdited: boolean;
}

/** The facts of the store's open file. */
export function missingFileFacts(s: OpenFileFacts): MissingFileFacts {
	const recovered = s.currentContentOrigin === 'recovered' && !s.recoveredContentEdited;
	// An empty text is known only when it was read, or accepted, as empty.
	const knownSource = s.currentContentOrigin === 'loaded' || s.currentRecoverySource !== null;
	return {
		contentKnown: s.currentContent !== '' || s.recoveredContentEdited,
		recovered,
		empty: s.currentContent === '' && knownSource && !s.recoveredContentEdited,
		gitTracked: s.currentMissingGitTracked,
		fromSnapshot: recovered && s.currentRecoverySource === 'snapshot'
	};
}
