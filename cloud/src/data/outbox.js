// No mail leaves this machine: confirmation and reset links are kept here and printed, so a
// person (or a test) can follow them.
export function createOutbox({ db, clock, log }) {
	const insert = db.prepare(
		'INSERT INTO outbox (to_email, kind, subject, link, created_at) VALUES (?, ?, ?, ?, ?)'
	);
	const list = db.prepare('SELECT * FROM outbox ORDER BY id');
	const lastFor = db.prepare(
		'SELECT created_at FROM outbox WHERE to_email = ? AND kind = ? ORDER BY id DESC LIMIT 1'
	);

	return {
		send(toEmail, kind, subject, link) {
			insert.run(toEmail, kind, subject, link, new Date(clock()).toISOString());
			log(`[outbox] ${subject} for ${toEmail}: ${link}`);
		},
		all: () => list.all(),
		/** Milliseconds since the last mail of this kind to this address, or Infinity. */
		sinceLast(toEmail, kind) {
			const row = lastFor.get(toEmail, kind);
			return row ? clock() - Date.parse(row.created_at) : Infinity;
		}
	};
}
