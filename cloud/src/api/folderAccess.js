// Who may see or change a folder of an organisation: its entries, granting or changing one,
// and taking one away. The organisation's admins and the folder's own admins manage them.
import { created, fail, noContent, ok } from '../http/answer.js';
import { PERMISSIONS, atLeast } from '../data/folderAccess.js';
import { folderFor } from './access.js';

export function registerFolderAccessRoutes(router, svc) {
	const user = { auth: 'user' };
	const access = svc.folderAccess;

	const manageable = (ctx) => {
		const found = folderFor(svc, ctx.user.id, ctx.params.folderId);
		if (found.answer) return found;
		const org = access.orgOfSpace(found.folder.space_id);
		if (!org)
			return {
				answer: fail(400, 'not_shared', 'Only folders of an organization have access settings')
			};
		if (!atLeast(found.permission, 'admin'))
			return {
				answer: fail(403, 'forbidden', 'Only admins of this folder can manage its access')
			};
		return { ...found, org };
	};

	// Everyone who could see the folder before or after the change reloads it.
	const announce = (ctx, folder, readersBefore) => {
		const readers = new Set([...readersBefore, ...access.readers(folder)]);
		svc.bus.publish(
			[...readers],
			'permission_updated',
			{ id: folder.id, folder_id: folder.id, space_id: folder.space_id },
			ctx.clientId
		);
	};

	router.add(
		'GET',
		'/api/folders/:folderId/access',
		(ctx) => {
			const found = manageable(ctx);
			return found.answer ?? ok(access.entries(found.folder.id));
		},
		user
	);

	router.add(
		'POST',
		'/api/folders/:folderId/access',
		async (ctx) => {
			const body = await ctx.readJson();
			if (body.answer) return body.answer;
			const found = manageable(ctx);
			if (found.answer) return found.answer;
			const { team_id: teamId, user_id: userId, permission } = body.value;
			if ((typeof teamId === 'string') === (typeof userId === 'string'))
				return fail(400, 'invalid_request', 'Give either team_id or user_id');
			if (!PERMISSIONS.includes(permission))
				return fail(400, 'invalid_permission', 'permission must be "read", "write" or "admin"');
			if (permission !== 'read' && access.inSharedLocalFilesTree(found.folder))
				return fail(400, 'invalid_permission', 'Shared local files can only be shared for viewing');
			if (teamId && !svc.organizations.team(found.org.id, teamId))
				return fail(404, 'not_found', 'Team not found');
			if (userId && !svc.organizations.role(found.org.id, userId))
				return fail(404, 'not_found', 'Member not found');
			const before = access.readers(found.folder);
			const granted = access.grant(found.folder.id, { teamId, userId }, permission);
			announce(ctx, found.folder, before);
			const view = access.view(granted.entry);
			return granted.created ? created(view) : ok(view);
		},
		user
	);

	router.add(
		'DELETE',
		'/api/folders/:folderId/access/:entryId',
		(ctx) => {
			const found = manageable(ctx);
			if (found.answer) return found.answer;
			const entry = access.entry(found.folder.id, ctx.params.entryId);
			if (!entry) return fail(404, 'not_found', 'Access entry not found');
			const before = access.readers(found.folder);
			access.revoke(entry.id);
			announce(ctx, found.folder, before);
			return noContent();
		},
		user
	);
}
