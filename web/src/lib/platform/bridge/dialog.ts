import { dialogMessage, dialogOpen, dialogSave } from './commands.generated';

/** A file type offered by a file dialog: its label and extensions without the dot. */
export interface DialogFilter {
	name: string;
	extensions: string[];
}

export interface OpenDialogOptions {
	title?: string;
	/** Pick folders instead of files. */
	directory?: boolean;
	/** Allow several picks; the answer is then a list. */
	multiple?: boolean;
	filters?: DialogFilter[];
	/** A folder to start in, or a file to start on. */
	defaultPath?: string;
}

export interface SaveDialogOptions {
	title?: string;
	filters?: DialogFilter[];
	/** A suggested file name, or a path whose folder the dialog starts in. */
	defaultPath?: string;
}

export type MessageKind = 'info' | 'warning' | 'error';

export interface MessageOptions {
	title?: string;
	kind?: MessageKind;
	okLabel?: string;
	cancelLabel?: string;
}

/**
 * The native open dialog. Answers the picked path, a list of paths when `multiple` is set, or
 * null when the user cancelled.
 */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
	return dialogOpen({ ...options });
}

/** The native save dialog; it asks before a file is replaced. Answers the path or null. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
	return dialogSave({ ...options });
}

/** A native message with one button. */
export async function message(text: string, options: MessageOptions = {}): Promise<void> {
	await dialogMessage({ ...options, message: text, buttons: 'ok' });
}

/** A native question with Yes and No; answers whether the user chose Yes. */
export function ask(text: string, options: MessageOptions = {}): Promise<boolean> {
	return dialogMessage({ ...options, message: text, buttons: 'yesNo' });
}

/** A native confirmation with OK and Cancel; answers whether the user chose OK. */
export function confirm(text: string, options: MessageOptions = {}): Promise<boolean> {
	return dialogMessage({
		...options,
		message: text,
		buttons: 'okCancel'
	});
}
