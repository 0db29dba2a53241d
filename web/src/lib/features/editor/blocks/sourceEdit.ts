/**
 * What an edit of a preserved block's source amounts to. The text field hands back "\n" line
 * breaks only; a block that was written with CRLF gets them back, so that saving a one-word
 * change rewrites that word and no line ending.
 */

export interface BlockSourceSave {
	id: number;
	source: string;
	originalSource: string;
}

export interface SourceEdit {
	/** The text cannot be saved: nothing but blanks. */
	blank: boolean;
	/** The text differs from the block's source as the field showed it. */
	changed: boolean;
	/** The source to store, in the block's own line endings. */
	source: string;
}

export function sourceEdit(original: string, edited: string): SourceEdit {
	const crlf = original.includes('\r\n');
	const shown = crlf ? original.replace(/\r\n/g, '\n') : original;
	return {
		blank: edited.trim() === '',
		changed: edited !== shown,
		source: crlf ? edited.replace(/\r?\n/g, '\r\n') : edited
	};
}
