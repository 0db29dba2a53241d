// Notes ("prompts" on the wire). A note's entity tag follows its revision, which every change
// raises; save_count counts the saves of its text only.
import crypto from 'node:crypto';
import { isoAt } from './time.js';

export const MAX_CONTENT_CHARACTERS = 819200;
const WRITABLE = [
	'title',
	'description',
	'content',
	'published_content',
	'metadata',
	'is_published',
	'file_path',
	'file_bound',
	'folder_id',
	'space_id'
];

export function createNotes({ db, clock, changes }) {
	const byId = db.prepare('SELECT * FROM notes WHERE id = ?');
	const insert = db.prepare(`INSERT INTO notes
		(id, folder_id, space_id, title, description, content, metadata, slug, file_path, file_bound,
		 created_by, last_edited_by, created_at, updated_at, last_edited_at)
		VALUES (@id, @folder_id, @space_id, @title, @description, @content, @metadata, @slug,
		 @file_path, @file_bound, @created_by, @created_by, @now, @now, @now)`);

	function create(fields, userId) {
		const id = crypto.randomUUID();
		insert.run({
			id,
			folder_id: fields.folder_id,
			space_id: fields.space_id,
			title: fields.title,
			description: fields.description ?? '',
			content: fields.content ?? '',
			metadata: JSON.stringify(fields.metadata ?? {}),
			slug: slugFor(fields.title, id),
			file_path: fields.file_path ?? null,
			file_bound: fields.file_bound ? 1 : 0,
			created_by: userId,
			now: isoAt(clock())
		});
		changes.record(fields.space_id, 'note', id, 'created');
		return byId.get(id);
	}

	/** Applies fields; `saved` marks a save of the text, which counts in save_count. */
	function update(id, fields, userId, { saved = false } = {}) {
		const now = isoAt(clock());
		const values = { id, now, userId };
		const sets = [];
		for (const name of WRITABLE) {
			if (!(name in fields)) continue;
			let value = fields[name];
			if (name === 'metadata') value = JSON.stringify(value ?? {});
			if (name === 'is_published' || name === 'file_bound') value = value ? 1 : 0;
			values[name] = value;
			sets.push(`${name} = @${name}`);
		}
		if ('title' in fields) {
			values.slug = slugFor(fields.title, id);
			sets.push('slug = @slug');
		}
		if (saved) sets.push('save_count = save_count + 1');
		sets.push(
			'revision = revision + 1',
			'updated_at = @now',
			'last_edited_at = @now',
			'last_edited_by = @userId'
		);
		const before = byId.get(id);
		db.prepare(`UPDATE notes SET ${sets.join(', ')} WHERE id = @id`).run(values);
		const row = byId.get(id);
		if (before.space_id !== row.space_id) {
			changes.record(before.space_id, 'note', id, 'deleted');
			changes.record(row.space_id, 'note', id, 'created');
		} else {
			changes.record(row.space_id, 'note', id, 'updated');
		}
		return row;
	}

	function setDeleted(id, deleted) {
		const now = isoAt(clock());
		db.prepare(
			'UPDATE notes SET deleted_at = ?, updated_at = ?, revision = revision + 1 WHERE id = ?'
		).run(deleted ? now : null, now, id);
		const row = byId.get(id);
		changes.record(row.space_id, 'note', id, deleted ? 'deleted' : 'created');
		return row;
	}

	return {
		byId: (id) => byId.get(id),
		create,
		update,
		softDelete: (id) => setDeleted(id, true),
		restore: (id) => setDeleted(id, false),
		ofFolder: (folderId) =>
			db
				.prepare(
					'SELECT * FROM notes WHERE folder_id = ? AND deleted_at IS NULL ORDER BY updated_at DESC'
				)
				.all(folderId),
		ofSpaces(spaceIds) {
			if (spaceIds.length === 0) return [];
			const marks = spaceIds.map(() => '?').join(', ');
			return db
				.prepare(
					`SELECT * FROM notes WHERE space_id IN (${marks}) AND deleted_at IS NULL ORDER BY updated_at DESC`
				)
				.all(...spaceIds);
		},
		recent(spaceIds, limit, offset) {
			if (spaceIds.length === 0) return [];
			const marks = spaceIds.map(() => '?').join(', ');
			return db
				.prepare(
					`SELECT n.* FROM notes n JOIN folders f ON f.id = n.folder_id
					 WHERE n.space_id IN (${marks}) AND n.deleted_at IS NULL AND f.deleted_at IS NULL
					 ORDER BY n.updated_at DESC, n.id LIMIT ? OFFSET ?`
				)
				.all(...spaceIds, limit, offset);
		},
		byFilePath: (spaceId, filePath) =>
			db
				.prepare(
					'SELECT * FROM notes WHERE space_id = ? AND file_path = ? AND deleted_at IS NULL ORDER BY created_at DESC LIMIT 1'
				)
				.get(spaceId, filePath)
	};
}

export function etagOf(row) {
	const digest = crypto
		.createHash('sha256')
		.update(`${row.id}:${row.revision}`)
		.digest('base64url');
	return `"${row.revision}-${digest.slice(0, 16)}"`;
}

/** Whether an If-Match header names the note's current tag (weak or strong form, or "*"). */
export function ifMatches(header, row) {
	const current = etagOf(row);
	return header
		.split(',')
		.map((tag) => tag.trim().replace(/^W\//, ''))
		.some((tag) => tag === '*' || tag === current);
}

export function slugFor(title, id) {
	const base = String(title)
		.toLowerCase()
		.normalize('NFKD')
		.replace(/[^a-z0-9]+/g, '-')
		.replace(/^-+|-+$/g, '')
		.slice(0, 60);
	return `${base || 'note'}-${id.slice(0, 8)}`;
}

/** The note as the notes API answers it. */
export function publicNote(row, { folder, space, role, shared }) {
	const metadata = JSON.parse(row.metadata);
	return {
		id: row.id,
		folder_id: row.folder_id,
		space_id: row.space_id,
		organization_id: space?.organization_id ?? null,
		title: row.title,
		description: row.description,
		content: row.content,
		published_content: row.published_content,
		metadata,
		save_count: row.save_count,
		created_at: row.created_at,
		updated_at: row.updated_at,
		last_edited_at: row.last_edited_at,
		last_edited_by: row.last_edited_by,
		created_by: row.created_by,
		deleted_at: row.deleted_at,
		is_shared: !!shared,
		is_published: !!row.is_published,
		slug: row.slug,
		folder_slug: folder ? slugFor(folder.name, folder.id) : null,
		file_path: row.file_path,
		file_bound: !!row.file_bound,
		is_mirror: !row.file_bound && !!row.file_path,
		content_bytes: Buffer.byteLength(row.content, 'utf8'),
		folder_permission: role
	};
}

/** The list form: no text, its size instead, and only the metadata a list needs. */
export function listProjection(note) {
	const { content, metadata } = note;
	const rest = { ...note };
	delete rest.content;
	delete rest.published_content;
	delete rest.metadata;
	const vault = metadata?.vault_data;
	return {
		...rest,
		content_bytes: Buffer.byteLength(content ?? '', 'utf8'),
		metadata: {
			...(metadata?.content_type ? { content_type: metadata.content_type } : {}),
			is_collection: metadata?.is_collection ?? (Array.isArray(vault) && vault.length > 0)
		}
	};
}
