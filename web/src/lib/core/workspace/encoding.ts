/**
 * Notes that are not UTF-8. Such a note opens read-only (its text shows replacement characters
 * where its bytes are, and writing that text would change them); converting it is the user's
 * choice, and keeps the note's bytes exactly as a version before anything is written.
 */
import { localFilesDb as db } from '$lib/core/files/db';
import { contentHashHex } from '$lib/core/files/contentHash';
import type { Concern } from './concern';
import type { OpenNoteState } from './note';
import type { OpenFileOperations } from './openFile';
import type { Records } from './records';
import type { Shared } from './state';

export const NOT_UTF8_NOTICE =
	'This note is not UTF-8 text; editing it would change bytes you cannot see';
export const CONVERT_TO_UTF8 = 'Convert to UTF-8';
export const CONVERT_FAILED = 'Could not convert this note to UTF-8';

export type EncodingContext = Shared & { note: Concern<OpenNoteState>; records: Records };

// The reader's own decoding: each ill-formed subsequence one U+FFFD, a byte-order mark kept.
const readerDecoding = new TextDecoder('utf-8', { ignoreBOM: true });

export function encodingOperations(
	ctx: EncodingContext,
	open: Pick<OpenFileOperations, 'reloadCurrentFile'>
) {
	/**
	 * Converts the open note to UTF-8: its bytes are kept as a version first, then the native side
	 * rewrites it, only while it still holds the text shown. Answers whether it was converted.
	 */
	async function convertOpenNoteToUtf8(): Promise<boolean> {
		const shown = ctx.note.current;
		const fileId = shown.currentFileId;
		const file = ctx.records.file(fileId);
		if (!fileId || !file || !shown.currentNotUtf8) return false;
		const bytes = await ctx.backend.readNoteBytes(fileId);
		if (!bytes) {
			ctx.notices.show(CONVERT_FAILED, 'error');
			return false;
		}
		const text = readerDecoding.decode(bytes);
		if (text !== shown.currentContent || ctx.note.current.currentFileId !== fileId) {
			// Changed since it was shown: show what is there now, and let the user look again.
			await open.reloadCurrentFile({ announce: true });
			return false;
		}
		let kept: number | null = null;
		try {
			kept = await db.putSnapshot({
				fileId,
				content: text,
				timestamp: Date.now(),
				source: 'before-conversion',
				bytes
			});
		} catch (error) {
			console.error('[LocalFilesStore] the version before conversion could not be kept:', error);
		}
		if (kept === null) {
			ctx.notices.show(CONVERT_FAILED, 'error');
			return false;
		}
		const done = await ctx.backend.convertToUtf8(fileId, contentHashHex(text));
		if (!done.ok) {
			if (done.conflict) await open.reloadCurrentFile({ announce: true });
			else ctx.notices.show(CONVERT_FAILED, 'error');
			return false;
		}
		await open.reloadCurrentFile({ announce: false });
		return true;
	}

	return { convertOpenNoteToUtf8 };
}
