/**
 * Whether a page session is still alive in another window of this origin. A question is
 * written to local storage; storage events reach only the other windows, and a live page whose
 * session is asked for answers with the same nonce. Silence within the time-out means dead.
 */
import { removeStorage } from '$lib/core/stores/storage';
import { PING_KEY, PONG_KEY } from './keys';

export const LIVENESS_TIMEOUT_MS = 500;

interface Ping {
	sid: string;
	nonce: string;
}

function parsePing(text: string | null): Ping | null {
	if (text === null) return null;
	try {
		const value: unknown = JSON.parse(text);
		if (value === null || typeof value !== 'object') return null;
		const { sid, nonce } = value as Record<string, unknown>;
		return typeof sid === 'string' && typeof nonce === 'string' ? { sid, nonce } : null;
	} catch {
		return null;
	}
}

export function randomBase36(length: number): string {
	let text = '';
	while (text.length < length) text += Math.random().toString(36).slice(2);
	return text.slice(0, length);
}

export function isSessionAlive(
	sessionId: string,
	timeoutMs: number = LIVENESS_TIMEOUT_MS
): Promise<boolean> {
	if (typeof window === 'undefined' || !sessionId) return Promise.resolve(false);
	const nonce = `${Date.now()}-${randomBase36(9)}`;
	return new Promise<boolean>((resolve) => {
		const finish = (alive: boolean) => {
			clearTimeout(timer);
			window.removeEventListener('storage', onStorage);
			removeStorage(PING_KEY);
			removeStorage(PONG_KEY);
			resolve(alive);
		};
		const onStorage = (event: StorageEvent) => {
			if (event.key !== PONG_KEY) return;
			const pong = parsePing(event.newValue);
			if (pong && pong.sid === sessionId && pong.nonce === nonce) finish(true);
		};
		window.addEventListener('storage', onStorage);
		const timer = setTimeout(() => finish(false), timeoutMs);
		try {
			localStorage.setItem(PING_KEY, JSON.stringify({ sid: sessionId, nonce }));
		} catch {
			finish(false);
		}
	});
}

/** Answers the pings that ask for this page's session; answers the stopper. */
export function answerPings(sessionId: string): () => void {
	if (typeof window === 'undefined') return () => {};
	const onStorage = (event: StorageEvent) => {
		if (event.key !== PING_KEY) return;
		const ping = parsePing(event.newValue);
		if (!ping || ping.sid !== sessionId) return;
		try {
			localStorage.setItem(PONG_KEY, JSON.stringify(ping));
		} catch {
			// a page that cannot answer is taken for dead; nothing worse follows
		}
	};
	window.addEventListener('storage', onStorage);
	return () => window.removeEventListener('storage', onStorage);
}
