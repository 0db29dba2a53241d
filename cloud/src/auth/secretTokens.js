// Opaque one-time secrets (refresh tokens, codes, tickets): random on the wire, only their hash
// in the database, so a copy of the data file signs nobody in.
import crypto from 'node:crypto';

export function newSecretToken(bytes = 32) {
	return crypto.randomBytes(bytes).toString('base64url');
}

export function hashToken(token) {
	return crypto.createHash('sha256').update(String(token)).digest('hex');
}

/** PKCE S256: base64url(sha256(verifier)) must equal the challenge. */
export function pkceMatches(verifier, challenge, method) {
	if (typeof verifier !== 'string' || verifier.length === 0) return false;
	const computed =
		String(method).toLowerCase() === 's256'
			? crypto.createHash('sha256').update(verifier).digest('base64url')
			: null;
	if (computed === null) return false;
	const a = Buffer.from(computed);
	const b = Buffer.from(String(challenge));
	return a.length === b.length && crypto.timingSafeEqual(a, b);
}
