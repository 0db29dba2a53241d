/**
 * The id of this browser tab, sent with every change the page makes (X-Client-ID) and carried
 * back in the live events those changes cause, so that the tab can tell its own changes from
 * everybody else's. Kept in session storage: a reload keeps it, a new tab gets its own.
 */
export const CLIENT_ID_KEY = 'sse-client-id';

let cached: string | null = null;

/** A version-4 UUID from random digits, for platforms without crypto.randomUUID. */
export function randomUuid(random: () => number = Math.random): string {
	const hex = (n: number) =>
		Array.from({ length: n }, () => Math.floor(random() * 16).toString(16)).join('');
	const variant = '89ab'[Math.floor(random() * 4)];
	return `${hex(8)}-${hex(4)}-4${hex(3)}-${variant}${hex(3)}-${hex(12)}`;
}

export function newUuid(): string {
	try {
		if (typeof crypto?.randomUUID === 'function') return crypto.randomUUID();
	} catch {
		// falls back below
	}
	return randomUuid();
}

export function getClientId(): string {
	if (cached !== null) return cached;
	let storage: Storage | undefined;
	try {
		storage = typeof window === 'undefined' ? undefined : window.sessionStorage;
	} catch {
		storage = undefined;
	}
	if (!storage) return '';
	try {
		const stored = storage.getItem(CLIENT_ID_KEY);
		if (stored) return (cached = stored);
		const made = newUuid();
		storage.setItem(CLIENT_ID_KEY, made);
		return (cached = made);
	} catch {
		return '';
	}
}

export function isOwnClientId(id: string | null | undefined): boolean {
	return typeof id === 'string' && id !== '' && id === getClientId();
}

/** Forgets the id held in memory (tests). */
export function resetClientIdForTests(): void {
	cached = null;
}
