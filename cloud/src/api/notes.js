// Notes ("prompts"): the lists of a folder, one note, its changes under If-Match, the trash.
import path from 'node:path';
import { created, fail, noContent, ok } from '../http/answer.js';
import { listProjection, MAX_CONTENT_CHARACTERS, etagOf } from '../data/notes.js';
import {
	checkIfMatch,
	folderFor,
	noteFor,
	noteTargetFor,
	noteView,
	spaceFor,
	visibleIn
} from './access.js';

const MAX_TITLE = 255;
const MAX_BULK = 100;

/** Checks the fields a client may set on a note; answers {value} with the accepted ones. */
function readNoteFields(body, { requireTitle = false } = {}) {
	const value = {};
	const texts = ['title', 'description', 'content', 'published_content', 'file_path'];
	for (const name of texts) {
		if (!(name in body)) continue;
		const field = body[name];
		if (field !== null && typeof field !== 'string') return refuse(`${name} must be a string`);
		if (field === null && name !== 'file_path' && name !== 'published_content')
			return refuse(`${name} must be a string`);
		value[name] = field;
	}
	if ('title' in value) {
		value.title = value.title.trim() || 'Untitled Note';
		if (value.title.length > MAX_TITLE)
			return refuse(`title is longer than ${MAX_TITLE} characters`);
	} else if (requireTitle) {
		value.title = 'Untitled Note';
	}
	if ((value.content ?? '').length > MAX_CONTENT_CHARACTERS) {
		return {
			answer: fail(
				413,
				'content_too_large',
				`Note content is longer than ${MAX_CONTENT_CHARACTERS} characters`
			)
		};
	}
	if ('metadata' in body) {
		if (
			body.metadata !== null &&
			(typeof body.metadata !== 'object' || Array.isArray(body.metadata))
		) {
			return refuse('metadata must be an object');
		}
		value.metadata = body.metadata ?? {};
	}
	if ('file_bound' in body) value.file_bound = !!body.file_bound;
	if ('is_published' in body) value.is_published = !!body.is_published;
	return { value };
}

const refuse = (message) => ({ answer: fail(400, 'invalid_request', message) });

