/**
 * Notes this page wrote a moment ago. The live stream echoes the page's own changes back; an
 * echo that arrives within 3 s of the write is not news, whatever its client id says.
 */
export const SELF_WRITE_WINDOW_MS = 3000;

const writes = new Map<string, number>();

export function noteSelfWrite(noteId: string, at: number = Date.now()): void {
	writes.set(noteId, at);
}

export function isRecentSelfWrite(noteId: string | undefined, now: number = Date.now()): boolean {
	if (!noteId) return false;
	const at = writes.get(noteId);
	if (at === undefined) return false;
	if (now - at < SELF_WRITE_WINDOW_MS) return true;
	writes.delete(noteId);
	return false;
}

/** A new user's page has written nothing yet. */
export function forgetSelfWrites(): void {
	writes.clear();
}
