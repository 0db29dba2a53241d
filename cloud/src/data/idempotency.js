// Answers kept per Idempotency-Key, so that a creating request sent again (by an offline
// queue that could not tell whether the first try arrived) gets the first answer back.
const KEEP_MS = 24 * 60 * 60 * 1000;

export function createIdempotency({ db, clock }) {
	return {
		find: (userId, key) =>
			db
				.prepare('SELECT * FROM idempotent_answers WHERE user_id = ? AND idempotency_key = ?')
				.get(userId, key),
		keep(userId, key, method, path, answer) {
			db.prepare('DELETE FROM idempotent_answers WHERE created_at < ?').run(clock() - KEEP_MS);
			db.prepare(
				`INSERT OR REPLACE INTO idempotent_answers
				(user_id, idempotency_key, method, path, status, headers, body, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)`
			).run(
				userId,
				key,
				method,
				path,
				answer.status,
				JSON.stringify(answer.headers ?? {}),
				JSON.stringify(answer.json ?? null),
				clock()
			);
		}
	};
}
