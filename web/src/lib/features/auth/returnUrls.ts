/**
 * Where a finished browser sign-in may go. Only two origins are trusted: the page's own and the
 * notes API's, which sends people here to sign in before it lets a connector in ("/oauth/check").
 * Anything else, a "javascript:" URL or a third origin, counts as no return at all.
 */

export type ReturnStep =
	{ kind: 'check'; path: string } | { kind: 'load'; url: string } | { kind: 'home' };

function originOf(address: string | null | undefined): string | null {
	if (!address) return null;
	try {
		return new URL(address).origin;
	} catch {
		return null;
	}
}

/** The "return" parameter of "/auth/login", or null when it may not be followed. */
export function validReturnUrl(
	raw: string | null,
	pageOrigin: string,
	apiBaseUrl: string | null
): string | null {
	if (!raw) return null;
	let url: URL;
	try {
		url = new URL(raw);
	} catch {
		return null;
	}
	if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
	return url.origin === pageOrigin || url.origin === originOf(apiBaseUrl) ? url.href : null;
}

/**
 * The step after a sign-in with a validated return URL: the API's origin goes through the
 * session check, which hands it the token; the page's own is loaded as a full page.
 */
export function stepAfterSignIn(returnUrl: string | null, pageOrigin: string): ReturnStep {
	if (!returnUrl) return { kind: 'home' };
	let url: URL;
	try {
		url = new URL(returnUrl);
	} catch {
		return { kind: 'home' };
	}
	if (url.origin !== pageOrigin)
		return { kind: 'check', path: `/oauth/check?return=${encodeURIComponent(url.href)}` };
	return { kind: 'load', url: url.href };
}

/**
 * The step of "/auth/callback" for the remembered "oauth-return-url": like the login page's,
 * but the stored value was not validated when written, so it is checked here (and an untrusted
 * or unparsable one logged).
 */
export function stepAfterCallback(
	stored: string | null,
	pageOrigin: string,
	apiBaseUrl: string | null
): ReturnStep {
	if (!stored) return { kind: 'home' };
	let url: URL;
	try {
		url = new URL(stored);
	} catch {
		console.warn('Invalid return URL format:', stored);
		return { kind: 'home' };
	}
	if (url.origin !== pageOrigin && url.origin !== originOf(apiBaseUrl)) {
		console.warn('Ignoring untrusted return URL:', stored);
		return { kind: 'home' };
	}
	return stepAfterSignIn(url.href, pageOrigin);
}

/** "/oauth/check": the return URL must be an http(s) URL on exactly the notes API's origin. */
export function checkReturnUrl(
	raw: string | null,
	apiBaseUrl: string | null
): { url: string } | { error: string } {
	if (!raw) return { error: 'Missing return URL' };
	try {
		const url = new URL(raw);
		if (
			(url.protocol === 'http:' || url.protocol === 'https:') &&
			url.origin === originOf(apiBaseUrl)
		) {
			return { url: url.href };
		}
	} catch {
		// falls through
	}
	return { error: 'Invalid return URL' };
}
