// Saved versions of a note, numbered from 0 per note.
import crypto from 'node:crypto';
import { isoAt } from './time.js';

export function createVersions({ db, clock }) {
	const list = db.prepare('SELECT * FROM versions WHERE note_id = ? ORDER BY version_number DESC');
	const byId = db.prepare('SELECT * FROM versions WHERE id = ? AND note_id = ?');
	const next = db.prepare(
		'SELECT COALESCE(MAX(version_number) + 1, 0) AS n FROM versions WHERE note_id = ?'
	);
	const insert = db.prepare(`INSERT INTO versions
		(id, note_id, version_number, title, description, content, metadata, created_by, created_at)
		VALUES (?, ?, ?, ?, '', ?, ?, ?, ?)`);

	const create = db.transaction((note, userId) => {
		const id = crypto.randomUUID();
		insert.run(
			id,
			note.id,
			next.get(note.id).n,
			note.title,
			note.content,
			note.metadata,
			userId,
			isoAt(clock())
		);
		return byId.get(id, note.id);
	});

	return {
		list: (noteId) => list.all(noteId),
		get: (noteId, id) => byId.get(id, noteId),
		create,
		// Later versions move down one number, so the numbers stay a gapless count from 0.
		remove: db.transaction((noteId, id) => {
			const row = byId.get(id, noteId);
			if (!row) return false;
			db.prepare('DELETE FROM versions WHERE id = ?').run(id);
			const later = 'note_id = ? AND version_number > ?';
			db.prepare(`UPDATE versions SET version_number = -version_number WHERE ${later}`).run(
				noteId,
				row.version_number
			);
			db.prepare(
				'UPDATE versions SET version_number = -version_number - 1 WHERE note_id = ? AND version_number < 0'
			).run(noteId);
			return true;
		}),
		describe(noteId, id, description) {
			db.prepare('UPDATE versions SET description = ? WHERE id = ? AND note_id = ?').run(
				description,
				id,
				noteId
			);
			return byId.get(id, noteId);
		},
		ofNotes(noteIds) {
			if (noteIds.length === 0) return [];
			return db
				.prepare(
					`SELECT * FROM versions WHERE note_id IN (${noteIds.map(() => '?').join(', ')}) ORDER BY note_id, version_number`
				)
				.all(...noteIds);
		}
	};
}

export function publicVersion(row) {
	return {
		id: row.id,
		prompt_id: row.note_id,
		version_number: row.version_number,
		title: row.title,
		description: row.description,
		content: row.content,
		metadata: JSON.parse(row.metadata),
		created_by: row.created_by,
		created_at: row.created_at
	};
}
