// Cross-origin access by allow-list. The page runs on its own origin, so every header it must
// read from an answer has to be exposed: without ETag the page never learns a note's tag and
// never autosaves.

const ALLOWED_HEADERS = [
	'Authorization',
	'apikey',
	'Content-Type',
	'X-Client-ID',
	'If-Match',
	'Idempotency-Key',
	'X-Client-Info',
	'X-Supabase-Api-Version',
	'Accept-Profile',
	'Content-Profile',
	'Prefer',
	'Range'
];
const EXPOSED_HEADERS = [
	'ETag',
	'Retry-After',
	'Content-Disposition',
	'X-Export-Stats',
	'X-Supabase-Api-Version'
];

export function createCors(allowedOrigins) {
	const allowed = new Set(allowedOrigins);

	/** Headers to add to an answer for this request; empty for a foreign or missing origin. */
	function headersFor(origin) {
		if (!origin || !allowed.has(origin)) return {};
		return {
			'Access-Control-Allow-Origin': origin,
			'Access-Control-Allow-Credentials': 'true',
			'Access-Control-Expose-Headers': EXPOSED_HEADERS.join(', '),
			Vary: 'Origin'
		};
	}

	function preflight(origin) {
		const base = headersFor(origin);
		if (!base['Access-Control-Allow-Origin']) return { status: 403, headers: { Vary: 'Origin' } };
		return {
			status: 204,
			headers: {
				...base,
				'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
				'Access-Control-Allow-Headers': ALLOWED_HEADERS.join(', '),
				'Access-Control-Max-Age': '600'
			}
		};
	}

	return { headersFor, preflight, isAllowed: (origin) => allowed.has(origin) };
}
