// What the stand-in answers in the web site's place: the page's configuration, the desktop
// hand-off page's redirect, and the connector's consent.
import { fail, ok, redirect } from '../http/answer.js';

export function registerSiteRoutes(router, svc) {
	const { config } = svc;

	router.add('GET', '/api/client-config', () =>
		ok({
			projectUrl: config.origin,
			apiBaseUrl: config.origin,
			siteUrl: config.siteUrl,
			publishableKey: svc.publishableKey
		})
	);

	// Until the web build serves the site, the browser's stop after a desktop sign-in is here: it
	// goes on to the app with the query exactly as it came.
	router.add('GET', '/auth/desktop', (ctx) => {
		const query = ctx.rawUrl.includes('?') ? ctx.rawUrl.slice(ctx.rawUrl.indexOf('?')) : '';
		return redirect(`tevra://auth/callback${query}`);
	});

	router.add('GET', '/oauth/clients/:clientId', (ctx) => {
		const client = findClient(svc, ctx.params.clientId);
		if (!client) return fail(404, 'unknown_client', 'Unknown application');
		return ok({ client_id: client.id, name: client.name, redirect_uris: client.redirect_uris });
	});

	router.add(
		'POST',
		'/oauth/authorize/consent',
		async (ctx) => {
			const body = await ctx.readJson();
			if (body.answer) return body.answer;
			const { client_id: clientId, redirect_uri: redirectUri, scope, state, approved } = body.value;
			const client = findClient(svc, clientId);
			if (!client) return consentFail(400, 'invalid_client', 'Unknown application');
			if (
				typeof redirectUri !== 'string' ||
				!client.redirect_uris.some((uri) => sameEndpoint(uri, redirectUri))
			) {
				return consentFail(
					400,
					'invalid_request',
					'redirect_uri is not registered for this application'
				);
			}
			if (typeof scope !== 'string' || scope.trim() === '')
				return consentFail(400, 'invalid_scope', 'scope is required');
			const target = new URL(redirectUri);
			if (approved === true) {
				// A connector holds no secret: its code is worth something only with the verifier.
				const challenge = body.value.code_challenge;
				const method = String(body.value.code_challenge_method ?? 'S256');
				if (typeof challenge !== 'string' || !/^[A-Za-z0-9_-]{43,128}$/.test(challenge))
					return consentFail(400, 'invalid_request', 'code_challenge is required');
				if (method.toLowerCase() !== 's256')
					return consentFail(
						400,
						'invalid_request',
						'Only the S256 code_challenge_method is supported'
					);
				const code = svc.codes.issue('connector', ctx.user.id, {
					challenge,
					challengeMethod: 's256',
					redirectTo: redirectUri,
					method: JSON.stringify({ client_id: client.id, scope })
				});
				target.searchParams.set('code', code);
			} else {
				target.searchParams.set('error', 'access_denied');
			}
			if (typeof state === 'string' && state !== '') target.searchParams.set('state', state);
			return ok({ redirect_url: target.href });
		},
		{ auth: 'user' }
	);
}

export function consentFail(status, error, description) {
	return { status, json: { error, error_description: description }, headers: {} };
}

export function findClient(svc, id) {
	const row =
		typeof id === 'string'
			? svc.db.prepare('SELECT * FROM oauth_clients WHERE id = ?').get(id)
			: undefined;
	return row ? { ...row, redirect_uris: JSON.parse(row.redirect_uris) } : null;
}

/** Same origin and path: "https://a.example/cb" is not "https://a.example.evil.test/cb". */
export function sameEndpoint(registered, given) {
	try {
		const a = new URL(registered);
		const b = new URL(given);
		return (
			a.origin === b.origin && a.pathname === b.pathname && b.username === '' && b.password === ''
		);
	} catch {
		return false;
	}
}
