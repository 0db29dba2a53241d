// Who has a note open. A viewer lapses 60 s after the last heartbeat.
export const PRESENCE_LAPSE_MS = 60 * 1000;

export function createPresence({ db, clock }) {
	const viewers = (noteId) =>
		db
			.prepare(
				'SELECT user_id, user_name, editing FROM presence WHERE note_id = ? AND seen_at > ? ORDER BY user_name'
			)
			.all(noteId, clock() - PRESENCE_LAPSE_MS)
			.map((row) => ({ user_id: row.user_id, user_name: row.user_name, editing: !!row.editing }));

	return {
		viewers,
		beat(noteId, userId, userName, editing) {
			db.prepare(
				'INSERT OR REPLACE INTO presence (note_id, user_id, user_name, editing, seen_at) VALUES (?, ?, ?, ?, ?)'
			).run(noteId, userId, userName, editing ? 1 : 0, clock());
		},
		/** Forgets the viewers whose last heartbeat is too old; answers the notes they left. */
		sweep() {
			const cutoff = clock() - PRESENCE_LAPSE_MS;
			const notes = db
				.prepare('SELECT DISTINCT note_id FROM presence WHERE seen_at <= ?')
				.all(cutoff);
			db.prepare('DELETE FROM presence WHERE seen_at <= ?').run(cutoff);
			return notes.map((row) => row.note_id);
		},
		leave: (noteId, userId) =>
			db.prepare('DELETE FROM presence WHERE note_id = ? AND user_id = ?').run(noteId, userId)
	};
}
