// One-time codes: PKCE authorisation codes, e-mail confirmation and recovery links, connector
// codes. A code is stored hashed, works once, and only before it expires.
import { hashToken, newSecretToken } from './secretTokens.js';

export const CODE_LIFETIME_MS = {
	pkce: 5 * 60 * 1000,
	signup: 24 * 60 * 60 * 1000,
	recovery: 60 * 60 * 1000,
	connector: 5 * 60 * 1000
};

export function createCodes({ db, clock }) {
	const insert = db.prepare(`INSERT INTO one_time_codes
		(code_hash, kind, user_id, code_challenge, code_challenge_method, redirect_to, method, expires_at)
		VALUES (@code_hash, @kind, @user_id, @code_challenge, @code_challenge_method, @redirect_to,
		 @method, @expires_at)`);
	const find = db.prepare('SELECT * FROM one_time_codes WHERE code_hash = ? AND kind = ?');
	const markUsed = db.prepare(
		'UPDATE one_time_codes SET used_at = ? WHERE code_hash = ? AND used_at IS NULL'
	);

	function issue(
		kind,
		userId,
		{ challenge = null, challengeMethod = null, redirectTo = null, method = null } = {}
	) {
		const code = newSecretToken(24);
		insert.run({
			code_hash: hashToken(code),
			kind,
			user_id: userId,
			code_challenge: challenge,
			code_challenge_method: challengeMethod,
			redirect_to: redirectTo,
			method,
			expires_at: clock() + CODE_LIFETIME_MS[kind]
		});
		return code;
	}

	/** The live row for a code, or {error: 'unknown' | 'used' | 'expired'}; does not use it up. */
	function peek(kind, code) {
		const row = typeof code === 'string' ? find.get(hashToken(code), kind) : undefined;
		if (!row) return { error: 'unknown' };
		if (row.used_at !== null) return { error: 'used' };
		if (row.expires_at <= clock()) return { error: 'expired' };
		return { row };
	}

	/** Marks a code used; answers false when another request used it first. */
	function use(row) {
		return markUsed.run(clock(), row.code_hash).changes === 1;
	}

	return { issue, peek, use };
}
