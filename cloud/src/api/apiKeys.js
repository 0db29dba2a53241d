// API keys for assistants and agents: shown whole once, stored hashed, and accepted as a
// bearer token by the notes API in place of a session.
import crypto from 'node:crypto';
import { created, fail, noContent, ok } from '../http/answer.js';
import { hashToken, newSecretToken } from '../auth/secretTokens.js';

export const API_KEY_PREFIX = 'tevra_';
const VISIBLE = API_KEY_PREFIX.length + 6;

/** The user an API key belongs to ({id, email, name}), or null; notes its use. */
export function userForApiKey(svc, key) {
	if (typeof key !== 'string' || !key.startsWith(API_KEY_PREFIX)) return null;
	const row = svc.db
		.prepare(
			'SELECT k.*, u.email FROM api_keys k JOIN users u ON u.id = k.user_id WHERE key_hash = ?'
		)
		.get(hashToken(key));
	if (!row || (row.expires_at && Date.parse(row.expires_at) <= svc.clock())) return null;
	svc.db
		.prepare('UPDATE api_keys SET last_used_at = ? WHERE id = ?')
		.run(new Date(svc.clock()).toISOString(), row.id);
	return { id: row.user_id, email: row.email, name: null, readOnly: !!row.read_only };
}

/** Makes a key and answers it whole, the only time it is ever shown. */
export function issueApiKey(svc, userId, name, type, { readOnly = false } = {}) {
	const key = `${API_KEY_PREFIX}${newSecretToken(30)}`;
	const row = {
		id: crypto.randomUUID(),
		key_prefix: key.slice(0, VISIBLE),
		name,
		created_at: new Date(svc.clock()).toISOString()
	};
	svc.db
		.prepare(
			'INSERT INTO api_keys (id, user_id, key_hash, key_prefix, name, key_type, created_at, read_only) VALUES (?, ?, ?, ?, ?, ?, ?, ?)'
		)
		.run(
			row.id,
			userId,
			hashToken(key),
			row.key_prefix,
			name,
			type,
			row.created_at,
			readOnly ? 1 : 0
		);
	return { ...row, key, key_type: type };
}

export function registerApiKeyRoutes(router, svc) {
	const user = { auth: 'user' };
	const list = (userId) =>
		svc.db
			.prepare(
				'SELECT id, key_prefix, name, key_type, last_used_at, created_at, expires_at FROM api_keys WHERE user_id = ? ORDER BY created_at DESC'
			)
			.all(userId);

	router.add('GET', '/api/mcp/keys', (ctx) => ok(list(ctx.user.id)), user);

	router.add(
		'POST',
		'/api/mcp/keys',
		async (ctx) => {
			const body = await ctx.readJson();
			if (body.answer) return body.answer;
			const name = typeof body.value.name === 'string' ? body.value.name.trim() : '';
			const type = body.value.type ?? 'mcp';
			if (!name || name.length > 100)
				return fail(400, 'invalid_name', 'A key needs a name of at most 100 characters');
			if (type !== 'mcp' && type !== 'vault')
				return fail(400, 'invalid_type', 'type must be "mcp" or "vault"');
			return created(issueApiKey(svc, ctx.user.id, name, type));
		},
		user
	);

	router.add(
		'DELETE',
		'/api/mcp/keys/:keyId',
		(ctx) => {
			const removed = svc.db
				.prepare('DELETE FROM api_keys WHERE id = ? AND user_id = ?')
				.run(ctx.params.keyId, ctx.user.id);
			return removed.changes === 1 ? noContent() : fail(404, 'not_found', 'API key not found');
		},
		user
	);
}
