// Live events to the open streams of each user. Events are sent to the members of the space
// where the change happened, each stamped with the writer's client id so a page can tell its
// own changes from others'.
export function createBus({ clock }) {
	const streams = new Map();
	let sequence = 0;

	function subscribe(userId, stream) {
		if (!streams.has(userId)) streams.set(userId, new Set());
		streams.get(userId).add(stream);
		return () => {
			const set = streams.get(userId);
			set?.delete(stream);
			if (set?.size === 0) streams.delete(userId);
		};
	}

	function publish(userIds, type, payload, clientId = null) {
		const event = {
			type,
			...payload,
			client_id: clientId,
			timestamp: new Date(clock()).toISOString()
		};
		sequence += 1;
		for (const userId of new Set(userIds)) {
			for (const stream of streams.get(userId) ?? []) stream.send(type, event, sequence);
		}
		return event;
	}

	/** Text sent as an event's data as it stands (test controls only). */
	function publishRaw(userIds, type, text) {
		sequence += 1;
		for (const userId of new Set(userIds)) {
			for (const stream of streams.get(userId) ?? []) stream.sendRaw(type, text, sequence);
		}
		return { type, raw: text };
	}

	function closeAll() {
		for (const set of streams.values()) for (const stream of [...set]) stream.close();
	}

	return {
		subscribe,
		publish,
		publishRaw,
		closeAll,
		openCount: () => [...streams.values()].reduce((n, s) => n + s.size, 0)
	};
}
