/**
 * The connector consent: what an AI assistant's connector asks for, which application the
 * request names, and the decision sent back to the notes API. The page follows only a redirect
 * to the connector's own registered address: same origin and path, not merely the same prefix
 * ("https://a.example" is a prefix of "https://a.example.evil.test").
 */

export interface ConsentRequest {
	client_id: string;
	redirect_uri: string;
	scope: string;
	state: string;
	code_challenge: string;
	code_challenge_method: string;
}

export const MISSING_PARAMETERS =
	'Missing required OAuth parameters (client_id, redirect_uri, scope)';
export const UNKNOWN_APPLICATION = 'Unknown application';

const SCOPE_LABELS: Record<string, string> = {
	'prompts:read': 'Read your notes',
	'prompts:write': 'Create and update notes'
};

export function consentRequest(params: URLSearchParams): ConsentRequest {
	const read = (name: string) => params.get(name) ?? '';
	return {
		client_id: read('client_id'),
		redirect_uri: read('redirect_uri'),
		scope: read('scope'),
		state: read('state'),
		code_challenge: read('code_challenge'),
		code_challenge_method: read('code_challenge_method')
	};
}

export function hasRequiredParameters(request: ConsentRequest): boolean {
	return request.client_id !== '' && request.redirect_uri !== '' && request.scope !== '';
}

/** One line per requested scope, in the order asked; an unknown scope shows as it is. */
export function scopeLines(scope: string): string[] {
	return scope
		.split(' ')
		.filter((item) => item !== '')
		.map((item) => SCOPE_LABELS[item] ?? item);
}

/** Same origin and path as the registered address, and no credentials smuggled in. */
export function isRedirectToClient(redirectUrl: string, redirectUri: string): boolean {
	try {
		const target = new URL(redirectUrl);
		const expected = new URL(redirectUri);
		return (
			target.origin === expected.origin &&
			target.pathname === expected.pathname &&
			target.username === '' &&
			target.password === ''
		);
	} catch {
		return false;
	}
}

export interface ConsentDeps {
	fetch: typeof fetch;
	apiBaseUrl: string;
	accessToken: string;
}

/** The registered application's name, or null when the service knows no such client. */
export async function applicationName(
	clientId: string,
	deps: Omit<ConsentDeps, 'accessToken'>
): Promise<string | null> {
	try {
		const response = await deps.fetch(
			`${deps.apiBaseUrl}/oauth/clients/${encodeURIComponent(clientId)}`
		);
		if (!response.ok) return null;
		const body = (await response.json()) as { name?: unknown };
		return typeof body.name === 'string' && body.name.trim() ? body.name : null;
	} catch {
		return null;
	}
}

/** Sends Allow or Deny; answers the URL to follow, or throws the text to show. */
export async function sendDecision(
	request: ConsentRequest,
	approved: boolean,
	deps: ConsentDeps
): Promise<string> {
	const body: Record<string, unknown> = {
		client_id: request.client_id,
		redirect_uri: request.redirect_uri,
		scope: request.scope,
		state: request.state,
		approved
	};
	if (request.code_challenge) body.code_challenge = request.code_challenge;
	if (request.code_challenge_method) body.code_challenge_method = request.code_challenge_method;
	const response = await deps.fetch(`${deps.apiBaseUrl}/oauth/authorize/consent`, {
		method: 'POST',
		headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${deps.accessToken}` },
		body: JSON.stringify(body)
	});
	let answer: Record<string, unknown> = {};
	try {
		answer = (await response.json()) as Record<string, unknown>;
	} catch {
		answer = {};
	}
	if (!response.ok) {
		const described = typeof answer.error_description === 'string' ? answer.error_description : '';
		throw new Error(
			described || (approved ? 'Failed to approve consent' : 'Failed to deny consent')
		);
	}
	if (typeof answer.redirect_url !== 'string')
		throw new Error('Invalid redirect URL received from server');
	if (!isRedirectToClient(answer.redirect_url, request.redirect_uri)) {
		throw new Error('Redirect URL does not match the expected destination');
	}
	return answer.redirect_url;
}
