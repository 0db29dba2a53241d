// Starting a stand-in in a temporary data folder and talking to it as the page and the
// sign-in library do.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createClient } from '@supabase/supabase-js';
import { startService } from '../src/service.js';

const madeDirs = [];
process.on('exit', () => {
	for (const dir of madeDirs) fs.rmSync(dir, { recursive: true, force: true });
});

export function tempDataDir() {
	const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tevra-cloud-test-'));
	madeDirs.push(dir);
	return dir;
}

/** A stand-in on a free port; `clock` is an object whose `now` tests may move. */
export async function start({
	dataDir = tempDataDir(),
	confirmEmail = false,
	testControls = true,
	clock
} = {}) {
	const logged = [];
	const service = await startService(
		{
			host: '127.0.0.1',
			port: 0,
			dataDir,
			confirmEmail,
			testControls,
			webOrigins: ['http://localhost:5173']
		},
		{ log: (line) => logged.push(line), ...(clock ? { clock: () => clock.now } : {}) }
	);
	return { ...service, dataDir, logged, key: service.svc.publishableKey };
}

/** The real sign-in library, with its storage in memory (it keeps the PKCE verifier there). */
export function signInClient(service, { flowType = 'implicit' } = {}) {
	const memory = new Map();
	const storage = {
		getItem: (key) => memory.get(key) ?? null,
		setItem: (key, value) => memory.set(key, value),
		removeItem: (key) => memory.delete(key)
	};
	const client = createClient(service.url, service.key, {
		auth: {
			storage,
			autoRefreshToken: false,
			persistSession: true,
			detectSessionInUrl: false,
			flowType
		},
		// The library's realtime part is never used; Node 20 has no WebSocket for it to find.
		realtime: { transport: class NoSocket {} }
	});
	client.memory = memory;
	return client;
}

let counter = 0;
export const uniqueEmail = (label = 'user') => `${label}-${process.pid}-${++counter}@example.test`;

/** Signs a new user up (confirmation off) and answers {session, call}. */
export async function newUser(service, label) {
	const client = signInClient(service);
	const email = uniqueEmail(label);
	const { data, error } = await client.auth.signUp({
		email,
		password: 'correct horse',
		options: { data: { name: label } }
	});
	if (error) throw error;
	return { email, session: data.session, client, call: caller(service, data.session.access_token) };
}

/** A notes-API caller: answers {status, body, headers}. */
export function caller(service, token, defaults = {}) {
	return async (method, pathName, { body, headers = {}, raw, form } = {}) => {
		const response = await fetch(service.url + pathName, {
			method,
			headers: {
				...(token ? { Authorization: `Bearer ${token}` } : {}),
				...(form ? {} : { 'Content-Type': 'application/json' }),
				...defaults,
				...headers
			},
			body: form ?? raw ?? (body === undefined ? undefined : JSON.stringify(body))
		});
		const text = await response.text();
		let parsed = text;
		try {
			parsed = text ? JSON.parse(text) : null;
		} catch {
			// Not JSON; the text is the body.
		}
		return { status: response.status, body: parsed, headers: response.headers };
	};
}

/** Opens the event stream with a fresh ticket; `next(type)` waits for the next event of that type. */
export async function openStream(service, token) {
	const call = caller(service, token);
	const { body } = await call('POST', '/api/sync/ticket');
	const controller = new AbortController();
	const response = await fetch(
		`${service.url}/api/sync/stream?ticket=${encodeURIComponent(body.ticket)}`,
		{
			signal: controller.signal
		}
	);
	const events = [];
	const waiters = [];
	(async () => {
		const decoder = new TextDecoder();
		let buffer = '';
		try {
			for await (const chunk of response.body) {
				buffer += decoder.decode(chunk, { stream: true });
				let end;
				while ((end = buffer.indexOf('\n\n')) >= 0) {
					const block = buffer.slice(0, end);
					buffer = buffer.slice(end + 2);
					const type = /^event: (.*)$/m.exec(block)?.[1];
					const data = /^data: (.*)$/m.exec(block)?.[1];
					if (type && data) {
						let parsed;
						try {
							parsed = JSON.parse(data);
						} catch {
							parsed = { unparsable: data };
						}
						events.push({ type, data: parsed });
						for (const waiter of [...waiters]) waiter();
					}
				}
			}
		} catch {
			// Closed by the test.
		}
		for (const waiter of [...waiters]) waiter();
	})();
	const taken = new Set();
	const next = (type, timeoutMs = 2000) =>
		new Promise((resolve, reject) => {
			const check = () => {
				const found = events.find((event) => event.type === type && !taken.has(event));
				if (!found) return false;
				taken.add(found);
				waiters.splice(waiters.indexOf(check), 1);
				clearTimeout(timer);
				resolve(found.data);
				return true;
			};
			const timer = setTimeout(() => {
				waiters.splice(waiters.indexOf(check), 1);
				reject(
					new Error(
						`no "${type}" event within ${timeoutMs} ms; got ${events.map((e) => e.type).join(', ')}`
					)
				);
			}, timeoutMs);
			waiters.push(check);
			check();
		});
	return { status: response.status, events, next, close: () => controller.abort() };
}