export function registerNoteRoutes(router, svc) {
	const user = { auth: 'user' };
	const announce = (ctx, type, note) =>
		svc.publish(
			note.space_id,
			type,
			{ id: note.id, folder_id: note.folder_id, space_id: note.space_id },
			ctx.clientId
		);
	const withTag = (status, view, row) => ({ status, json: view, headers: { ETag: etagOf(row) } });

	const writableFolder = (ctx, folderId) => {
		const found = noteTargetFor(svc, ctx.user.id, folderId);
		if (found.answer) return found;
		if (found.folder.deleted_at) {
			return {
				answer: fail(404, 'folder_deleted', 'This folder was deleted', {
					error_type: 'folder_deleted'
				})
			};
		}
		return found;
	};

	router.add(
		'GET',
		'/api/folders/:folderId/prompts',
		(ctx) => {
			const found = folderFor(svc, ctx.user.id, ctx.params.folderId);
			if (found.answer) return found.answer;
			const views = svc.notes
				.ofFolder(found.folder.id)
				.map((row) => noteView(svc, row, found.space));
			return ok(ctx.query.get('projection') === 'list' ? views.map(listProjection) : views);
		},
		user
	);

	router.add(
		'POST',
		'/api/folders/:folderId/prompts',
		async (ctx) => {
			const body = await ctx.readJson();
			if (body.answer) return body.answer;
			const found = writableFolder(ctx, ctx.params.folderId);
			if (found.answer) return found.answer;
			const fields = readNoteFields(body.value, { requireTitle: true });
			if (fields.answer) return fields.answer;
			const row = svc.notes.create(
				{ ...fields.value, folder_id: found.folder.id, space_id: found.folder.space_id },
				ctx.user.id
			);
			announce(ctx, 'prompt_created', row);
			return withTag(201, noteView(svc, row, found.space), row);
		},
		{ ...user, idempotent: true }
	);

	router.add(
		'POST',
		'/api/folders/:folderId/prompts/bulk',
		async (ctx) => {
			const body = await ctx.readJson();
			if (body.answer) return body.answer;
			const found = writableFolder(ctx, ctx.params.folderId);
			if (found.answer) return found.answer;
			const list = body.value.prompts;
			if (!Array.isArray(list) || list.length === 0)
				return fail(400, 'invalid_request', 'prompts must be a non-empty list');
			if (list.length > MAX_BULK)
				return fail(400, 'invalid_request', `At most ${MAX_BULK} notes at once`);
			const checked = [];
			for (const [index, item] of list.entries()) {
				const fields =
					item && typeof item === 'object'
						? readNoteFields(item, { requireTitle: true })
						: refuse('each entry must be an object');
				if (fields.answer)
					return fail(
						fields.answer.status,
						fields.answer.json.error,
						`prompts[${index}]: ${fields.answer.json.message}`
					);
				const path = folderPathOf(item.folder_path);
				if (path === null)
					return fail(
						400,
						'invalid_request',
						`prompts[${index}]: folder_path is not a folder path`
					);
				if (path.length > 0 && found.folder.is_default)
					return fail(
						400,
						'cannot_nest_in_default_folder',
						`prompts[${index}]: The default folder cannot hold subfolders`
					);
				checked.push({ fields: fields.value, path });
			}
			const outcome = svc.db.transaction(() =>
				bulkCreate(svc, ctx.user.id, found.folder, checked)
			)();
			for (const folder of outcome.folders) announce(ctx, 'folder_created', folder);
			for (const row of outcome.rows) announce(ctx, 'prompt_created', row);
			// The counts are what the page's import reports; the list serves scripts and tests.
			return created({
				created: outcome.rows.map((row) => noteView(svc, row, found.space)),
				count: outcome.rows.length,
				success_count: outcome.rows.length,
				fail_count: 0,
				duplicate_count: outcome.duplicates,
				folders_created: outcome.folders.length,
				first_prompt_id: outcome.rows[0]?.id ?? null
			});
		},
		{ ...user, idempotent: true, bodyLimit: 16 * 1024 * 1024 }
	);

	router.add(
		'GET',
		'/api/prompts/recent',
		(ctx) => {
			const limit = clampInt(ctx.query.get('limit'), 20, 1, 100);
			const offset = clampInt(ctx.query.get('offset'), 0, 0, Number.MAX_SAFE_INTEGER);
			const type = ctx.query.get('space_type');
			const spaces = svc.spaces
				.listFor(ctx.user.id)
				.filter((space) => !type || space.type === type);
			const byId = new Map(spaces.map((space) => [space.id, space]));
			const visible = new Map(
				spaces.map((space) => [space.id, visibleIn(svc, ctx.user.id, space.id)])
			);
			const rows = svc.notes
				.recent([...byId.keys()], Number.MAX_SAFE_INTEGER, 0)
				.filter((row) => visible.get(row.space_id)(row.folder_id))
				.slice(offset, offset + limit + 1);
			return ok({
				prompts: rows
					.slice(0, limit)
					.map((row) => listProjection(noteView(svc, row, byId.get(row.space_id)))),
				has_more: rows.length > limit
			});
		},
		user
	);

	router.add(
		'POST',
		'/api/prompts/visible-share/lookup',
		async (ctx) => {
			const body = await ctx.readJson();
			if (body.answer) return body.answer;
			const { file_path: filePath, space_id: spaceId } = body.value;
			if (typeof filePath !== 'string' || filePath === '')
				return fail(400, 'invalid_request', 'file_path is required');
			const space = spaceId
				? spaceFor(svc, ctx.user.id, spaceId)
				: { space: svc.spaces.listFor(ctx.user.id).find((s) => s.type === 'personal') };
			if (space.answer) return space.answer;
			const row = svc.notes.byFilePath(space.space.id, filePath);
			const seen = row && visibleIn(svc, ctx.user.id, space.space.id)(row.folder_id);
			return ok({ prompt: seen ? noteView(svc, row, space.space) : null });
		},
		user
	);

	router.add(
		'GET',
		'/api/prompts/:noteId',
		(ctx) => {
			const found = noteFor(svc, ctx.user.id, ctx.params.noteId);
			if (found.answer) return found.answer;
			return withTag(200, noteView(svc, found.note, found.space), found.note);
		},
		user
	);

	/** The shared steps of every If-Match change: access, tag, then the change itself. */
	const change = (pathSuffix, apply) =>
		router.add(
			'PATCH',
			`/api/prompts/:noteId${pathSuffix}`,
			async (ctx) => {
				const body = await ctx.readJson();
				if (body.answer) return body.answer;
				const found = noteFor(svc, ctx.user.id, ctx.params.noteId, { write: true });
				if (found.answer) return found.answer;
				if (found.note.deleted_at)
					return fail(404, 'not_found', 'Note was deleted', { error_type: 'prompt_deleted' });
				const stale = checkIfMatch(ctx, found.note);
				if (stale) return stale;
				const result = apply(ctx, body.value, found);
				if (result.answer) return result.answer;
				const row = svc.notes.update(found.note.id, result.fields, ctx.user.id, {
					saved: !!result.saved
				});
				// A note moved to another space is gone for the members of the space it left.
				if (row.space_id !== found.note.space_id) announce(ctx, 'prompt_deleted', found.note);
				const space = result.space ?? found.space;
				announce(ctx, 'prompt_updated', row);
				return withTag(200, noteView(svc, row, space), row);
			},
			user
		);

	change('', (ctx, body) => {
		const fields = readNoteFields(body);
		if (fields.answer) return fields;
		delete fields.value.file_path;
		if (Object.keys(fields.value).length === 0) return refuse('Nothing to change');
		const saved = ['title', 'description', 'content'].some((name) => name in fields.value);
		return { fields: fields.value, saved };
	});

	change('/file-path', (ctx, body) => {
		const filePath = body.file_path;
		if (typeof filePath !== 'string' || filePath.trim() === '')
			return refuse('file_path is required');
		const title = path.posix.basename(filePath.replaceAll('\\', '/')).replace(/\.[^.]+$/, '');
		if (title.length === 0 || title.length > MAX_TITLE) {
			return {
				answer: fail(400, 'invalid_request', 'The file name cannot be a note title', {
					error_type: 'file_path_title_invalid'
				})
			};
		}
		return { fields: { file_path: filePath, title } };
	});

	change('/folder', (ctx, body) => {
		if (typeof body.folder_id !== 'string') return refuse('folder_id is required');
		const target = writableFolder(ctx, body.folder_id);
		if (target.answer) return target;
		return {
			fields: { folder_id: target.folder.id, space_id: target.folder.space_id },
			space: target.space
		};
	});

	change('/frontmatter', (ctx, body, { note }) => {
		const frontmatter = body.frontmatter;
		if (frontmatter !== null && (typeof frontmatter !== 'object' || Array.isArray(frontmatter))) {
			return refuse('frontmatter must be an object or null');
		}
		const metadata = { ...JSON.parse(note.metadata) };
		if (frontmatter === null || frontmatter === undefined) delete metadata.frontmatter;
		else metadata.frontmatter = frontmatter;
		return { fields: { metadata } };
	});

	router.add(
		'DELETE',
		'/api/prompts/:noteId',
		(ctx) => {
			const found = noteFor(svc, ctx.user.id, ctx.params.noteId, { write: true });
			if (found.answer) return found.answer;
			if (!found.note.deleted_at)
				announce(ctx, 'prompt_deleted', svc.notes.softDelete(found.note.id));
			return noContent();
		},
		user
	);

	router.add(
		'POST',
		'/api/prompts/:noteId/restore',
		(ctx) => {
			const found = noteFor(svc, ctx.user.id, ctx.params.noteId, { write: true });
			if (found.answer) return found.answer;
			if (found.folder.deleted_at) {
				return fail(409, 'restore_blocked', 'Restore its folder first: it is deleted too', {
					error_type: 'folder_deleted'
				});
			}
			let row = found.note;
			if (row.deleted_at) {
				row = svc.notes.restore(row.id);
				announce(ctx, 'prompt_created', row);
			}
			return withTag(200, noteView(svc, row, found.space), row);
		},
		user
	);
}

