// Folders of a space: a tree with soft deletes. Deleting a folder marks it and everything
// below it with one time stamp, so that restoring it brings back exactly what went with it.
import crypto from 'node:crypto';
import { isoAt } from './time.js';

export const SHARED_LOCAL_FILES_NAME = 'Shared local files';

export function createFolders({ db, clock, changes }) {
	const byId = db.prepare('SELECT * FROM folders WHERE id = ?');
	const ofSpace = db.prepare('SELECT * FROM folders WHERE space_id = ? ORDER BY created_at, name');
	const children = db.prepare('SELECT * FROM folders WHERE parent_id = ?');
	const insert = db.prepare(`INSERT INTO folders
		(id, space_id, parent_id, name, is_shared_local_files, created_by, created_at, updated_at)
		VALUES (@id, @space_id, @parent_id, @name, @is_shared_local_files, @created_by, @created_at,
		 @updated_at)`);

	function create({ spaceId, parentId = null, name, sharedLocalFiles = false, userId }) {
		const now = isoAt(clock());
		const row = {
			id: crypto.randomUUID(),
			space_id: spaceId,
			parent_id: parentId,
			name,
			is_shared_local_files: sharedLocalFiles ? 1 : 0,
			created_by: userId,
			created_at: now,
			updated_at: now
		};
		insert.run(row);
		changes.record(spaceId, 'folder', row.id, 'created');
		return byId.get(row.id);
	}

	function update(id, fields) {
		const names = Object.keys(fields);
		const sets = names.map((name) => `${name} = @${name}`).join(', ');
		db.prepare(`UPDATE folders SET ${sets}, updated_at = @updated_at WHERE id = @id`).run({
			...fields,
			updated_at: isoAt(clock()),
			id
		});
		const row = byId.get(id);
		changes.record(row.space_id, 'folder', id, 'updated');
		return row;
	}

	/** The folder and all folders below it, the folder first. */
	function subtree(id) {
		const found = [];
		const queue = [byId.get(id)];
		while (queue.length > 0) {
			const folder = queue.shift();
			if (!folder) continue;
			found.push(folder);
			queue.push(...children.all(folder.id));
		}
		return found;
	}

	function isBelow(candidateId, ancestorId) {
		for (let folder = byId.get(candidateId); folder; folder = byId.get(folder.parent_id)) {
			if (folder.id === ancestorId) return true;
			if (!folder.parent_id) return false;
		}
		return false;
	}

	/** Marks the folder, the live folders below it and their live notes deleted; answers their ids. */
	const softDelete = db.transaction((id) => {
		const stamp = isoAt(clock());
		const folders = subtree(id).filter((folder) => folder.deleted_at === null);
		const noteIds = [];
		for (const folder of folders) {
			db.prepare('UPDATE folders SET deleted_at = ?, updated_at = ? WHERE id = ?').run(
				stamp,
				stamp,
				folder.id
			);
			changes.record(folder.space_id, 'folder', folder.id, 'deleted');
			for (const note of db
				.prepare('SELECT id FROM notes WHERE folder_id = ? AND deleted_at IS NULL')
				.all(folder.id)) {
				db.prepare(
					'UPDATE notes SET deleted_at = ?, updated_at = ?, revision = revision + 1 WHERE id = ?'
				).run(stamp, stamp, note.id);
				changes.record(folder.space_id, 'note', note.id, 'deleted');
				noteIds.push(note.id);
			}
		}
		return { folderIds: folders.map((folder) => folder.id), noteIds };
	});

	/** Brings back what was deleted together with the folder; answers the ids restored. */
	const restore = db.transaction((id) => {
		const root = byId.get(id);
		const stamp = root.deleted_at;
		const now = isoAt(clock());
		const folders = subtree(id).filter((folder) => folder.deleted_at === stamp);
		const noteIds = [];
		for (const folder of folders) {
			db.prepare('UPDATE folders SET deleted_at = NULL, updated_at = ? WHERE id = ?').run(
				now,
				folder.id
			);
			changes.record(folder.space_id, 'folder', folder.id, 'created');
			for (const note of db
				.prepare('SELECT id FROM notes WHERE folder_id = ? AND deleted_at = ?')
				.all(folder.id, stamp)) {
				db.prepare(
					'UPDATE notes SET deleted_at = NULL, updated_at = ?, revision = revision + 1 WHERE id = ?'
				).run(now, note.id);
				changes.record(folder.space_id, 'note', note.id, 'created');
				noteIds.push(note.id);
			}
		}
		return { folderIds: folders.map((folder) => folder.id), noteIds };
	});

	return {
		byId: (id) => byId.get(id),
		ofSpace: (spaceId) => ofSpace.all(spaceId),
		create,
		update,
		isBelow,
		softDelete,
		restore,
		sharedLocalFilesRoot: (spaceId) =>
			db
				.prepare(
					'SELECT * FROM folders WHERE space_id = ? AND parent_id IS NULL AND name = ? AND deleted_at IS NULL'
				)
				.get(spaceId, SHARED_LOCAL_FILES_NAME)
	};
}

export function publicFolder(row) {
	return {
		id: row.id,
		space_id: row.space_id,
		parent_id: row.parent_id,
		name: row.name,
		is_default: !!row.is_default,
		is_shared_local_files: !!row.is_shared_local_files,
		created_by: row.created_by,
		created_at: row.created_at,
		updated_at: row.updated_at,
		deleted_at: row.deleted_at
	};
}
