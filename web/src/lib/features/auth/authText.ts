/**
 * What the sign-in dialog and pages remember between visits, and the texts they show for the
 * sign-in service's refusals.
 */
import { readStorage, removeStorage, writeStorage } from '$lib/core/stores/storage';

export const LAST_AUTH_METHOD_KEY = 'last-auth-method';
export const OAUTH_RETURN_URL_KEY = 'oauth-return-url';

export type AuthMethod = 'google' | 'email';

export const UNCONFIRMED_EMAIL_TEXT =
	'Please check your email and click the confirmation link before logging in.';

export function lastAuthMethod(): AuthMethod | null {
	const value = readStorage(LAST_AUTH_METHOD_KEY);
	return value === 'google' || value === 'email' ? value : null;
}

export function rememberAuthMethod(method: AuthMethod): void {
	writeStorage(LAST_AUTH_METHOD_KEY, method);
}

/** A refused sign-in as the user reads it: an unconfirmed address says what to do. */
export function signInErrorText(message: string): string {
	return message.includes('Email not confirmed') ? UNCONFIRMED_EMAIL_TEXT : message;
}

/** Where a browser sign-in with Google comes back to; none removes the key. */
export function rememberOAuthReturn(url: string | null): void {
	if (url === null) removeStorage(OAUTH_RETURN_URL_KEY);
	else writeStorage(OAUTH_RETURN_URL_KEY, url);
}

/** Read once, then gone. */
export function takeOAuthReturn(): string | null {
	const value = readStorage(OAUTH_RETURN_URL_KEY);
	removeStorage(OAUTH_RETURN_URL_KEY);
	return value;
}
