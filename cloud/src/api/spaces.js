// GET /api/spaces, the folders of a space and its "Shared local files" root.
import { created, fail, ok } from '../http/answer.js';
import { publicSpace } from '../data/spaces.js';
import { publicFolder, SHARED_LOCAL_FILES_NAME } from '../data/folders.js';
import { folderFor, folderView, spaceFor } from './access.js';
import { announceFolder, readFolderName } from './folders.js';

export function registerSpaceRoutes(router, svc) {
	const user = { auth: 'user' };

	router.add(
		'GET',
		'/api/spaces',
		(ctx) => ok(svc.spaces.listFor(ctx.user.id).map(publicSpace)),
		user
	);

	router.add(
		'GET',
		'/api/spaces/:spaceId/folders',
		(ctx) => {
			const found = spaceFor(svc, ctx.user.id, ctx.params.spaceId);
			if (found.answer) return found.answer;
			const folders = [];
			for (const folder of svc.folders.ofSpace(found.space.id)) {
				if (folder.deleted_at !== null) continue;
				const permission = svc.folderAccess.permission(ctx.user.id, folder);
				if (permission) folders.push(folderView(svc, ctx.user.id, folder, permission));
			}
			return ok(folders);
		},
		user
	);

	router.add(
		'POST',
		'/api/spaces/:spaceId/folders',
		async (ctx) => {
			const body = await ctx.readJson();
			if (body.answer) return body.answer;
			const found = spaceFor(svc, ctx.user.id, ctx.params.spaceId, { write: true });
			if (found.answer) return found.answer;
			const name = readFolderName(body.value.name);
			if (name.answer) return name.answer;
			const parentId = body.value.parent_id ?? null;
			if (parentId !== null) {
				const parent = svc.folders.byId(parentId);
				if (!parent || parent.space_id !== found.space.id) {
					return fail(404, 'not_found', 'Parent folder not found');
				}
				const writable = folderFor(svc, ctx.user.id, parent.id, { write: true });
				if (writable.answer)
					return writable.answer.status === 404
						? fail(404, 'not_found', 'Parent folder not found')
						: writable.answer;
				if (parent.deleted_at) {
					return fail(404, 'folder_deleted', 'Parent folder was deleted', {
						error_type: 'folder_deleted'
					});
				}
				if (parent.is_default)
					return fail(
						400,
						'cannot_nest_in_default_folder',
						'The default folder cannot hold subfolders'
					);
			}
			const folder = svc.folders.create({
				spaceId: found.space.id,
				parentId,
				name: name.value,
				userId: ctx.user.id
			});
			// A member's new top folder of an organisation is theirs until they share it.
			if (
				parentId === null &&
				svc.folderAccess.orgOfSpace(found.space.id) &&
				!svc.folderAccess.isOrgAdmin(found.space.id, ctx.user.id)
			)
				svc.folderAccess.grant(folder.id, { userId: ctx.user.id }, 'admin');
			announceFolder(svc, ctx, 'folder_created', folder);
			return created(folderView(svc, ctx.user.id, folder));
		},
		{ ...user, idempotent: true }
	);

	router.add(
		'POST',
		'/api/spaces/:spaceId/shared-local-files',
		(ctx) => {
			const found = spaceFor(svc, ctx.user.id, ctx.params.spaceId);
			if (found.answer) return found.answer;
			if (!svc.spaces.canWrite(found.space.id, ctx.user.id)) {
				return fail(
					403,
					'shared_local_files_access_denied',
					'You cannot add shared local files to this space'
				);
			}
			const existing = svc.folders.sharedLocalFilesRoot(found.space.id);
			if (existing?.is_shared_local_files) return ok(publicFolder(existing));
			if (existing) {
				return fail(
					409,
					'shared_local_files_name_conflict',
					`A folder named "${SHARED_LOCAL_FILES_NAME}" already exists in this space. Rename it to share local files here.`
				);
			}
			const folder = svc.folders.create({
				spaceId: found.space.id,
				name: SHARED_LOCAL_FILES_NAME,
				sharedLocalFiles: true,
				userId: ctx.user.id
			});
			announceFolder(svc, ctx, 'folder_created', folder);
			return created(publicFolder(folder));
		},
		user
	);
}
