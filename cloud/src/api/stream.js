// The live stream: a ticket bought with the bearer token, then a server-sent event stream
// opened with the ticket alone, so the token never appears in a URL or a log of URLs.
import { fail, ok } from '../http/answer.js';

const KEEP_ALIVE_MS = 25 * 1000;

export function registerStreamRoutes(router, svc) {
	router.add(
		'POST',
		'/api/sync/ticket',
		(ctx) => ok({ ticket: svc.tickets.issue(ctx.user.id), expires_in: 60 }),
		{ auth: 'user' }
	);

	router.add('GET', '/api/sync/stream', (ctx) => {
		const userId = svc.tickets.redeem(ctx.query.get('ticket'));
		if (!userId) return fail(401, 'invalid_ticket', 'Unknown, used or expired ticket');
		return {
			status: 200,
			headers: {
				'Content-Type': 'text/event-stream; charset=utf-8',
				'Cache-Control': 'no-cache, no-transform',
				Connection: 'keep-alive',
				'X-Accel-Buffering': 'no'
			},
			stream: (req, res) => openStream(svc, userId, req, res)
		};
	});
}

function openStream(svc, userId, req, res) {
	let closed = false;
	const write = (text) => {
		if (!closed) res.write(text);
	};
	const stream = {
		send(type, event, id) {
			write(`id: ${id}\nevent: ${type}\ndata: ${JSON.stringify(event)}\n\n`);
		},
		sendRaw(type, text, id) {
			write(`id: ${id}\nevent: ${type}\ndata: ${text.split('\n').join('\ndata: ')}\n\n`);
		},
		close() {
			if (closed) return;
			closed = true;
			cleanup();
			res.end();
		}
	};
	const unsubscribe = svc.bus.subscribe(userId, stream);
	const timer = setInterval(() => write(': keep-alive\n\n'), KEEP_ALIVE_MS);
	timer.unref();
	const cleanup = () => {
		clearInterval(timer);
		unsubscribe();
	};
	req.on('close', () => {
		closed = true;
		cleanup();
	});
	write('retry: 3000\n\n');
	stream.send(
		'connected',
		{ type: 'connected', user_id: userId, timestamp: new Date(svc.clock()).toISOString() },
		0
	);
}
