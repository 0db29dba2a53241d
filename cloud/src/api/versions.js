// A note's versions: list, read, make, delete, restore, describe, compare.
import { created, fail, noContent, ok } from '../http/answer.js';
import { etagOf } from '../data/notes.js';
import { publicVersion } from '../data/versions.js';
import { noteFor, noteView } from './access.js';
import { lineDiff } from './lineDiff.js';

export function registerVersionRoutes(router, svc) {
	const user = { auth: 'user' };
	const VERSION_NOT_FOUND = () => fail(404, 'not_found', 'Version not found');

	const withVersion =
		(handler, { write = false } = {}) =>
		async (ctx) => {
			const found = noteFor(svc, ctx.user.id, ctx.params.noteId, { write });
			if (found.answer) return found.answer;
			let version = null;
			if (ctx.params.versionId) {
				version = svc.versions.get(found.note.id, ctx.params.versionId);
				if (!version) return VERSION_NOT_FOUND();
			}
			return handler(ctx, found, version);
		};

	router.add(
		'GET',
		'/api/prompts/:noteId/versions',
		withVersion((ctx, { note }) => ok(svc.versions.list(note.id).map(publicVersion))),
		user
	);

	router.add(
		'GET',
		'/api/prompts/:noteId/versions/:versionId',
		withVersion((ctx, found, version) => ok(publicVersion(version))),
		user
	);

	router.add(
		'POST',
		'/api/prompts/:noteId/versions',
		withVersion(
			(ctx, { note }) => {
				const version = svc.versions.create(note, ctx.user.id);
				svc.publish(
					note.space_id,
					'version_created',
					{
						id: note.id,
						folder_id: note.folder_id,
						version_id: version.id,
						version_number: version.version_number
					},
					ctx.clientId
				);
				return created(publicVersion(version));
			},
			{ write: true }
		),
		{ ...user, idempotent: true }
	);

	router.add(
		'DELETE',
		'/api/prompts/:noteId/versions/:versionId',
		withVersion(
			(ctx, { note }, version) => {
				svc.versions.remove(note.id, version.id);
				return noContent();
			},
			{ write: true }
		),
		user
	);

	router.add(
		'POST',
		'/api/prompts/:noteId/versions/:versionId/restore',
		withVersion(
			(ctx, { note, space }, version) => {
				const row = svc.notes.update(
					note.id,
					{ title: version.title, content: version.content },
					ctx.user.id,
					{ saved: true }
				);
				svc.publish(
					row.space_id,
					'prompt_updated',
					{ id: row.id, folder_id: row.folder_id, space_id: row.space_id },
					ctx.clientId
				);
				return { status: 200, json: noteView(svc, row, space), headers: { ETag: etagOf(row) } };
			},
			{ write: true }
		),
		user
	);

	router.add(
		'PATCH',
		'/api/prompts/:noteId/versions/:versionId',
		async (ctx) => {
			const body = await ctx.readJson();
			if (body.answer) return body.answer;
			return withVersion(
				(ctx2, { note }, version) => {
					const { description } = body.value;
					if (typeof description !== 'string')
						return fail(400, 'invalid_request', 'description must be a string');
					if (description.length > 1000)
						return fail(400, 'invalid_request', 'description is longer than 1000 characters');
					return ok(publicVersion(svc.versions.describe(note.id, version.id, description)));
				},
				{ write: true }
			)(ctx);
		},
		user
	);

	router.add(
		'GET',
		'/api/prompts/:noteId/versions/:fromId/diff/:toId',
		withVersion((ctx, { note }) => {
			const from = svc.versions.get(note.id, ctx.params.fromId);
			const to = svc.versions.get(note.id, ctx.params.toId);
			if (!from || !to) return VERSION_NOT_FOUND();
			return ok({
				from: publicVersion(from),
				to: publicVersion(to),
				diff: lineDiff(from.content, to.content)
			});
		}),
		user
	);
}
