/**
 * What the window's close guard needs from the open note, published by the file page while it
 * is shown: whether the editor's buffer can be read, whether changes are unsaved, the file's
 * name, settling the saves, and the dialog that asks before quitting without them.
 */
import { writable } from 'svelte/store';
import type { CloseProtectionState } from './quitPrompts';
import type { SettleOutcome } from './settle';

export interface CloseProtection {
	/** False when the editor's buffer cannot be read now. */
	prepare(): boolean;
	dirty(): boolean;
	fileName(): string;
	settle(): Promise<SettleOutcome>;
	markCloseRequested(): void;
	/** What the editor reports beyond the note: a refused conversion, an unsaved block edit. */
	editorState?(): CloseProtectionState | null;
	/** Asks the user; true when they chose to quit (or close) without saving. */
	confirm(message: string, quitting: boolean): Promise<boolean>;
}

export const CLOSE_PROTECTION_UNAVAILABLE =
	'Close protection is unavailable. Save your changes before closing the window.';

export const closeProtection = writable<CloseProtection | null>(null);
