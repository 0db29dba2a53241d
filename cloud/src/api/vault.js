// GET /api/vault/agent-config: what an agent reads at the start of a session with its vault
// key: who it acts for, which folders it may read or change, and the routes it may call.
import { ok } from '../http/answer.js';

const ROUTES = [
	['GET', '/api/spaces', 'the spaces of the account'],
	['GET', '/api/spaces/{space_id}/folders', 'the folders of a space the agent may see'],
	['POST', '/api/spaces/{space_id}/folders', 'create a folder: {name, parent_id}'],
	['GET', '/api/folders/{folder_id}/prompts', 'the notes of a folder'],
	['POST', '/api/folders/{folder_id}/prompts', 'create a note: {title, content}'],
	['GET', '/api/prompts/{id}', 'one note, with its ETag header'],
	['GET', '/api/vault/notes/{folder}/{title}.md', 'one note by its folders and title (?space_id=)'],
	[
		'PUT',
		'/api/vault/notes/{folder}/{title}.md',
		'create or replace a note: {content}; replacing needs If-Match'
	],
	['GET', '/api/vault/data/{folder}/{name}.yaml', 'a YAML collection: {records}'],
	['PUT', '/api/vault/data/{folder}/{name}.yaml', 'create or replace a collection: {records}'],
	[
		'PATCH',
		'/api/vault/data/{folder}/{name}.yaml',
		'change records with If-Match: {update: [{index, set}], remove: [index], append: [record]}'
	],
	['PATCH', '/api/prompts/{id}', 'change a note: send If-Match with the ETag last read'],
	['POST', '/api/prompts/visible-share/lookup', 'the note recorded for a file path: {file_path}'],
	['GET', '/api/search?q={text}', 'search titles, descriptions and text'],
	['GET', '/api/prompts/{id}/versions', 'the versions of a note'],
	['POST', '/api/prompts/{id}/versions', 'keep the current text as a version']
];

export function registerVaultRoutes(router, svc) {
	router.add(
		'GET',
		'/api/vault/agent-config',
		(ctx) => {
			const spaces = svc.spaces.listFor(ctx.user.id).map((space) => {
				const byId = new Map(svc.folders.ofSpace(space.id).map((f) => [f.id, f]));
				const pathOf = (folder) => {
					const names = [];
					for (let at = folder; at; at = byId.get(at.parent_id)) names.unshift(at.name);
					return names.join('/');
				};
				const folders = [];
				for (const folder of byId.values()) {
					if (folder.deleted_at) continue;
					const permission = svc.folderAccess.permission(ctx.user.id, folder);
					if (!permission) continue;
					// A read-only key changes nothing, whatever the account may do.
					const effective = ctx.user.readOnly ? 'read' : permission;
					folders.push({
						id: folder.id,
						name: folder.name,
						path: pathOf(folder),
						permission: effective
					});
				}
				return { id: space.id, name: space.name, type: space.type, folders };
			});
			return ok({
				user: { id: ctx.user.id, email: ctx.user.email },
				api_base_url: svc.config.origin,
				read_only: !!ctx.user.readOnly,
				spaces,
				endpoints: ROUTES.map(([method, path, description]) => ({ method, path, description })),
				instructions:
					'Send the key as "Authorization: Bearer <key>". Read a note before changing it and send its ETag as If-Match; a 409 answer means someone changed it meanwhile: read it again and merge.'
			});
		},
		{ auth: 'user' }
	);
}
