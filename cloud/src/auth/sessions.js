// Sessions of the sign-in service: an access token (HS256 JWT, one hour) and a refresh token
// that rotates on every use. Only refresh-token hashes are stored; a refresh token used twice
// ends its whole session, since only a stolen copy would be used again.
import crypto from 'node:crypto';
import { signJwt, verifyJwt } from './jwt.js';
import { hashToken, newSecretToken } from './secretTokens.js';
import { publicUser } from './users.js';

export function createSessions({ db, clock, secret, config, users }) {
	const insertSession = db.prepare(
		'INSERT INTO auth_sessions (id, user_id, method, created_at) VALUES (?, ?, ?, ?)'
	);
	const insertRefresh = db.prepare(
		'INSERT INTO refresh_tokens (token_hash, session_id, user_id, created_at) VALUES (?, ?, ?, ?)'
	);
	const findRefresh = db.prepare('SELECT * FROM refresh_tokens WHERE token_hash = ?');
	const revokeRefresh = db.prepare('UPDATE refresh_tokens SET revoked = 1 WHERE token_hash = ?');
	const findSession = db.prepare('SELECT * FROM auth_sessions WHERE id = ?');
	const deleteSession = db.prepare('DELETE FROM auth_sessions WHERE id = ?');
	const deleteUserSessions = db.prepare('DELETE FROM auth_sessions WHERE user_id = ?');
	const deleteOtherSessions = db.prepare('DELETE FROM auth_sessions WHERE user_id = ? AND id <> ?');
	const iso = () => new Date(clock()).toISOString();

	function mint(userRow, sessionRow) {
		const now = Math.floor(clock() / 1000);
		const expiresAt = now + config.accessTokenSeconds;
		const refreshToken = newSecretToken(24);
		insertRefresh.run(hashToken(refreshToken), sessionRow.id, userRow.id, iso());
		const user = publicUser(userRow);
		const accessToken = signJwt(
			{
				iss: `${config.origin}/auth/v1`,
				sub: userRow.id,
				aud: 'authenticated',
				exp: expiresAt,
				iat: now,
				email: userRow.email,
				phone: '',
				app_metadata: user.app_metadata,
				user_metadata: user.user_metadata,
				role: 'authenticated',
				aal: 'aal1',
				amr: [{ method: sessionRow.method, timestamp: now }],
				session_id: sessionRow.id,
				is_anonymous: false
			},
			secret
		);
		return {
			access_token: accessToken,
			token_type: 'bearer',
			expires_in: config.accessTokenSeconds,
			expires_at: expiresAt,
			refresh_token: refreshToken,
			user
		};
	}

	/** A new session for a user who just proved who they are. */
	function start(userRow, method) {
		const session = { id: crypto.randomUUID(), method };
		return db.transaction(() => {
			insertSession.run(session.id, userRow.id, method, iso());
			const signedIn = users.touchSignIn(userRow.id);
			return mint(signedIn, session);
		})();
	}

	/** Answers {session} or {error: 'not_found' | 'reused'}. */
	function refresh(refreshToken) {
		return db.transaction(() => {
			const row = findRefresh.get(hashToken(refreshToken));
			if (!row) return { error: 'not_found' };
			if (row.revoked) {
				deleteSession.run(row.session_id);
				return { error: 'reused' };
			}
			const session = findSession.get(row.session_id);
			const user = users.findById(row.user_id);
			if (!session || !user) return { error: 'not_found' };
			revokeRefresh.run(row.token_hash);
			return { session: mint(user, session) };
		})();
	}

	/** The claims of a valid access token whose session still exists, else {error}. */
	function verifyAccess(token) {
		const verified = verifyJwt(token, secret, Math.floor(clock() / 1000));
		if (verified.error) return verified;
		const { claims } = verified;
		if (claims.role !== 'authenticated' || typeof claims.sub !== 'string') {
			return { error: 'not a user token' };
		}
		if (!findSession.get(claims.session_id)) return { error: 'session ended' };
		return { claims };
	}

	function end(claims, scope) {
		if (scope === 'global') deleteUserSessions.run(claims.sub);
		else if (scope === 'others') deleteOtherSessions.run(claims.sub, claims.session_id);
		else deleteSession.run(claims.session_id);
	}

	return { start, refresh, verifyAccess, end };
}
