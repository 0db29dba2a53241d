// Public links: a shared note can be read by anyone who has its id.
import { isoAt } from './time.js';

export function createShares({ db, clock }) {
	const find = db.prepare('SELECT * FROM shares WHERE note_id = ?');
	return {
		isShared: (noteId) => !!find.get(noteId),
		share(noteId, userId) {
			db.prepare(
				'INSERT OR IGNORE INTO shares (note_id, created_by, created_at) VALUES (?, ?, ?)'
			).run(noteId, userId, isoAt(clock()));
		},
		unshare: (noteId) =>
			db.prepare('DELETE FROM shares WHERE note_id = ?').run(noteId).changes === 1
	};
}
