// /__control: the switches tests use to shape what the service does.
import { fail, noContent, ok } from '../http/answer.js';

export function registerControlRoutes(router, svc) {
	const { switches } = svc;
	const withBody = (handler) => async (ctx) => {
		const body = await ctx.readJson();
		return body.answer ?? handler(body.value, ctx);
	};

	router.add('POST', '/__control/reset', () => {
		switches.reset();
		svc.resetLimits();
		return noContent();
	});
	router.add('GET', '/__control/requests', () => ok(switches.requests()));
	router.add('DELETE', '/__control/requests', () => {
		switches.clearRequests();
		return noContent();
	});
	router.add('GET', '/__control/outbox', () => ok(svc.outbox.all()));
	router.add(
		'POST',
		'/__control/delay',
		withBody(({ ms, method, path }) => {
			if (!Number.isFinite(ms) || ms < 0)
				return fail(400, 'invalid_request', 'ms must be a number of milliseconds');
			switches.addDelay({ ms, method, path });
			return noContent();
		})
	);
	router.add(
		'POST',
		'/__control/refuse',
		withBody(({ ms }) => {
			switches.refuse(Number.isFinite(ms) ? ms : 0);
			return noContent();
		})
	);
	router.add('DELETE', '/__control/refuse', () => {
		switches.accept();
		return noContent();
	});
	router.add('POST', '/__control/drop-streams', () => {
		const dropped = svc.bus.openCount();
		svc.bus.closeAll();
		return ok({ dropped });
	});
	router.add(
		'POST',
		'/__control/script',
		withBody((rule) => {
			if (!rule.path) return fail(400, 'invalid_request', 'path is required');
			switches.addScript(rule);
			return noContent();
		})
	);
	// An event as if another client had made a change: to one user, or to a space's members.
	// `raw` sends its text as the event's data unchanged, so a test can send what no JSON reader
	// accepts.
	router.add(
		'POST',
		'/__control/emit',
		withBody(
			({ type, email, user_id: userId, space_id: spaceId, data, client_id: clientId, raw }) => {
				if (typeof type !== 'string') return fail(400, 'invalid_request', 'type is required');
				const target = userId ?? (email ? svc.users.findByEmail(email)?.id : null);
				const recipients = spaceId ? svc.spaces.memberIds(spaceId) : target ? [target] : [];
				if (recipients.length === 0) return fail(404, 'not_found', 'No such user or space');
				if (typeof raw === 'string') return ok(svc.bus.publishRaw(recipients, type, raw));
				const event = svc.bus.publish(recipients, type, data ?? {}, clientId ?? 'test-control');
				return ok(event);
			}
		)
	);
	// An organisation's invitation links made stale at once, as seven days would.
	router.add(
		'POST',
		'/__control/expire-invites',
		withBody(({ org_id: orgId }) => {
			if (typeof orgId !== 'string') return fail(400, 'invalid_request', 'org_id is required');
			const { changes } = svc.db
				.prepare('UPDATE org_invites SET expires_at = ? WHERE org_id = ?')
				.run(new Date(svc.clock() - 1000).toISOString(), orgId);
			return ok({ expired: changes });
		})
	);
	router.add(
		'POST',
		'/__control/oauth-clients',
		withBody(({ id, name, redirect_uris: uris }) => {
			if (typeof id !== 'string' || typeof name !== 'string' || !Array.isArray(uris)) {
				return fail(400, 'invalid_request', 'id, name and redirect_uris are required');
			}
			svc.db
				.prepare('INSERT OR REPLACE INTO oauth_clients (id, name, redirect_uris) VALUES (?, ?, ?)')
				.run(id, name, JSON.stringify(uris));
			return noContent();
		})
	);
}
