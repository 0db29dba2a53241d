// Matches a method and path against patterns such as "/api/prompts/:id/versions/:versionId".
// Where two patterns match, the one with more literal segments wins, so "/api/prompts/recent"
// is never read as a note id. A last segment "*name" takes the rest of the path (one segment or
// more, joined by "/"), for routes that address a note by its folders and title.

export function createRouter() {
	const routes = [];

	function add(method, pattern, handler, options = {}) {
		const segments = pattern.split('/').filter(Boolean);
		const literals = segments.filter((segment) => !/^[:*]/.test(segment)).length;
		routes.push({ method, pattern, segments, literals, handler, options });
	}

	function match(method, pathname) {
		let parts;
		try {
			parts = pathname.split('/').filter(Boolean).map(decodeURIComponent);
		} catch {
			return null;
		}
		let best = null;
		let pathKnown = false;
		for (const route of routes) {
			const params = matchSegments(route.segments, parts);
			if (!params) continue;
			pathKnown = true;
			if (route.method !== method && !(method === 'HEAD' && route.method === 'GET')) continue;
			if (!best || route.literals > best.route.literals) best = { route, params };
		}
		if (best) return best;
		return pathKnown ? { methodNotAllowed: true } : null;
	}

	return { add, match, routes };
}

function matchSegments(segments, parts) {
	const rest = segments.at(-1)?.startsWith('*');
	if (rest ? parts.length < segments.length : segments.length !== parts.length) return null;
	const params = {};
	for (let i = 0; i < segments.length; i++) {
		const segment = segments[i];
		if (segment.startsWith('*')) {
			// The decoded segments, so "%2F" inside one still counts as a separator to refuse.
			params[segment.slice(1)] = parts.slice(i);
			break;
		}
		if (segment.startsWith(':')) {
			if (!parts[i]) return null;
			params[segment.slice(1)] = parts[i];
		} else if (segment !== parts[i]) {
			return null;
		}
	}
	return params;
}
