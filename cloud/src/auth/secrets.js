// The signing secret lives in the data folder, made at first start and readable by its owner
// only; it never enters the repository or the log. The publishable key is derived from it, so
// the page's key stays valid as long as the data folder does.
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';
import { signJwt } from './jwt.js';

const SECRET_FILE = 'signing-secret';
// Fixed claims keep the publishable key the same across restarts; its length, 208 characters,
// is that of the keys the real service issues.
const PUBLISHABLE_CLAIMS = {
	iss: 'supabase',
	ref: 'tevra-local-stand-in',
	role: 'anon',
	iat: 1767225600,
	exp: 2082758400
};

export function loadSigningSecret(dataDir) {
	const file = path.join(dataDir, SECRET_FILE);
	try {
		const fd = fs.openSync(file, 'wx', 0o600);
		fs.writeSync(fd, crypto.randomBytes(48).toString('base64url'));
		fs.closeSync(fd);
	} catch (error) {
		if (error.code !== 'EEXIST') throw error;
	}
	if ((fs.statSync(file).mode & 0o077) !== 0) fs.chmodSync(file, 0o600);
	const secret = fs.readFileSync(file, 'utf8').trim();
	if (secret.length < 32) throw new Error(`${SECRET_FILE} in the data folder is too short`);
	return Buffer.from(secret, 'utf8');
}

export function publishableKey(secret) {
	return signJwt(PUBLISHABLE_CLAIMS, secret);
}
