/**
 * The session the page holds right now, as far as the calls to the notes API need it: the
 * session store writes it, the API client and the offline queue read it. Kept apart from the
 * store so that the client does not depend on the store that depends on the stores it feeds.
 */
let accessToken: string | null = null;

export function setCurrentAccessToken(token: string | null): void {
	accessToken = token;
}

export function currentAccessToken(): string | null {
	return accessToken;
}
