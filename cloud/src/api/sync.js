// The downloads of the offline copy (everything, or what changed since a time) and the
// notes API's own record of the signed-in user.
import { fail, ok } from '../http/answer.js';
import { publicVersion } from '../data/versions.js';
import { folderView, noteView, visibleIn } from './access.js';

export function registerSyncRoutes(router, svc) {
	const user = { auth: 'user' };

	router.add(
		'POST',
		'/api/auth/sync',
		async (ctx) => {
			const body = await ctx.readJson();
			if (body.answer) return body.answer;
			const account = svc.users.findById(ctx.user.id);
			if (!account) return fail(401, 'unauthorized', 'Unknown user');
			const given = typeof body.value.name === 'string' ? body.value.name.trim().slice(0, 100) : '';
			const now = new Date(svc.clock()).toISOString();
			const existing = svc.db.prepare('SELECT * FROM backend_users WHERE id = ?').get(account.id);
			const name = given || existing?.name || account.email.split('@')[0] || 'User';
			svc.db
				.prepare(
					`INSERT INTO backend_users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)
					ON CONFLICT(id) DO UPDATE SET email = excluded.email, name = excluded.name, updated_at = excluded.updated_at`
				)
				.run(account.id, account.email, name, now, now);
			const personal = svc.spaces.ensurePersonal(account);
			const record = svc.db.prepare('SELECT * FROM backend_users WHERE id = ?').get(account.id);
			return ok({ ...record, personal_space_id: personal.id });
		},
		user
	);

	router.add(
		'GET',
		'/api/sync/all',
		(ctx) => {
			const timestamp = new Date(svc.clock()).toISOString();
			const spaces = new Map(svc.spaces.listFor(ctx.user.id).map((space) => [space.id, space]));
			const visible = new Map(
				[...spaces.keys()].map((id) => [id, visibleIn(svc, ctx.user.id, id)])
			);
			const folders = [...spaces.keys()]
				.flatMap((id) => svc.folders.ofSpace(id))
				.filter((folder) => !folder.deleted_at && visible.get(folder.space_id)(folder.id));
			const live = new Set(folders.map((folder) => folder.id));
			const notes = svc.notes
				.ofSpaces([...spaces.keys()])
				.filter((note) => live.has(note.folder_id));
			const answer = {
				folders: folders.map((folder) => folderView(svc, ctx.user.id, folder)),
				prompts: notes.map((row) => noteView(svc, row, spaces.get(row.space_id))),
				timestamp
			};
			if (ctx.query.get('include_versions') === 'true') {
				answer.versions = svc.versions.ofNotes(notes.map((note) => note.id)).map(publicVersion);
			}
			return ok(answer);
		},
		user
	);

	router.add(
		'GET',
		'/api/sync/delta',
		(ctx) => {
			const since = ctx.query.get('since');
			if (!since || Number.isNaN(Date.parse(since))) {
				return fail(400, 'invalid_since', 'since must be an ISO time');
			}
			const timestamp = new Date(svc.clock()).toISOString();
			const spaces = new Map(svc.spaces.listFor(ctx.user.id).map((space) => [space.id, space]));
			const answer = {
				created: [],
				updated: [],
				deleted: [],
				foldersCreated: [],
				foldersUpdated: [],
				foldersDeleted: [],
				timestamp
			};
			const seen = new Map([...spaces.keys()].map((id) => [id, visibleIn(svc, ctx.user.id, id)]));
			// A folder the user may no longer see is gone for them, like a deleted one.
			const visible = (row, folderId) =>
				row && spaces.has(row.space_id) && !row.deleted_at && seen.get(row.space_id)(folderId);
			for (const change of svc.changes.since(
				[...spaces.keys()],
				new Date(Date.parse(since)).toISOString()
			)) {
				if (change.entity === 'folder') {
					const row = svc.folders.byId(change.entity_id);
					if (!visible(row, row?.id)) answer.foldersDeleted.push(change.entity_id);
					else
						(change.created_within ? answer.foldersCreated : answer.foldersUpdated).push(
							folderView(svc, ctx.user.id, row)
						);
				} else {
					const row = svc.notes.byId(change.entity_id);
					if (!visible(row, row?.folder_id) || svc.folders.byId(row.folder_id)?.deleted_at)
						answer.deleted.push(change.entity_id);
					else
						(change.created_within ? answer.created : answer.updated).push(
							noteView(svc, row, spaces.get(row.space_id))
						);
				}
			}
			if (ctx.query.get('include_versions') === 'true') {
				answer.versions = svc.versions
					.ofNotes([...answer.created, ...answer.updated].map((note) => note.id))
					.map(publicVersion);
			}
			return ok(answer);
		},
		user
	);
}
