// The sign-in service under /auth/v1, at the paths and in the shapes its client library uses.
import { authFail, json, noContent, html, redirect, ok } from '../http/answer.js';
import { createCodes } from './codes.js';
import { createLimiter } from './limits.js';
import { hashPassword, verifyPassword } from './passwords.js';
import { pkceMatches } from './secretTokens.js';
import { providerPage } from './provider.js';
import { safeRedirect, withFragment, withQuery } from './redirects.js';
import { isEmail, normaliseEmail, publicUser } from './users.js';

const API_VERSION = { 'X-Supabase-Api-Version': '2024-01-01' };
const MIN_PASSWORD = 6;
const MAIL_INTERVAL_MS = 60 * 1000;

const INVALID_CREDENTIALS = () => authFail(400, 'invalid_credentials', 'Invalid login credentials');

export function registerAuthRoutes(router, svc) {
	const { config, users, sessions, outbox, clock } = svc;
	const codes = createCodes(svc);
	svc.codes = codes;
	// Failed sign-ins are limited per e-mail address and per network address.
	const failedByEmail = createLimiter({ max: 10, windowMs: 15 * 60 * 1000, clock });
	const failedByAddress = createLimiter({ max: 50, windowMs: 15 * 60 * 1000, clock });
	svc.resetLimits = () => {
		failedByEmail.reset();
		failedByAddress.reset();
	};

	const add = (method, path, handler, { keyed = true } = {}) =>
		router.add(method, `/auth/v1${path}`, async (ctx) => {
			if (keyed) {
				const refusal = checkApiKey(ctx, svc.publishableKey);
				if (refusal) return refusal;
			}
			const answer = await handler(ctx);
			answer.headers = { ...API_VERSION, ...answer.headers };
			return answer;
		});

	const bearer = (ctx) => {
		const token = /^Bearer\s+(.+)$/i.exec(ctx.headers.authorization ?? '')?.[1];
		const verified = sessions.verifyAccess(token);
		if (verified.error === 'session ended') {
			return {
				answer: authFail(
					403,
					'session_not_found',
					'Session from session_id claim in JWT does not exist'
				)
			};
		}
		if (verified.error) {
			return {
				answer: authFail(
					403,
					'bad_jwt',
					`invalid JWT: unable to parse or verify signature, ${verified.error}`
				)
			};
		}
		return verified;
	};

	const mailLink = (user, kind, redirectTo, challenge) => {
		const token = codes.issue(kind, user.id, {
			redirectTo,
			challenge: challenge?.challenge ?? null,
			challengeMethod: challenge?.method ?? null
		});
		const link = new URL(`${config.origin}/auth/v1/verify`);
		link.search = new URLSearchParams({ token, type: kind, redirect_to: redirectTo }).toString();
		const subject = kind === 'signup' ? 'Confirm your signup' : 'Reset your password';
		outbox.send(user.email, kind, subject, link.href);
	};

	add('GET', '/health', () => ok({ name: 'tevra-cloud auth', description: 'local stand-in' }));
	add('GET', '/settings', () =>
		ok({
			external: { email: true, google: true },
			disable_signup: false,
			mailer_autoconfirm: !config.confirmEmail
		})
	);

	add('POST', '/signup', async (ctx) => {
		const body = await ctx.readJson();
		if (body.answer) return body.answer;
		const { email, password, data } = body.value;
		if (!isEmail(email)) {
			return authFail(400, 'validation_failed', 'Unable to validate email address: invalid format');
		}
		if (typeof password !== 'string' || password.length < MIN_PASSWORD) {
			return {
				...authFail(
					422,
					'weak_password',
					`Password should be at least ${MIN_PASSWORD} characters.`
				),
				json: {
					code: 'weak_password',
					error_code: 'weak_password',
					msg: `Password should be at least ${MIN_PASSWORD} characters.`,
					weak_password: { reasons: ['length'] }
				}
			};
		}
		const challenge = readChallenge(body.value);
		if (challenge.answer) return challenge.answer;
		const redirectTo = safeRedirect(ctx.query.get('redirect_to'), config);
		let user = users.findByEmail(email);
		if (user?.email_confirmed_at)
			return authFail(422, 'user_already_exists', 'User already registered');
		if (!user) {
			const metadata = data && typeof data === 'object' && !Array.isArray(data) ? data : {};
			user = users.create({
				email,
				passwordHash: await hashPassword(password),
				metadata,
				confirmed: !config.confirmEmail
			});
			svc.spaces.ensurePersonal(user);
		}
		if (!config.confirmEmail) return ok(sessions.start(user, 'password'));
		// An address not yet confirmed gets its link again rather than a second account.
		if (outbox.sinceLast(user.email, 'signup') >= MAIL_INTERVAL_MS || !user.confirmation_sent_at) {
			mailLink(user, 'signup', redirectTo, challenge.value);
		}
		user = users.update(user.id, { confirmation_sent_at: new Date(clock()).toISOString() });
		return ok(publicUser(user));
	});

	add('POST', '/token', async (ctx) => {
		const body = await ctx.readJson();
		if (body.answer) return body.answer;
		switch (ctx.query.get('grant_type')) {
			case 'password':
				return passwordGrant(ctx, body.value);
			case 'refresh_token':
				return refreshGrant(body.value);
			case 'pkce':
				return pkceGrant(body.value);
			default:
				return authFail(400, 'unsupported_grant_type', 'unsupported_grant_type');
		}
	});

	async function passwordGrant(ctx, { email, password }) {
		const emailKey = normaliseEmail(email);
		const wait = Math.max(failedByEmail.waitSeconds(emailKey), failedByAddress.waitSeconds(ctx.ip));
		if (wait > 0) {
			return {
				...authFail(429, 'over_request_rate_limit', 'Request rate limit reached'),
				headers: { 'Retry-After': String(wait) }
			};
		}
		const user = typeof email === 'string' ? users.findByEmail(email) : undefined;
		const matches =
			user && typeof password === 'string' && (await verifyPassword(password, user.password_hash));
		if (!matches) {
			failedByEmail.hit(emailKey);
			failedByAddress.hit(ctx.ip);
			return INVALID_CREDENTIALS();
		}
		failedByEmail.clear(emailKey);
		if (!user.email_confirmed_at)
			return authFail(400, 'email_not_confirmed', 'Email not confirmed');
		return ok(sessions.start(user, 'password'));
	}

	function refreshGrant({ refresh_token: refreshToken }) {
		if (typeof refreshToken !== 'string' || refreshToken === '') {
			return authFail(400, 'validation_failed', 'refresh_token required');
		}
		const result = sessions.refresh(refreshToken);
		if (result.error === 'reused') {
			return authFail(400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used');
		}
		if (result.error) {
			return authFail(
				400,
				'refresh_token_not_found',
				'Invalid Refresh Token: Refresh Token Not Found'
			);
		}
		return ok(result.session);
	}

	function pkceGrant({ auth_code: authCode, code_verifier: verifier }) {
		if (typeof authCode !== 'string' || typeof verifier !== 'string' || !authCode || !verifier) {
			return authFail(
				400,
				'validation_failed',
				'invalid request: both auth code and code verifier should be non-empty'
			);
		}
		const found = codes.peek('pkce', authCode);
		if (found.error) {
			return authFail(404, 'flow_state_not_found', 'invalid flow state, no valid flow state found');
		}
		const { row } = found;
		// A wrong verifier leaves the code alone: the one holding the right verifier may still use it.
		if (!pkceMatches(verifier, row.code_challenge, row.code_challenge_method)) {
			return authFail(
				400,
				'bad_code_verifier',
				'code challenge does not match previously saved code verifier'
			);
		}
		if (!codes.use(row)) {
			return authFail(404, 'flow_state_not_found', 'invalid flow state, no valid flow state found');
		}
		const user = users.findById(row.user_id);
		return ok(sessions.start(user, row.method ?? 'oauth'));
	}

	add(
		'GET',
		'/authorize',
		(ctx) => {
			const provider = ctx.query.get('provider');
			if (provider !== 'google') {
				return authFail(400, 'validation_failed', 'Unsupported provider: provider is not enabled');
			}
			const challenge = readChallenge({
				code_challenge: decodeOnce(ctx.query.get('code_challenge')),
				code_challenge_method: decodeOnce(ctx.query.get('code_challenge_method'))
			});
			if (challenge.answer) return challenge.answer;
			return html(
				200,
				providerPage({
					action: `${config.origin}/auth/v1/authorize/local`,
					redirectTo: safeRedirect(ctx.query.get('redirect_to'), config),
					challenge: challenge.value?.challenge,
					challengeMethod: challenge.value?.method
				}),
				{ 'Cache-Control': 'no-store' }
			);
		},
		{ keyed: false }
	);

	add(
		'POST',
		'/authorize/local',
		async (ctx) => {
			const form = await ctx.readForm();
			if (form.answer) return form.answer;
			const { email, name } = form.value;
			if (!isEmail(email)) return html(400, '<p>Enter a valid e-mail address.</p>');
			const challenge = readChallenge(form.value);
			if (challenge.answer) return challenge.answer;
			const redirectTo = safeRedirect(form.value.redirect_to, config);
			let user = users.findByEmail(email);
			if (!user) {
				const display = (name ?? '').trim() || normaliseEmail(email).split('@')[0];
				user = users.create({
					email,
					provider: 'google',
					metadata: { name: display, full_name: display, email: normaliseEmail(email) },
					confirmed: true
				});
				svc.spaces.ensurePersonal(user);
			} else if (!user.email_confirmed_at) {
				user = users.confirm(user.id);
			}
			return redirect(finishRedirect(user, redirectTo, challenge.value, 'oauth', 'signup'), 303);
		},
		{ keyed: false }
	);

	/** Where the browser goes after proving who it is: ?code= for PKCE, else the tokens in the fragment. */
	function finishRedirect(user, redirectTo, challenge, method, type) {
		if (challenge) {
			const code = codes.issue('pkce', user.id, {
				challenge: challenge.challenge,
				challengeMethod: challenge.method,
				redirectTo,
				method
			});
			return withQuery(redirectTo, { code });
		}
		const session = sessions.start(user, method);
		return withFragment(redirectTo, {
			access_token: session.access_token,
			expires_at: String(session.expires_at),
			expires_in: String(session.expires_in),
			refresh_token: session.refresh_token,
			token_type: 'bearer',
			type
		});
	}

	add(
		'GET',
		'/verify',
		(ctx) => {
			const type = ctx.query.get('type');
			const redirectTo = safeRedirect(ctx.query.get('redirect_to'), config);
			const found =
				type === 'signup' || type === 'recovery'
					? codes.peek(type, ctx.query.get('token'))
					: { error: 'unknown' };
			if (found.error || !codes.use(found.row)) {
				return redirect(
					withFragment(redirectTo, {
						error: 'access_denied',
						error_code: 'otp_expired',
						error_description: 'Email link is invalid or has expired'
					})
				);
			}
			let user = users.findById(found.row.user_id);
			if (!user.email_confirmed_at) user = users.confirm(user.id);
			const challenge = found.row.code_challenge
				? { challenge: found.row.code_challenge, method: found.row.code_challenge_method }
				: null;
			return redirect(
				finishRedirect(user, found.row.redirect_to ?? redirectTo, challenge, 'otp', type)
			);
		},
		{ keyed: false }
	);

	add('POST', '/verify', async (ctx) => {
		const body = await ctx.readJson();
		if (body.answer) return body.answer;
		const { type, token_hash: token } = body.value;
		const found =
			type === 'signup' || type === 'recovery' || type === 'email'
				? codes.peek(type === 'email' ? 'signup' : type, token)
				: { error: 'unknown' };
		if (found.error || !codes.use(found.row)) {
			return authFail(403, 'otp_expired', 'Email link is invalid or has expired');
		}
		let user = users.findById(found.row.user_id);
		if (!user.email_confirmed_at) user = users.confirm(user.id);
		return ok(sessions.start(user, 'otp'));
	});

	add('POST', '/recover', async (ctx) => {
		const body = await ctx.readJson();
		if (body.answer) return body.answer;
		const { email } = body.value;
		if (!isEmail(email)) {
			return authFail(400, 'validation_failed', 'Unable to validate email address: invalid format');
		}
		const challenge = readChallenge(body.value);
		if (challenge.answer) return challenge.answer;
		const user = users.findByEmail(email);
		// The answer is the same whether or not the address has an account.
		if (user) {
			const since = outbox.sinceLast(user.email, 'recovery');
			if (since < MAIL_INTERVAL_MS) {
				const seconds = Math.ceil((MAIL_INTERVAL_MS - since) / 1000);
				return authFail(
					429,
					'over_email_send_rate_limit',
					`For security purposes, you can only request this after ${seconds} seconds.`
				);
			}
			mailLink(
				user,
				'recovery',
				safeRedirect(ctx.query.get('redirect_to'), config),
				challenge.value
			);
			users.update(user.id, { recovery_sent_at: new Date(clock()).toISOString() });
		}
		return ok({});
	});

	add('POST', '/logout', (ctx) => {
		const verified = bearer(ctx);
		if (verified.answer) return verified.answer;
		const scope = ctx.query.get('scope') ?? 'global';
		if (!['global', 'local', 'others'].includes(scope)) {
			return authFail(400, 'validation_failed', 'Unsupported logout scope');
		}
		sessions.end(verified.claims, scope);
		return noContent();
	});

	add('GET', '/user', (ctx) => {
		const verified = bearer(ctx);
		if (verified.answer) return verified.answer;
		const user = users.findById(verified.claims.sub);
		if (!user) return authFail(403, 'user_not_found', 'User from sub claim in JWT does not exist');
		return ok(publicUser(user));
	});

	add('PUT', '/user', async (ctx) => {
		const verified = bearer(ctx);
		if (verified.answer) return verified.answer;
		const body = await ctx.readJson();
		if (body.answer) return body.answer;
		const { email, password, data } = body.value;
		const user = users.findById(verified.claims.sub);
		if (!user) return authFail(403, 'user_not_found', 'User from sub claim in JWT does not exist');
		const fields = {};
		if (email !== undefined && normaliseEmail(email) !== user.email) {
			if (!isEmail(email))
				return authFail(
					400,
					'validation_failed',
					'Unable to validate email address: invalid format'
				);
			if (users.findByEmail(email)) {
				return authFail(
					422,
					'email_exists',
					'A user with this email address has already been registered'
				);
			}
			fields.email = normaliseEmail(email);
		}
		if (password !== undefined) {
			if (typeof password !== 'string' || password.length < MIN_PASSWORD) {
				return authFail(
					422,
					'weak_password',
					`Password should be at least ${MIN_PASSWORD} characters.`
				);
			}
			fields.password_hash = await hashPassword(password);
		}
		if (data !== undefined) {
			if (data === null || typeof data !== 'object' || Array.isArray(data)) {
				return authFail(400, 'validation_failed', 'data must be an object');
			}
			fields.user_metadata = JSON.stringify({ ...JSON.parse(user.user_metadata), ...data });
		}
		return ok(publicUser(users.update(user.id, fields)));
	});
}

function checkApiKey(ctx, publishableKey) {
	const key = ctx.headers.apikey ?? ctx.query.get('apikey');
	if (!key) {
		return json(401, {
			message: 'No API key found in request',
			hint: 'No `apikey` request header or url param was found.'
		});
	}
	if (key !== publishableKey) {
		return json(401, {
			message: 'Invalid API key',
			hint: 'Double check your Supabase `anon` or `service_role` API key.'
		});
	}
	return null;
}

/** {value: {challenge, method}} for a PKCE request, {value: null} without one, {answer} when malformed. */
function readChallenge({ code_challenge: challenge, code_challenge_method: method }) {
	if (!challenge && !method) return { value: null };
	if (typeof challenge !== 'string' || !/^[A-Za-z0-9_-]{43,128}$/.test(challenge)) {
		return { answer: authFail(400, 'validation_failed', 'Invalid code_challenge') };
	}
	if (String(method).toLowerCase() !== 's256') {
		return {
			answer: authFail(400, 'validation_failed', 'Only the s256 code_challenge_method is supported')
		};
	}
	return { value: { challenge, method: 's256' } };
}

function decodeOnce(value) {
	if (value === null) return value;
	try {
		return decodeURIComponent(value);
	} catch {
		return value;
	}
}
