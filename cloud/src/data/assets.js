// Images of a note, stored in the database beside it; a name is unique within its note.
import crypto from 'node:crypto';
import { isoAt } from './time.js';

export function createAssets({ db, clock }) {
	return {
		list: (noteId) =>
			db
				.prepare(
					'SELECT file_name, sha256, size_bytes, content_type, created_at FROM assets WHERE note_id = ? ORDER BY file_name'
				)
				.all(noteId),
		get: (noteId, fileName) =>
			db.prepare('SELECT * FROM assets WHERE note_id = ? AND file_name = ?').get(noteId, fileName),
		put(noteId, fileName, data, contentType) {
			const sha256 = crypto.createHash('sha256').update(data).digest('hex');
			db.prepare(
				`INSERT OR REPLACE INTO assets (note_id, file_name, sha256, size_bytes, content_type, data, created_at)
				VALUES (?, ?, ?, ?, ?, ?, ?)`
			).run(noteId, fileName, sha256, data.length, contentType, data, isoAt(clock()));
			return { file_name: fileName, sha256, size_bytes: data.length };
		}
	};
}
