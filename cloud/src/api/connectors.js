// The notes API's side of connecting an AI assistant: the authorisation endpoint that sends
// the browser through the site's "/oauth/check" (which posts the session's token back here)
// and "/oauth/consent", and the token endpoint where the connector trades its code and PKCE
// verifier for a key. The key is an ordinary API key, so the user sees and revokes it with
// the others.
import { html, json, redirect } from '../http/answer.js';
import { pkceMatches } from '../auth/secretTokens.js';
import { escapeHtml } from '../auth/provider.js';
import { issueApiKey } from './apiKeys.js';
import { findClient, sameEndpoint } from './site.js';

const DEFAULT_SCOPE = 'prompts:read prompts:write';
const KNOWN_SCOPES = new Set(['prompts:read', 'prompts:write']);
const REQUEST_FIELDS = [
	'client_id',
	'redirect_uri',
	'scope',
	'state',
	'code_challenge',
	'code_challenge_method'
];

function refusalPage(status, message) {
	return html(
		status,
		`<!doctype html><title>Authorization failed</title><h1>Authorization failed</h1><p>${escapeHtml(message)}</p>`
	);
}

const tokenFail = (error, description) =>
	json(400, { error, error_description: description }, { 'Cache-Control': 'no-store' });

/**
 * Checks a connector's request; answers {request} or {answer}. Nothing goes back to a
 * redirect_uri before it is known to be the client's own.
 */
function readRequest(svc, query) {
	const request = Object.fromEntries(REQUEST_FIELDS.map((name) => [name, query.get(name) ?? '']));
	const client = findClient(svc, request.client_id);
	if (!client) return { answer: refusalPage(400, 'Unknown application') };
	if (!client.redirect_uris.some((uri) => sameEndpoint(uri, request.redirect_uri)))
		return { answer: refusalPage(400, 'redirect_uri is not registered for this application') };
	const back = (error, description) => {
		const target = new URL(request.redirect_uri);
		target.searchParams.set('error', error);
		target.searchParams.set('error_description', description);
		if (request.state) target.searchParams.set('state', request.state);
		return { answer: redirect(target.href) };
	};
	if (query.get('response_type') !== 'code')
		return back('unsupported_response_type', 'Only the code response type is supported');
	if (!/^[A-Za-z0-9_-]{43,128}$/.test(request.code_challenge))
		return back('invalid_request', 'A PKCE code_challenge is required');
	if ((request.code_challenge_method || 'S256').toLowerCase() !== 's256')
		return back('invalid_request', 'Only the S256 code_challenge_method is supported');
	request.code_challenge_method = 'S256';
	request.scope = request.scope.trim() || DEFAULT_SCOPE;
	return { request, client };
}

export function registerConnectorRoutes(router, svc) {
	const { config } = svc;
	const here = (ctx) => `${config.origin}${ctx.rawUrl}`;

	router.add('GET', '/oauth/authorize', (ctx) => {
		const read = readRequest(svc, ctx.query);
		if (read.answer) return read.answer;
		return redirect(`${config.siteUrl}/oauth/check?return=${encodeURIComponent(here(ctx))}`);
	});

	// "/oauth/check" posts the signed-in session's access token here as the form field "token".
	router.add('POST', '/oauth/authorize', async (ctx) => {
		const form = await ctx.readForm();
		if (form.answer) return form.answer;
		const read = readRequest(svc, ctx.query);
		if (read.answer) return read.answer;
		const verified = svc.sessions.verifyAccess(form.value.token);
		if (verified.error)
			return redirect(`${config.siteUrl}/auth/login?return=${encodeURIComponent(here(ctx))}`, 303);
		const consent = new URL(`${config.siteUrl}/oauth/consent`);
		for (const name of REQUEST_FIELDS)
			if (read.request[name]) consent.searchParams.set(name, read.request[name]);
		return redirect(consent.href, 303);
	});

	router.add('POST', '/oauth/token', async (ctx) => {
		const type = String(ctx.headers['content-type'] ?? '');
		const body = type.includes('application/json') ? await ctx.readJson() : await ctx.readForm();
		if (body.answer) return body.answer;
		const {
			grant_type: grantType,
			code,
			redirect_uri: redirectUri,
			client_id: clientId,
			code_verifier: verifier
		} = body.value;
		if (grantType !== 'authorization_code')
			return tokenFail('unsupported_grant_type', 'Only authorization_code is supported');
		if (![code, redirectUri, clientId, verifier].every((v) => typeof v === 'string' && v))
			return tokenFail(
				'invalid_request',
				'code, redirect_uri, client_id and code_verifier are required'
			);
		const found = svc.codes.peek('connector', code);
		if (found.error) return tokenFail('invalid_grant', 'The code is unknown, used or expired');
		const { row } = found;
		const granted = JSON.parse(row.method);
		if (granted.client_id !== clientId || row.redirect_to !== redirectUri)
			return tokenFail('invalid_grant', 'The code was issued to another client or redirect_uri');
		// A wrong verifier leaves the code to the one who holds the right one.
		if (!pkceMatches(verifier, row.code_challenge, row.code_challenge_method))
			return tokenFail('invalid_grant', 'code_verifier does not match the code_challenge');
		if (!svc.codes.use(row))
			return tokenFail('invalid_grant', 'The code is unknown, used or expired');
		const client = findClient(svc, clientId);
		const scope = granted.scope
			.split(/\s+/)
			.filter((s) => KNOWN_SCOPES.has(s))
			.join(' ');
		const key = issueApiKey(
			svc,
			row.user_id,
			`${client?.name ?? clientId} (connected app)`,
			'mcp',
			{
				readOnly: !scope.split(' ').includes('prompts:write')
			}
		);
		return json(
			200,
			{ access_token: key.key, token_type: 'bearer', scope },
			{ 'Cache-Control': 'no-store' }
		);
	});
}
