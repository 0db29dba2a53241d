// The page's side of the native bridge, installed by the host at document start in the top frame
// of every page, before any script of the page: the global through which the page invokes
// commands, hears events and receives channel messages. The host embeds this file at build time.
(() => {
	if (Object.prototype.hasOwnProperty.call(window, '__TEVRA_IPC__')) return;
	const endpoint = 'ipc://localhost/';
	/** @type {Map<number, (data: unknown) => unknown>} */
	const callbacks = new Map();
	/** @type {Map<string, Map<number, (event: unknown) => void>>} */
	const listeners = new Map();
	let nextId = 1;
	// Invocations sent and not yet answered: a growing count tells of a stalled host.
	let pendingInvokes = 0;

	// An answer whose one large text member travels after its JSON as plain UTF-8 (the host's
	// note reads): the content type gives the JSON's length and the member's name.
	const textMemberType = /^application\/x-tevra-json-text; json=(\d+); member=(.+)$/;

	/**
	 * A body read as it arrives: its first `headLength` bytes as one JSON text, the rest decoded
	 * chunk by chunk, so that decoding a large answer overlaps its transport instead of following
	 * it. A byte order mark at the start of the rest is kept when `keepBOM` (a note's text keeps
	 * it, as its JSON string would); otherwise the body reads as `response.text()` reads it.
	 * @param {Response} response
	 * @param {number} headLength
	 * @param {boolean} keepBOM
	 */
	async function readBody(response, headLength, keepBOM) {
		const head = new Uint8Array(headLength);
		let headFilled = 0;
		const decoder = new TextDecoder('utf-8', { ignoreBOM: keepBOM });
		/** @type {string[]} */
		const parts = [];
		const reader = response.body ? response.body.getReader() : null;
		while (reader) {
			const { done, value } = await reader.read();
			if (done) break;
			let chunk = value;
			if (headFilled < headLength) {
				const taken = Math.min(headLength - headFilled, chunk.byteLength);
				head.set(chunk.subarray(0, taken), headFilled);
				headFilled += taken;
				chunk = chunk.subarray(taken);
			}
			if (chunk.byteLength) parts.push(decoder.decode(chunk, { stream: true }));
		}
		parts.push(decoder.decode());
		return { head: new TextDecoder().decode(head.subarray(0, headFilled)), rest: parts.join('') };
	}

	/**
	 * @param {RegExpExecArray} layout
	 * @param {Response} response
	 */
	async function readTextMember(layout, response) {
		const { head, rest } = await readBody(response, Number(layout[1]), true);
		const value = JSON.parse(head);
		const member = /** @type {string} */ (layout[2]);
		value[member] = rest;
		return value;
	}

	/** @param {unknown} value */
	const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);

	/**
	 * @param {string} cmd
	 * @param {unknown} [args]
	 * @param {{ headers?: Record<string, string> }} [options]
	 */
	async function invoke(cmd, args = {}, options = {}) {
		const raw = isBytes(args);
		const headers = Object.assign(
			{ 'Content-Type': raw ? 'application/octet-stream' : 'application/json' },
			options && options.headers ? options.headers : {}
		);
		pendingInvokes += 1;
		try {
			const response = await fetch(endpoint + encodeURIComponent(cmd), {
				method: 'POST',
				body: raw ? /** @type {BodyInit} */ (args) : JSON.stringify(args ?? {}),
				headers
			});
			const type = response.headers.get('Content-Type') || '';
			const layout = textMemberType.exec(type);
			const value = layout
				? await readTextMember(layout, response)
				: type.startsWith('application/json')
					? JSON.parse((await readBody(response, 0, false)).rest)
					: await response.arrayBuffer();
			if (!response.ok) throw value;
			return value;
		} finally {
			pendingInvokes -= 1;
		}
	}

	/**
	 * @param {(data: unknown) => unknown} callback
	 * @param {boolean} [once]
	 */
	function transformCallback(callback, once = false) {
		const id = nextId++;
		callbacks.set(id, (data) => {
			if (once) callbacks.delete(id);
			return callback && callback(data);
		});
		return id;
	}

	/** @param {number} id */
	function unregisterCallback(id) {
		callbacks.delete(id);
	}

	/**
	 * @param {number} id
	 * @param {unknown} data
	 */
	function runCallback(id, data) {
		const callback = callbacks.get(id);
		if (callback) callback(data);
	}

	// The host keeps a window open on a close request only while the page listens for it.
	const hostTracked = new Set(['tv://close-requested']);

	/**
	 * @param {string} event
	 * @param {(event: unknown) => void} handler
	 */
	function listen(event, handler) {
		const id = nextId++;
		if (!listeners.has(event)) listeners.set(event, new Map());
		listeners.get(event)?.set(id, handler);
		if (hostTracked.has(event)) {
			invoke('plugin:event|listen', { event, handler: id }).catch((error) => {
				console.error('[ipc] cannot register the listener of ' + event, error);
			});
		}
		return id;
	}

	/**
	 * @param {string} event
	 * @param {number} id
	 */
	function unlisten(event, id) {
		const forEvent = listeners.get(event);
		if (!forEvent || !forEvent.delete(id)) return;
		if (hostTracked.has(event)) {
			invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
		}
	}

	/**
	 * @param {string} event
	 * @param {unknown} payload
	 */
	function emitLocal(event, payload) {
		const forEvent = listeners.get(event);
		if (!forEvent) return;
		for (const [id, handler] of [...forEvent]) {
			try {
				handler({ event, id, payload });
			} catch (error) {
				console.error('[ipc] listener of ' + event + ' failed', error);
			}
		}
	}

	/**
	 * @param {string} path
	 * @param {string} [protocol]
	 */
	function convertFileSrc(path, protocol = 'asset') {
		return protocol + '://localhost/' + encodeURIComponent(path);
	}

	Object.defineProperty(window, '__TEVRA_IPC__', {
		value: Object.freeze({
			invoke,
			transformCallback,
			unregisterCallback,
			runCallback,
			listen,
			unlisten,
			event: emitLocal,
			convertFileSrc,
			pendingCount: () => pendingInvokes
		}),
		writable: false,
		configurable: false,
		enumerable: false
	});
})();
