// A folder's own routes: rename, delete, restore, move.
import { fail, noContent, ok } from '../http/answer.js';
import { publicFolder } from '../data/folders.js';
import { folderFor, folderView } from './access.js';

const MAX_NAME = 255;

export function readFolderName(name) {
	if (typeof name !== 'string' || name.trim() === '')
		return { answer: fail(400, 'invalid_name', 'Folder name is required') };
	if (name.length > MAX_NAME)
		return {
			answer: fail(400, 'invalid_name', `Folder name is longer than ${MAX_NAME} characters`)
		};
	return { value: name.trim() };
}

/** Tells the folder's space of a change, with the writer's client id. */
export function announceFolder(svc, ctx, type, folder) {
	svc.publish(
		folder.space_id,
		type,
		{ id: folder.id, folder_id: folder.id, space_id: folder.space_id },
		ctx.clientId
	);
}

export function registerFolderRoutes(router, svc) {
	const user = { auth: 'user' };
	const announce = (ctx, type, folder) => announceFolder(svc, ctx, type, folder);

	router.add(
		'PATCH',
		'/api/folders/:folderId',
		async (ctx) => {
			const body = await ctx.readJson();
			if (body.answer) return body.answer;
			const found = folderFor(svc, ctx.user.id, ctx.params.folderId, { write: true });
			if (found.answer) return found.answer;
			if (found.folder.deleted_at)
				return fail(404, 'folder_deleted', 'Folder was deleted', { error_type: 'folder_deleted' });
			const fields = {};
			if ('name' in body.value) {
				if (found.folder.is_default)
					return fail(400, 'cannot_rename_default_folder', 'The default folder cannot be renamed');
				const name = readFolderName(body.value.name);
				if (name.answer) return name.answer;
				fields.name = name.value;
			}
			if (Object.keys(fields).length === 0)
				return fail(400, 'invalid_request', 'Nothing to change');
			const folder = svc.folders.update(found.folder.id, fields);
			announce(ctx, 'folder_updated', folder);
			return ok(folderView(svc, ctx.user.id, folder));
		},
		user
	);

	router.add(
		'DELETE',
		'/api/folders/:folderId',
		(ctx) => {
			const found = folderFor(svc, ctx.user.id, ctx.params.folderId, { write: true });
			if (found.answer) return found.answer;
			if (found.folder.is_default)
				return fail(400, 'cannot_delete_default_folder', 'The default folder cannot be deleted');
			if (found.folder.deleted_at) return noContent();
			const { folderIds, noteIds } = svc.folders.softDelete(found.folder.id);
			for (const id of noteIds)
				svc.publish(
					found.folder.space_id,
					'prompt_deleted',
					{ id, folder_id: svc.notes.byId(id).folder_id },
					ctx.clientId
				);
			for (const id of folderIds) announce(ctx, 'folder_deleted', svc.folders.byId(id));
			return noContent();
		},
		user
	);

	router.add(
		'POST',
		'/api/folders/:folderId/restore',
		(ctx) => {
			const found = folderFor(svc, ctx.user.id, ctx.params.folderId, { write: true });
			if (found.answer) return found.answer;
			const { folder } = found;
			if (!folder.deleted_at) return ok(publicFolder(folder));
			const parent = folder.parent_id ? svc.folders.byId(folder.parent_id) : null;
			if (parent?.deleted_at) {
				return fail(409, 'restore_blocked', 'Restore the parent folder first: it is deleted too', {
					error_type: 'folder_ancestor_deleted'
				});
			}
			const { folderIds, noteIds } = svc.folders.restore(folder.id);
			for (const id of folderIds) announce(ctx, 'folder_created', svc.folders.byId(id));
			for (const id of noteIds)
				svc.publish(
					folder.space_id,
					'prompt_created',
					{ id, folder_id: svc.notes.byId(id).folder_id },
					ctx.clientId
				);
			return ok(publicFolder(svc.folders.byId(folder.id)));
		},
		user
	);

	router.add(
		'PATCH',
		'/api/folders/:folderId/move',
		async (ctx) => {
			const body = await ctx.readJson();
			if (body.answer) return body.answer;
			const found = folderFor(svc, ctx.user.id, ctx.params.folderId, { write: true });
			if (found.answer) return found.answer;
			const { folder } = found;
			if (folder.is_default)
				return fail(400, 'cannot_move_default_folder', 'The default folder cannot be moved');
			const targetId = body.value.target_parent_id ?? null;
			if (targetId !== null) {
				const target = svc.folders.byId(targetId);
				const reachable = target && folderFor(svc, ctx.user.id, target.id, { write: true });
				if (!target || target.space_id !== folder.space_id || reachable.answer?.status === 404)
					return fail(404, 'not_found', 'Target folder not found');
				if (reachable.answer) return reachable.answer;
				if (target.deleted_at)
					return fail(404, 'folder_deleted', 'Target folder was deleted', {
						error_type: 'folder_deleted'
					});
				if (svc.folders.isBelow(targetId, folder.id)) {
					return fail(
						400,
						'invalid_move',
						'A folder cannot be moved into itself or a folder below it'
					);
				}
			}
			const moved = svc.folders.update(folder.id, { parent_id: targetId });
			announce(ctx, 'folder_updated', moved);
			return ok(folderView(svc, ctx.user.id, moved));
		},
		user
	);
}
