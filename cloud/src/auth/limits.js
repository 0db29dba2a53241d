// Counts attempts per key (an e-mail or a network address) in a sliding window.
export function createLimiter({ max, windowMs, clock }) {
	const hits = new Map();

	function recent(key) {
		const since = clock() - windowMs;
		const list = (hits.get(key) ?? []).filter((time) => time > since);
		if (list.length === 0) hits.delete(key);
		else hits.set(key, list);
		return list;
	}

	return {
		/** Seconds until the key may try again, or 0 when it may now. */
		waitSeconds(key) {
			const list = recent(key);
			if (list.length < max) return 0;
			return Math.max(1, Math.ceil((list[0] + windowMs - clock()) / 1000));
		},
		hit(key) {
			hits.set(key, [...recent(key), clock()]);
		},
		clear(key) {
			hits.delete(key);
		},
		reset() {
			hits.clear();
		}
	};
}
