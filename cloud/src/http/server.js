// The request pipeline: test switches, CORS, the request log, the route, and writing the
// answer. A handler's exception becomes a 500 with a fixed text; its details go to the log.
import { fail } from './answer.js';
import { DEFAULT_BODY_LIMIT, parseForm, parseJsonObject, readBytes } from './body.js';
import { scriptedAnswer } from '../control/switches.js';

export function createRequestHandler(svc, router, cors) {
	const { switches } = svc;
	// Creating requests still running, by user and Idempotency-Key.
	const inFlight = new Map();
	// The latest arrival of each client at a route that a newer request of theirs supersedes.
	const latestArrival = new Map();
	let arrivals = 0;

	async function handle(req, res) {
		const url = new URL(req.url, svc.config.origin);
		const method = req.method.toUpperCase();
		const corsHeaders = cors.headersFor(req.headers.origin);
		const controlPath = url.pathname.startsWith('/__control');
		const bearer = /^Bearer\s+(.+)$/i.exec(req.headers.authorization ?? '')?.[1];
		const verified = bearer ? svc.sessions.verifyAccess(bearer) : { error: 'missing' };

		// Noted on arrival, before any delay, so that an older request still waiting sees that
		// a newer one of the same user and client (a tab and its surface) has come.
		const arrival = ++arrivals;
		const early = router.match(method, url.pathname);
		const clientHeader = req.headers['x-client-id'];
		const supersedeKey =
			early?.route?.options.supersede && typeof clientHeader === 'string' && clientHeader !== ''
				? `${method} ${early.route.pattern}\n${verified.claims?.sub ?? bearer ?? ''}\n${clientHeader}`
				: null;
		if (supersedeKey) latestArrival.set(supersedeKey, arrival);

		if (switches && !controlPath) {
			if (switches.refusing()) {
				req.socket.destroy();
				return;
			}
			const delay = switches.delayFor(method, url.pathname);
			if (delay > 0) await new Promise((resolve) => setTimeout(resolve, delay));
		}
		if (method === 'OPTIONS') return send(res, cors.preflight(req.headers.origin), {});
		if (switches && !controlPath) {
			switches.log({
				method,
				path: url.pathname,
				query: url.search,
				sub: verified.claims?.sub ?? null,
				client_id: req.headers['x-client-id'] ?? null,
				if_match: req.headers['if-match'] ?? null,
				idempotency_key: req.headers['idempotency-key'] ?? null,
				at: new Date(svc.clock()).toISOString()
			});
			const script = switches.scriptFor(method, url.pathname);
			if (script) return send(res, scriptedAnswer(script), corsHeaders);
		}

		const match = early;
		if (!match)
			return send(
				res,
				fail(404, 'not_found', `No route for ${method} ${url.pathname}`),
				corsHeaders
			);
		if (match.methodNotAllowed)
			return send(
				res,
				fail(405, 'method_not_allowed', `${method} is not allowed on ${url.pathname}`),
				corsHeaders
			);

		const { route, params } = match;
		const limit = route.options.bodyLimit ?? DEFAULT_BODY_LIMIT;
		let bodyRead = null;
		const ctx = {
			req,
			method,
			path: url.pathname,
			rawUrl: req.url,
			query: url.searchParams,
			params,
			headers: req.headers,
			ip: req.socket.remoteAddress ?? '',
			clientId:
				typeof req.headers['x-client-id'] === 'string'
					? req.headers['x-client-id'].slice(0, 100)
					: null,
			readBody: () => (bodyRead ??= readBytes(req, limit)),
			async readJson() {
				const raw = await ctx.readBody();
				return raw.answer ? raw : parseJsonObject(raw.value);
			},
			async readForm() {
				const raw = await ctx.readBody();
				return raw.answer ? raw : { value: parseForm(raw.value) };
			}
		};

		let answer;
		try {
			if (route.options.auth === 'user') {
				if (!verified.error) {
					const { claims } = verified;
					ctx.user = {
						id: claims.sub,
						email: claims.email,
						name: claims.user_metadata?.name ?? null
					};
				} else {
					// An agent's API key stands in for a session.
					ctx.user = svc.userForApiKey(bearer);
					if (!ctx.user) answer = fail(401, 'unauthorized', 'Missing or invalid access token');
					else if (ctx.user.readOnly && method !== 'GET' && method !== 'HEAD')
						answer = fail(403, 'insufficient_scope', 'This key may only read notes');
				}
			}
			if (!answer && supersedeKey && latestArrival.get(supersedeKey) !== arrival)
				answer = fail(409, 'superseded', 'A newer request from the same client replaced this one');
			if (!answer)
				answer = route.options.idempotent
					? await idempotent(svc, inFlight, ctx, route.handler)
					: await route.handler(ctx);
		} catch (error) {
			svc.log(`[error] ${method} ${url.pathname}: ${error.stack ?? error}`);
			answer = fail(500, 'internal_error', 'The service failed to answer this request');
		}
		if (supersedeKey && latestArrival.get(supersedeKey) === arrival)
			latestArrival.delete(supersedeKey);
		// Whatever the handler did not read is drained, so the connection can be reused.
		if (!bodyRead && !req.complete) req.resume();
		send(res, answer, corsHeaders, req);
	}

	return (req, res) => {
		handle(req, res).catch((error) => {
			svc.log(`[error] ${error.stack ?? error}`);
			if (!res.headersSent)
				send(res, fail(500, 'internal_error', 'The service failed to answer this request'), {});
		});
	};
}