function clampInt(text, fallback, min, max) {
	const value = Number.parseInt(text ?? '', 10);
	if (!Number.isFinite(value)) return fallback;
	return Math.min(max, Math.max(min, value));
}

/**
 * An import's folder path below the destination ("a/b"): its names, or null when a name is
 * empty after trimming, too long, or "." or "..". No path is the destination itself.
 */
export function folderPathOf(value) {
	if (value === undefined || value === null || value === '') return [];
	if (typeof value !== 'string') return null;
	const names = value.split('/').map((name) => name.trim());
	if (names.some((name) => name === '' || name === '.' || name === '..' || name.length > 100))
		return null;
	return names;
}

/** Where an imported file came from, the key that tells a second import of it. */
function importedFrom(metadata) {
	const path = metadata?.import?.original_path;
	return typeof path === 'string' && path !== '' ? path : null;
}

/**
 * Makes an import's notes, each in its folder path below `destination` (folders of the path
 * made when missing, reused by name when present). A file already imported into the same
 * folder (the same original path) is a duplicate and skipped, as is a second copy of it in
 * the same request.
 */
function bulkCreate(svc, userId, destination, entries) {
	const folders = [];
	const childByName = new Map();
	const childOf = (parent, name) => {
		const key = `${parent.id}/${name}`;
		let child = childByName.get(key);
		if (!child) {
			child = svc.folders
				.ofSpace(parent.space_id)
				.find((f) => f.parent_id === parent.id && f.name === name && !f.deleted_at);
			if (!child) {
				child = svc.folders.create({
					spaceId: parent.space_id,
					parentId: parent.id,
					name,
					userId
				});
				folders.push(child);
			}
			childByName.set(key, child);
		}
		return child;
	};
	const seen = new Map();
	const rows = [];
	let duplicates = 0;
	for (const { fields, path } of entries) {
		const folder = path.reduce(childOf, destination);
		const from = importedFrom(fields.metadata);
		if (from !== null) {
			if (!seen.has(folder.id))
				seen.set(
					folder.id,
					new Set(
						svc.notes
							.ofFolder(folder.id)
							.map((row) => importedFrom(JSON.parse(row.metadata || '{}')))
					)
				);
			const known = seen.get(folder.id);
			if (known.has(from)) {
				duplicates += 1;
				continue;
			}
			known.add(from);
		}
		rows.push(
			svc.notes.create({ ...fields, folder_id: folder.id, space_id: folder.space_id }, userId)
		);
	}
	return { rows, folders, duplicates };
}
