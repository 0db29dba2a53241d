/**
 * The File menu's model: what the native File menu offers for the page shown now. The edit
 * pages publish it; the menu integration reads it and calls back. Null while no edit page is
 * shown.
 */
import { writable } from 'svelte/store';

export interface FileActions {
	save?: () => void;
	reveal: () => void;
	saveAs?: () => void;
	rename?: () => void;
	trash?: () => void;
}

export interface FileMenuModel {
	newFile: () => void;
	openFile: () => void;
	openRecent: (fileId: string, tab?: string) => void;
	dialogOpen: boolean;
	toggleEditing: (() => void) | null;
	readingMode: boolean;
	closeFile: (() => void) | null;
	fileActions: FileActions | null;
}

export const fileMenuModel = writable<FileMenuModel | null>(null);

export interface EditMenuFile {
	readOnly: boolean;
	standalone: boolean;
	missing: boolean;
	renaming: boolean;
}

export interface EditMenuCommands {
	newFile: () => void;
	openFile: () => void;
	openRecent: (fileId: string, tab?: string) => void;
	toggleEditing: () => void;
	closeFile: () => void;
	save: () => void;
	reveal: () => void;
	saveAs: () => void;
	/** The dialogs that rename a file and move it to the Trash, where the page has them. */
	rename?: () => void;
	trash?: () => void;
}

/** The empty editor: open and create only. */
export function indexFileMenu(
	commands: Pick<EditMenuCommands, 'newFile' | 'openFile' | 'openRecent'>,
	dialogOpen: boolean
): FileMenuModel {
	return {
		...commands,
		dialogOpen,
		toggleEditing: null,
		readingMode: true,
		closeFile: null,
		fileActions: null
	};
}

/**
 * A file's page: editing toggles for editable files, except while a past version is shown in
 * the note's place; close while the file is there, not missing and not being renamed; file
 * actions while it is there and not missing, saving, Save As and renaming only for editable
 * files, the bin only for an editable standalone file.
 */
export function fileRouteMenu(
	commands: EditMenuCommands,
	file: EditMenuFile | null,
	state: { dialogOpen: boolean; readingMode: boolean; pastVersion?: boolean }
): FileMenuModel {
	const present = file !== null && !file.missing;
	const editable = present && !file.readOnly;
	return {
		newFile: commands.newFile,
		openFile: commands.openFile,
		openRecent: commands.openRecent,
		dialogOpen: state.dialogOpen,
		readingMode: state.readingMode || state.pastVersion === true,
		toggleEditing: file && !file.readOnly && !state.pastVersion ? commands.toggleEditing : null,
		closeFile: present && !file.renaming ? commands.closeFile : null,
		fileActions: present
			? {
					reveal: commands.reveal,
					...(editable ? { save: commands.save, saveAs: commands.saveAs } : {}),
					...(editable && commands.rename ? { rename: commands.rename } : {}),
					...(editable && file.standalone && commands.trash ? { trash: commands.trash } : {})
				}
			: null
	};
}