/**
 * A creating request with an Idempotency-Key gets the first answer to that key again; a
 * repeat that arrives while the first is still running waits for it.
 */
async function idempotent(svc, inFlight, ctx, handler) {
	const key = ctx.headers['idempotency-key'];
	if (typeof key !== 'string' || key === '') return handler(ctx);
	if (key.length > 200)
		return fail(400, 'invalid_idempotency_key', 'Idempotency-Key is longer than 200 characters');
	const slot = `${ctx.user.id}\n${key}`;
	while (inFlight.has(slot)) await inFlight.get(slot).catch(() => {});
	const running = answerOnce(svc, ctx, handler, key);
	inFlight.set(slot, running);
	try {
		return await running;
	} finally {
		inFlight.delete(slot);
	}
}

async function answerOnce(svc, ctx, handler, key) {
	const kept = svc.idempotency.find(ctx.user.id, key);
	if (kept) {
		if (kept.method !== ctx.method || kept.path !== ctx.path) {
			return fail(
				422,
				'idempotency_key_reused',
				'This Idempotency-Key was used for another request'
			);
		}
		return {
			status: kept.status,
			json: JSON.parse(kept.body),
			headers: { ...JSON.parse(kept.headers), 'Idempotent-Replayed': 'true' }
		};
	}
	const answer = await handler(ctx);
	if (answer.status < 500) svc.idempotency.keep(ctx.user.id, key, ctx.method, ctx.path, answer);
	return answer;
}

function send(res, answer, corsHeaders, req) {
	const headers = { ...corsHeaders, ...answer.headers };
	if (answer.stream) {
		res.writeHead(answer.status, headers);
		res.flushHeaders();
		answer.stream(req, res);
		return;
	}
	let body = null;
	if (answer.json !== undefined) {
		body = Buffer.from(JSON.stringify(answer.json));
		headers['Content-Type'] = 'application/json; charset=utf-8';
	} else if (answer.html !== undefined) {
		body = Buffer.from(answer.html);
		headers['Content-Type'] = 'text/html; charset=utf-8';
		headers['Content-Security-Policy'] ??= "default-src 'none'; style-src 'unsafe-inline'";
	} else if (answer.body !== undefined) {
		body = answer.body;
	}
	if (body) headers['Content-Length'] = String(body.length);
	res.writeHead(answer.status, headers);
	res.end(req?.method === 'HEAD' ? undefined : body);
}
