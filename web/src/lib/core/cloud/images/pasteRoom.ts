/** How much text may still be pasted into a cloud note before it reaches the service's limit. */

export const CLOUD_NOTE_LIMIT = 819_200;
/** A tenth of the limit is kept back for what the editor adds around pasted text. */
export const PASTE_RESERVE = 81_920;

export const PASTE_REFUSED = 'Note is at 800KB limit. Cannot paste more content.';
export const PASTE_TRUNCATED = 'Pasted content was truncated to fit 800KB limit.';

export type PasteFit =
	{ kind: 'refused' } | { kind: 'whole'; text: string } | { kind: 'truncated'; text: string };

export function pasteRoom(currentLength: number): number {
	return CLOUD_NOTE_LIMIT - currentLength - PASTE_RESERVE;
}

export function fitPaste(text: string, currentLength: number): PasteFit {
	const room = pasteRoom(currentLength);
	if (room <= 0) return { kind: 'refused' };
	if (text.length <= room) return { kind: 'whole', text };
	let end = room;
	// Never cut a surrogate pair in half.
	const last = text.charCodeAt(end - 1);
	if (last >= 0xd800 && last <= 0xdbff) end -= 1;
	return { kind: 'truncated', text: text.slice(0, end) };
}
