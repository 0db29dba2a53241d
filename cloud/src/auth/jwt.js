// HS256 JSON web tokens: the access tokens and the publishable key.
import crypto from 'node:crypto';

const HEADER = Buffer.from(JSON.stringify({ alg: 'HS256', typ: 'JWT' })).toString('base64url');

export function signJwt(claims, secret) {
	const body = `${HEADER}.${Buffer.from(JSON.stringify(claims)).toString('base64url')}`;
	return `${body}.${mac(body, secret)}`;
}

/** Answers {claims} for a well-signed, unexpired token, else {error} saying why not. */
export function verifyJwt(token, secret, nowSeconds) {
	if (typeof token !== 'string') return { error: 'missing' };
	const parts = token.split('.');
	if (parts.length !== 3) return { error: 'malformed' };
	const expected = Buffer.from(mac(`${parts[0]}.${parts[1]}`, secret));
	const given = Buffer.from(parts[2]);
	if (expected.length !== given.length || !crypto.timingSafeEqual(expected, given)) {
		return { error: 'bad signature' };
	}
	let header;
	let claims;
	try {
		header = JSON.parse(Buffer.from(parts[0], 'base64url').toString('utf8'));
		claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
	} catch {
		return { error: 'malformed' };
	}
	if (header.alg !== 'HS256' || claims === null || typeof claims !== 'object') {
		return { error: 'malformed' };
	}
	if (typeof claims.exp !== 'number' || claims.exp <= nowSeconds) return { error: 'expired' };
	return { claims };
}

function mac(body, secret) {
	return crypto.createHmac('sha256', secret).update(body).digest('base64url');
}
