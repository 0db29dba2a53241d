// Public links of notes and the public reads behind them (no token).
import { bytes, fail, noContent, ok } from '../http/answer.js';
import { noteFor } from './access.js';
import { SERVED_IMAGE_HEADERS } from './assets.js';

export function registerShareRoutes(router, svc) {
	const user = { auth: 'user' };
	const shareUrl = (noteId) => `${svc.config.siteUrl}/s/${noteId}`;

	router.add(
		'GET',
		'/api/prompts/:noteId/share',
		(ctx) => {
			const found = noteFor(svc, ctx.user.id, ctx.params.noteId);
			if (found.answer) return found.answer;
			return ok(
				svc.shares.isShared(found.note.id)
					? { share_url: shareUrl(found.note.id) }
					: { share_url: null }
			);
		},
		user
	);

	router.add(
		'POST',
		'/api/prompts/:noteId/share',
		(ctx) => {
			const found = noteFor(svc, ctx.user.id, ctx.params.noteId, { write: true });
			if (found.answer) return found.answer;
			if (found.note.deleted_at) return fail(404, 'not_found', 'Note was deleted');
			svc.shares.share(found.note.id, ctx.user.id);
			svc.publish(
				found.note.space_id,
				'prompt_updated',
				{ id: found.note.id, folder_id: found.note.folder_id },
				ctx.clientId
			);
			return ok({ share_url: shareUrl(found.note.id) });
		},
		user
	);

	router.add(
		'DELETE',
		'/api/prompts/:noteId/share',
		(ctx) => {
			const found = noteFor(svc, ctx.user.id, ctx.params.noteId, { write: true });
			if (found.answer) return found.answer;
			if (!svc.shares.unshare(found.note.id)) return fail(404, 'not_found', 'Share link not found');
			svc.publish(
				found.note.space_id,
				'prompt_updated',
				{ id: found.note.id, folder_id: found.note.folder_id },
				ctx.clientId
			);
			return noContent();
		},
		user
	);

	const publicNote = (noteId) => {
		const note = svc.notes.byId(noteId);
		if (!note || note.deleted_at || !svc.shares.isShared(note.id)) return null;
		return note;
	};

	router.add('GET', '/api/shared/:noteId', (ctx) => {
		const note = publicNote(ctx.params.noteId);
		if (!note) return fail(404, 'not_found', 'Shared note not found');
		const metadata = JSON.parse(note.metadata);
		return ok({
			id: note.id,
			title: note.title,
			description: note.description,
			content: note.content,
			metadata: { content_type: metadata.content_type, vault_data: metadata.vault_data },
			updated_at: note.updated_at
		});
	});

	router.add('GET', '/api/shared/:noteId/assets/:fileName', (ctx) => {
		const note = publicNote(ctx.params.noteId);
		const asset = note && svc.assets.get(note.id, ctx.params.fileName);
		if (!asset) return fail(404, 'not_found', 'Image not found');
		return bytes(200, asset.data, asset.content_type, {
			'Cache-Control': 'public, max-age=300',
			...SERVED_IMAGE_HEADERS
		});
	});
}
