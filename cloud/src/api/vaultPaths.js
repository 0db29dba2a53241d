// The vault API addresses a note the way an agent thinks of it: by its folders and title inside
// one space, "/api/vault/notes/Work/Q1/Plan.md". A path only ever walks down through folders the
// caller may see, so it can neither leave its space nor tell that a hidden folder exists. YAML
// collections live at "/api/vault/data/…": a note whose records are kept in metadata.vault_data
// and whose text is those records written as YAML.
import { fail } from '../http/answer.js';
import { MAX_CONTENT_CHARACTERS, etagOf } from '../data/notes.js';
import { checkIfMatch, folderFor, noteFor, noteTargetFor, noteView, spaceFor } from './access.js';

const MAX_NAME = 255;
const NOTE_ENDING = /\.(md|markdown)$/i;
const DATA_ENDING = /\.(ya?ml)$/i;

const badPath = (message) => ({
	answer: fail(400, 'invalid_path', message, { error_type: 'invalid_path' })
});

/** Checks the decoded segments; answers {folders, title} or {answer}. */
export function readVaultPath(segments, ending) {
	if (segments.length < 2) return badPath('A path names a folder and a note: "Folder/Note"');
	for (const segment of segments) {
		if (segment === '.' || segment === '..') return badPath('A path may not contain "." or ".."');
		// An encoded slash or backslash inside one segment would name another place than it shows.
		if (/[/\\]/.test(segment)) return badPath('A path segment may not contain "/" or "\\"');
		// eslint-disable-next-line no-control-regex
		if (/[\u0000-\u001f\u007f]/.test(segment))
			return badPath('A path may not contain control characters');
		if (segment.trim() === '') return badPath('A path may not contain an empty segment');
		if (segment.length > MAX_NAME)
			return badPath(`A path segment is longer than ${MAX_NAME} characters`);
	}
	const title = segments.at(-1).replace(ending, '').trim();
	if (title === '') return badPath('The note has no title');
	return { folders: segments.slice(0, -1), title };
}

/** Writes records as YAML: every value as JSON, which YAML reads unchanged. */
export function recordsToYaml(records) {
	if (records.length === 0) return '[]\n';
	const key = (name) =>
		/^[A-Za-z_][A-Za-z0-9_-]*$/.test(name) && !/^(true|false|null|yes|no|on|off|y|n)$/i.test(name)
			? name
			: JSON.stringify(name);
	const item = (record) => {
		const names = Object.keys(record);
		if (names.length === 0) return '- {}';
		return names
			.map((name, i) => `${i === 0 ? '- ' : '  '}${key(name)}: ${JSON.stringify(record[name])}`)
			.join('\n');
	};
	return `${records.map(item).join('\n')}\n`;
}

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

function readRecords(value, name) {
	if (!Array.isArray(value) || !value.every(isRecord))
		return { answer: fail(400, 'invalid_request', `${name} must be a list of objects`) };
	return { records: value };
}

