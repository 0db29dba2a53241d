// The account pages' requests: the display name, the export of every note, and deletion
// (with what it would take with it, and what stands in its way).
import { fail, ok } from '../http/answer.js';
import { publicFolder } from '../data/folders.js';
import { publicVersion } from '../data/versions.js';
import { noteView, visibleIn } from './access.js';

const DELETION_GRACE_MS = 30 * 24 * 60 * 60 * 1000;

export function registerAccountRoutes(router, svc) {
	const user = { auth: 'user' };

	router.add(
		'PATCH',
		'/api/users/me',
		async (ctx) => {
			const body = await ctx.readJson();
			if (body.answer) return body.answer;
			const name = typeof body.value.name === 'string' ? body.value.name.trim() : '';
			if (!name || name.length > 100)
				return fail(400, 'invalid_name', 'Name must be 1 to 100 characters');
			const account = svc.users.findById(ctx.user.id);
			const now = new Date(svc.clock()).toISOString();
			svc.db
				.prepare(
					`INSERT INTO backend_users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)
					ON CONFLICT(id) DO UPDATE SET name = excluded.name, updated_at = excluded.updated_at`
				)
				.run(account.id, account.email, name, now, now);
			return ok(svc.db.prepare('SELECT * FROM backend_users WHERE id = ?').get(account.id));
		},
		user
	);

	router.add(
		'GET',
		'/api/users/me/deletion-preview',
		(ctx) => ok(deletionPreview(svc, ctx.user.id)),
		user
	);

	router.add(
		'DELETE',
		'/api/users/me',
		async (ctx) => {
			const body = await ctx.readJson();
			if (body.answer) return body.answer;
			const account = svc.users.findById(ctx.user.id);
			if (
				String(body.value.confirm_email ?? '')
					.trim()
					.toLowerCase() !== account.email
			) {
				return fail(400, 'email_mismatch', 'Email does not match your account email');
			}
			const preview = deletionPreview(svc, account.id);
			if (!preview.can_delete)
				return fail(409, 'deletion_blocked', 'Hand over or empty the organizations you own first', {
					blockers: preview.blockers
				});
			const scheduled = new Date(svc.clock() + DELETION_GRACE_MS).toISOString();
			svc.users.update(account.id, { deletion_scheduled_at: scheduled });
			svc.db.prepare('DELETE FROM auth_sessions WHERE user_id = ?').run(account.id);
			return ok({ scheduled_deletion_at: scheduled });
		},
		user
	);

	router.add(
		'GET',
		'/api/export/prompts',
		(ctx) => {
			const spaces = new Map(svc.spaces.listFor(ctx.user.id).map((space) => [space.id, space]));
			const visible = new Map(
				[...spaces.keys()].map((id) => [id, visibleIn(svc, ctx.user.id, id)])
			);
			const folders = [...spaces.keys()]
				.flatMap((id) => svc.folders.ofSpace(id))
				.filter((f) => !f.deleted_at && visible.get(f.space_id)(f.id));
			const notes = svc.notes
				.ofSpaces([...spaces.keys()])
				.filter((note) => visible.get(note.space_id)(note.folder_id));
			const versions = svc.versions.ofNotes(notes.map((note) => note.id));
			const stats = { prompts: notes.length, folders: folders.length, versions: versions.length };
			const body = {
				exported_at: new Date(svc.clock()).toISOString(),
				folders: folders.map(publicFolder),
				prompts: notes.map((row) => noteView(svc, row, spaces.get(row.space_id))),
				versions: versions.map(publicVersion)
			};
			return {
				status: 200,
				json: body,
				headers: {
					'Content-Disposition': 'attachment; filename="tevra-notes-export.json"',
					// The page reads name=count pairs separated by ";", as the folder export sends them.
					'X-Export-Stats': Object.entries(stats)
						.map(([name, count]) => `${name}=${count}`)
						.join(';')
				}
			};
		},
		user
	);
}

function deletionPreview(svc, userId) {
	const blockers = [];
	const willDelete = [];
	const willLeave = [];
	let orgNotesCreated = 0;
	for (const org of svc.organizations.forUser(userId)) {
		const count = svc.organizations.members(org.id).length;
		if (org.superadmin_id !== userId) willLeave.push({ name: org.name });
		else if (count > 1)
			blockers.push({
				org_name: org.name,
				member_count: count,
				resolution: 'Remove the other members or delete the organization first'
			});
		else willDelete.push({ name: org.name });
		orgNotesCreated += svc.db
			.prepare(
				'SELECT COUNT(*) AS n FROM notes WHERE space_id = ? AND created_by = ? AND deleted_at IS NULL'
			)
			.get(org.space_id, userId).n;
	}
	const personal = svc.spaces.personalOf(userId);
	const personalCount = personal
		? svc.db
				.prepare('SELECT COUNT(*) AS n FROM notes WHERE space_id = ? AND deleted_at IS NULL')
				.get(personal.id).n
		: 0;
	return {
		can_delete: blockers.length === 0,
		blockers,
		will_delete_orgs: willDelete,
		personal_notes_count: personalCount,
		org_notes_created: orgNotesCreated,
		will_leave_orgs: willLeave
	};
}
