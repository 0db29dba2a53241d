// Who else has a note open: join, heartbeat and leave answer the current viewers, and every
// change of the list goes out to the note's space as "presence_update".
import { fail, ok } from '../http/answer.js';
import { noteFor } from './access.js';

const ACTIONS = new Set(['join', 'heartbeat', 'leave']);

export function registerPresenceRoutes(router, svc) {
	router.add(
		'POST',
		'/api/sync/presence',
		async (ctx) => {
			const body = await ctx.readJson();
			if (body.answer) return body.answer;
			const { note_id: noteId, action, editing } = body.value;
			if (typeof noteId !== 'string' || !ACTIONS.has(action)) {
				return fail(
					400,
					'invalid_request',
					'note_id and an action of join, heartbeat or leave are required'
				);
			}
			const found = noteFor(svc, ctx.user.id, noteId);
			if (found.answer) return found.answer;
			const before = JSON.stringify(svc.presence.viewers(noteId));
			if (action === 'leave') svc.presence.leave(noteId, ctx.user.id);
			else svc.presence.beat(noteId, ctx.user.id, displayName(svc, ctx.user), !!editing);
			const viewers = svc.presence.viewers(noteId);
			if (JSON.stringify(viewers) !== before) {
				svc.publish(
					found.note.space_id,
					'presence_update',
					{ id: noteId, folder_id: found.note.folder_id, viewers },
					ctx.clientId
				);
			}
			return ok({ viewers });
		},
		{ auth: 'user' }
	);
}

function displayName(svc, user) {
	const record = svc.db.prepare('SELECT name FROM backend_users WHERE id = ?').get(user.id);
	return record?.name || user.name || user.email.split('@')[0];
}
