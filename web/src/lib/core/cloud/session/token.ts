/**
 * Access tokens as the page reads them: whether one is still worth sending, whose it is, and
 * waiting for the sign-in client to hold a fresh one (after a refresh, or after the network came
 * back). The page never checks a signature; the services do.
 */

/** A token is treated as expired this long before it really expires. */
export const TOKEN_EXPIRY_MARGIN_MS = 30_000;
export const TOKEN_POLL_MS = 500;

function payload(token: string): Record<string, unknown> | null {
	const parts = token.split('.');
	if (parts.length !== 3) return null;
	try {
		const base64 = parts[1]!.replace(/-/g, '+').replace(/_/g, '/');
		const padded = base64 + '='.repeat((4 - (base64.length % 4)) % 4);
		const bytes = Uint8Array.from(atob(padded), (c) => c.charCodeAt(0));
		const value: unknown = JSON.parse(new TextDecoder().decode(bytes));
		return value !== null && typeof value === 'object' && !Array.isArray(value)
			? (value as Record<string, unknown>)
			: null;
	} catch {
		return null;
	}
}

export function isTokenValid(token: string | null | undefined, now: number = Date.now()): boolean {
	if (!token) return false;
	const exp = payload(token)?.exp;
	return (
		typeof exp === 'number' && Number.isFinite(exp) && now < exp * 1000 - TOKEN_EXPIRY_MARGIN_MS
	);
}

/** The user a token was issued to (its sub claim), or null. */
export function tokenSubject(token: string | null | undefined): string | null {
	if (!token) return null;
	const sub = payload(token)?.sub;
	return typeof sub === 'string' && sub !== '' ? sub : null;
}

/** The token of an Authorization header value ("Bearer …", any letter case), or null. */
export function bearerToken(value: string | null | undefined): string | null {
	if (!value) return null;
	const match = /^bearer\s+(.+)$/i.exec(value.trim());
	return match ? match[1]!.trim() : value.trim() || null;
}

export interface TokenWaitDeps {
	/** The sign-in client's current access token (it refreshes an expired one itself). */
	readToken(): Promise<string | null>;
	now?: () => number;
	sleep?: (ms: number) => Promise<void>;
}

/**
 * Polls every 500 ms until the client holds a valid token (true) or `limitMs` has passed
 * (false); the caller then goes on with whatever token it has.
 */
export async function waitForValidToken(limitMs: number, deps: TokenWaitDeps): Promise<boolean> {
	const now = deps.now ?? Date.now;
	const sleep = deps.sleep ?? ((ms) => new Promise<void>((resolve) => setTimeout(resolve, ms)));
	const deadline = now() + limitMs;
	for (;;) {
		let token: string | null = null;
		try {
			token = await deps.readToken();
		} catch {
			// the client could not be asked; counts as no token yet
		}
		if (isTokenValid(token, now())) return true;
		if (now() + TOKEN_POLL_MS > deadline) {
			console.debug(`[auth] No valid access token within ${limitMs} ms`);
			return false;
		}
		await sleep(TOKEN_POLL_MS);
	}
}
