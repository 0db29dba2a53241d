// The test switches' state: delays, refused connections, scripted answers and the request log.
// Only a service started with --test-controls has them.

const LOG_LIMIT = 2000;

export function createSwitches({ clock }) {
	let refuseUntil = 0;
	let delays = [];
	let scripts = [];
	let requests = [];

	const matches = (rule, method, path) =>
		(!rule.method || rule.method.toUpperCase() === method) &&
		(!rule.path ||
			(rule.path.endsWith('*') ? path.startsWith(rule.path.slice(0, -1)) : rule.path === path));

	return {
		refuse(ms) {
			refuseUntil = ms ? clock() + ms : Infinity;
		},
		accept() {
			refuseUntil = 0;
		},
		refusing: () => clock() < refuseUntil,
		addDelay: (rule) => delays.push(rule),
		delayFor(method, path) {
			return delays
				.filter((rule) => matches(rule, method, path))
				.reduce((sum, rule) => sum + rule.ms, 0);
		},
		addScript: (rule) => scripts.push({ ...rule, used: 0 }),
		/** The scripted answer for a request, counting it against the script's "times". */
		scriptFor(method, path) {
			const rule = scripts.find((candidate) => matches(candidate, method, path));
			if (!rule) return null;
			rule.used += 1;
			if (rule.times && rule.used >= rule.times)
				scripts = scripts.filter((candidate) => candidate !== rule);
			return rule;
		},
		log(entry) {
			requests.push(entry);
			if (requests.length > LOG_LIMIT) requests = requests.slice(-LOG_LIMIT);
		},
		requests: () => requests,
		clearRequests() {
			requests = [];
		},
		reset() {
			refuseUntil = 0;
			delays = [];
			scripts = [];
			requests = [];
		}
	};
}

/** The answer a script describes: JSON or HTML, with Retry-After when asked. */
export function scriptedAnswer(rule) {
	const headers = { ...(rule.headers ?? {}) };
	if (rule.retryAfter !== undefined) headers['Retry-After'] = String(rule.retryAfter);
	if (rule.html !== undefined) return { status: rule.status ?? 200, html: rule.html, headers };
	if (rule.json !== undefined) return { status: rule.status ?? 200, json: rule.json, headers };
	return { status: rule.status ?? 200, headers };
}