export function registerVaultPathRoutes(router, svc) {
	const user = { auth: 'user' };
	const announce = (ctx, type, note) =>
		svc.publish(
			note.space_id,
			type,
			{ id: note.id, folder_id: note.folder_id, space_id: note.space_id },
			ctx.clientId
		);
	const withTag = (status, value, row) => ({
		status,
		json: value,
		headers: { ETag: etagOf(row) }
	});

	/** The space a path lives in: the one named by ?space_id, else the personal one. */
	const spaceOf = (ctx) => {
		const id = ctx.query.get('space_id');
		if (id) return spaceFor(svc, ctx.user.id, id);
		const personal = svc.spaces.listFor(ctx.user.id).find((s) => s.type === 'personal');
		return spaceFor(svc, ctx.user.id, personal.id);
	};

	/**
	 * Walks the path down from the space's top: answers {space, folder, note} where note is the
	 * live note of that title (or null), or {answer}. Two folders or notes of one name answer 409
	 * rather than a guess that could change the wrong one.
	 */
	const locate = (ctx, ending) => {
		const path = readVaultPath(ctx.params.path, ending);
		if (path.answer) return path;
		const space = spaceOf(ctx);
		if (space.answer) return space;
		const live = svc.folders.ofSpace(space.space.id).filter((f) => !f.deleted_at);
		let folder = null;
		for (const name of path.folders) {
			const matches = live.filter(
				(f) =>
					f.parent_id === (folder?.id ?? null) &&
					f.name === name &&
					!folderFor(svc, ctx.user.id, f.id).answer
			);
			if (matches.length === 0)
				return { answer: fail(404, 'not_found', `Folder not found: ${name}`) };
			if (matches.length > 1) return ambiguous(`folders named ${name}`, matches);
			folder = matches[0];
		}
		const notes = svc.notes.ofFolder(folder.id).filter((n) => n.title === path.title);
		if (notes.length > 1) return ambiguous(`notes titled ${path.title}`, notes);
		return { space: space.space, folder, note: notes[0] ?? null, title: path.title };
	};

	const ambiguous = (what, rows) => ({
		answer: fail(409, 'ambiguous_path', `This path names several ${what}; use their ids`, {
			ids: rows.map((row) => row.id)
		})
	});

	const notFound = () => fail(404, 'not_found', 'Note not found');

	/**
	 * Creates the note in its folder, or replaces an existing one's fields. Replacing needs the
	 * tag last read, as every other change of a note does.
	 */
	const createOrReplace = (ctx, at, fields) => {
		if (at.note) {
			const found = noteFor(svc, ctx.user.id, at.note.id, { write: true });
			if (found.answer) return found.answer;
			const stale = checkIfMatch(ctx, found.note);
			if (stale) return stale;
			const row = svc.notes.update(found.note.id, fields, ctx.user.id, { saved: true });
			announce(ctx, 'prompt_updated', row);
			return withTag(200, noteView(svc, row, found.space), row);
		}
		const target = noteTargetFor(svc, ctx.user.id, at.folder.id);
		if (target.answer) return target.answer;
		const row = svc.notes.create(
			{ ...fields, title: at.title, folder_id: at.folder.id, space_id: at.folder.space_id },
			ctx.user.id
		);
		announce(ctx, 'prompt_created', row);
		return withTag(201, noteView(svc, row, target.space), row);
	};

	const tooLarge = (text) =>
		text.length > MAX_CONTENT_CHARACTERS
			? fail(
					413,
					'content_too_large',
					`Note content is longer than ${MAX_CONTENT_CHARACTERS} characters`
				)
			: null;

	router.add(
		'GET',
		'/api/vault/notes/*path',
		(ctx) => {
			const at = locate(ctx, NOTE_ENDING);
			if (at.answer) return at.answer;
			if (!at.note) return notFound();
			return withTag(200, noteView(svc, at.note, at.space), at.note);
		},
		user
	);

	router.add(
		'PUT',
		'/api/vault/notes/*path',
		async (ctx) => {
			const body = await ctx.readJson();
			if (body.answer) return body.answer;
			const { content, description, metadata } = body.value;
			if (typeof content !== 'string')
				return fail(400, 'invalid_request', 'content must be a string');
			if (description !== undefined && typeof description !== 'string')
				return fail(400, 'invalid_request', 'description must be a string');
			if (metadata !== undefined && !isRecord(metadata))
				return fail(400, 'invalid_request', 'metadata must be an object');
			const large = tooLarge(content);
			if (large) return large;
			const at = locate(ctx, NOTE_ENDING);
			if (at.answer) return at.answer;
			const fields = { content };
			if (description !== undefined) fields.description = description;
			if (metadata !== undefined) fields.metadata = metadata;
			return createOrReplace(ctx, at, fields);
		},
		user
	);

	/** A collection's answer: where it is, its records, and the note's tag. */
	const collection = (row) => ({
		id: row.id,
		folder_id: row.folder_id,
		title: row.title,
		records: JSON.parse(row.metadata).vault_data,
		updated_at: row.updated_at
	});
	const collectionFields = (row, records) => {
		const metadata = row ? { ...JSON.parse(row.metadata) } : {};
		// A dashboard's type would win over the collection when the page picks a viewer.
		delete metadata.content_type;
		return {
			content: recordsToYaml(records),
			metadata: { ...metadata, is_collection: true, vault_data: records }
		};
	};
	const locateCollection = (ctx) => {
		const at = locate(ctx, DATA_ENDING);
		if (at.answer || !at.note) return at;
		if (!Array.isArray(JSON.parse(at.note.metadata).vault_data))
			return {
				answer: fail(409, 'not_a_collection', 'The note at this path is not a YAML collection')
			};
		return at;
	};

	router.add(
		'GET',
		'/api/vault/data/*path',
		(ctx) => {
			const at = locateCollection(ctx);
			if (at.answer) return at.answer;
			if (!at.note) return notFound();
			return withTag(200, collection(at.note), at.note);
		},
		user
	);

	router.add(
		'PUT',
		'/api/vault/data/*path',
		async (ctx) => {
			const body = await ctx.readJson();
			if (body.answer) return body.answer;
			const read = readRecords(body.value.records, 'records');
			if (read.answer) return read.answer;
			const at = locate(ctx, DATA_ENDING);
			if (at.answer) return at.answer;
			const fields = collectionFields(at.note, read.records);
			const large = tooLarge(fields.content);
			if (large) return large;
			const answer = createOrReplace(ctx, at, fields);
			if (answer.status >= 300) return answer;
			const row = svc.notes.byId(answer.json.id);
			return withTag(answer.status, collection(row), row);
		},
		user
	);

	// Changes records in place: "update" merges fields into the records at the given indexes,
	// "remove" drops indexes, "append" adds records at the end; indexes count in the list as it
	// was read, so one request never shifts its own targets.
	router.add(
		'PATCH',
		'/api/vault/data/*path',
		async (ctx) => {
			const body = await ctx.readJson();
			if (body.answer) return body.answer;
			const { append = [], update = [], remove = [] } = body.value;
			const appended = readRecords(append, 'append');
			if (appended.answer) return appended.answer;
			if (!Array.isArray(update) || !update.every((u) => isRecord(u) && isRecord(u.set)))
				return fail(400, 'invalid_request', 'update must be a list of {index, set}');
			if (!Array.isArray(remove))
				return fail(400, 'invalid_request', 'remove must be a list of indexes');
			if (append.length + update.length + remove.length === 0)
				return fail(400, 'invalid_request', 'Nothing to change');
			const at = locateCollection(ctx);
			if (at.answer) return at.answer;
			if (!at.note) return notFound();
			const found = noteFor(svc, ctx.user.id, at.note.id, { write: true });
			if (found.answer) return found.answer;
			const stale = checkIfMatch(ctx, found.note);
			if (stale) return stale;
			const records = [...JSON.parse(found.note.metadata).vault_data];
			const indexes = [...update.map((u) => u.index), ...remove];
			const bad = indexes.find((i) => !Number.isInteger(i) || i < 0 || i >= records.length);
			if (bad !== undefined)
				return fail(400, 'invalid_request', `No record at index ${JSON.stringify(bad)}`);
			for (const { index, set } of update) records[index] = { ...records[index], ...set };
			const dropped = new Set(remove);
			const next = [...records.filter((_, i) => !dropped.has(i)), ...appended.records];
			const fields = collectionFields(found.note, next);
			const large = tooLarge(fields.content);
			if (large) return large;
			const row = svc.notes.update(found.note.id, fields, ctx.user.id, { saved: true });
			announce(ctx, 'prompt_updated', row);
			return withTag(200, collection(row), row);
		},
		user
	);
}
