/**
 * Every call to the notes API goes through `apiClient`: it adds the user's token and this tab's
 * id, limits the wait, turns every outcome into an `ApiResult` (it never throws), and hands a
 * change that cannot reach the server to the offline queue.
 *
 * A change whose time ran out may still have reached the server. A creating POST therefore
 * carries an Idempotency-Key made at its first send and kept in the queue: the service answers a
 * repeated key with its first answer, so a replay never makes a second note.
 */
import { captureException, type ReportContext } from '$lib/core/errors/errorReporter';
import { currentCloudConfig, loadCloudConfig } from '../config';
import { currentAccessToken } from '../session/current';
import { getClientId, newUuid } from '../session/clientId';
import { tokenSubject } from '../session/token';
import { publicMultipart, type CloudAnswer } from './multipart';

export interface ApiError {
	error: string;
	message: string;
	error_type?: string;
	max_terms?: number;
	/** A bulk import that failed part-way still made these folders. */
	folders_created?: number;
}

export interface ApiResult<T = unknown> {
	data: T | null;
	error: ApiError | null;
	headers: Headers;
	/** 0 when no answer was read. */
	status: number;
	/** Only on failures: the body was JSON with a non-empty error text. */
	isApiError?: boolean;
	/** The change went to the offline queue, or could not be sent and was not queued. */
	queued?: boolean;
}

export interface QueueOptions {
	/** A change that cannot be sent is then not queued; the caller must treat it as not sent. */
	skipOfflineQueue?: boolean;
}

export interface OfflineQueueSink {
	enqueue(
		url: string,
		method: string,
		headers: Record<string, string>,
		body: string | undefined,
		subject: string | null
	): Promise<void>;
}

export const MUTATION_TIMEOUT_MS = 30_000;
export const READ_TIMEOUT_MS = 10_000;
export const UNREADABLE_ANSWER =
	'The server replied, but its response could not be read. Check the result before retrying.';

const MUTATIONS = new Set(['POST', 'PATCH', 'PUT', 'DELETE']);
const UUID = /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/gi;

/** The error reporter's name for an endpoint: no query, ids folded. */
export function endpointTag(path: string): string {
	return path.split('?')[0]!.replace(UUID, '{id}');
}

function isNetworkFailure(error: unknown, timedOut: boolean, online: boolean): boolean {
	if (timedOut || !online || error instanceof TypeError) return true;
	const message = error instanceof Error ? error.message : String(error);
	return message.includes('Failed to fetch') || message.includes('NetworkError');
}

function errorMessage(error: unknown): string {
	return error instanceof Error ? error.message : typeof error === 'string' ? error : '';
}

async function readBody(response: Response): Promise<{ body: unknown; json: boolean }> {
	const json = (response.headers.get('Content-Type') ?? '').includes('application/json');
	return { body: json ? await response.json() : await response.text(), json };
}

function failure(status: number, body: unknown, json: boolean): ApiError & { api: boolean } {
	const record =
		json && body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : {};
	const code = typeof record.error === 'string' ? record.error : '';
	const message = typeof record.message === 'string' && record.message ? record.message : '';
	const error: ApiError & { api: boolean } = {
		error: code || 'request_failed',
		message: message || code || `Request failed with status ${status}`,
		api: code !== ''
	};
	if (typeof record.error_type === 'string') error.error_type = record.error_type;
	if (typeof record.max_terms === 'number') error.max_terms = record.max_terms;
	if (typeof record.folders_created === 'number') error.folders_created = record.folders_created;
	return error;
}

export interface ApiClientDeps {
	baseUrl(): string | null;
	/**
	 * The service's address worked out when it is not known yet: a public page opened first
	 * (an invitation link) calls before anything else has asked for it.
	 */
	resolveBaseUrl?(): Promise<string | null>;
	token(): string | null;
	clientId(): string;
	fetch: typeof fetch;
	online(): boolean;
	queue(): Promise<OfflineQueueSink>;
	report(error: unknown, context: ReportContext): void;
	newKey(): string;
}

export interface RequestInitWithHeaders extends Omit<RequestInit, 'headers'> {
	headers?: Record<string, string>;
}

export function createApiClient(deps: ApiClientDeps) {
	function plainHeaders(headers: Headers): Record<string, string> {
		const out: Record<string, string> = {};
		headers.forEach((value, name) => (out[name] = value));
		return out;
	}

	async function queueChange(
		url: string,
		method: string,
		headers: Headers,
		body: RequestInit['body'],
		token: string,
		path: string
	): Promise<boolean> {
		let text: string | undefined;
		if (typeof body === 'string') text = body;
		else if (body !== undefined && body !== null)
			console.warn('[API] Cannot queue non-string body for offline sync:', method, path);
		// The queue keeps whose change it is, never the bearer token itself.
		const kept = plainHeaders(headers);
		for (const name of Object.keys(kept))
			if (name.toLowerCase() === 'authorization') delete kept[name];
		try {
			const queue = await deps.queue();
			await queue.enqueue(url, method, kept, text, tokenSubject(token));
			return true;
		} catch (queueError) {
			console.error('[API] Could not queue the change for offline sync:', queueError);
			deps.report(queueError, {
				tags: { api_endpoint: endpointTag(path), error_type: 'queue_failed' },
				extra: { method, queueError: errorMessage(queueError) || String(queueError) }
			});
			return false;
		}
	}

	async function request<T = unknown>(
		path: string,
		init: RequestInitWithHeaders = {},
		queueOptions: QueueOptions = {}
	): Promise<ApiResult<T>> {
		const token = deps.token();
		if (!token) {
			return {
				data: null,
				error: { error: 'unauthorized', message: 'No authentication token available' },
				headers: new Headers(),
				status: 401
			};
		}
		const base = deps.baseUrl() ?? '';
		const url = `${base}${path}`;
		const method = (init.method ?? 'GET').toUpperCase();
		const mutation = MUTATIONS.has(method);
		const headers = new Headers({
			Authorization: `Bearer ${token}`,
			'Content-Type': 'application/json'
		});
		if (mutation) {
			const clientId = deps.clientId();
			if (clientId) headers.set('X-Client-ID', clientId);
		}
		if (method === 'POST') headers.set('Idempotency-Key', deps.newKey());
		for (const [name, value] of Object.entries(init.headers ?? {})) headers.set(name, value);

		const limit = mutation ? MUTATION_TIMEOUT_MS : READ_TIMEOUT_MS;
		const controller = new AbortController();
		let timedOut = false;
		const timer = setTimeout(() => {
			timedOut = true;
			console.debug(`[API] ${method} ${endpointTag(path)} timed out after ${limit} ms`);
			controller.abort();
		}, limit);
		const callerSignal = init.signal ?? null;
		const onCallerAbort = () => controller.abort();
		if (callerSignal?.aborted) controller.abort();
		else callerSignal?.addEventListener('abort', onCallerAbort);

		let received: Response | null = null;
		try {
			const response = await deps.fetch(url, {
				...init,
				method,
				headers,
				signal: controller.signal
			});
			received = response;
			if (response.status === 204)
				return { data: null, error: null, headers: response.headers, status: 204 };
			const { body, json } = await readBody(response);
			if (!response.ok) {
				const { api, ...error } = failure(response.status, body, json);
				return {
					data: null,
					error,
					headers: response.headers,
					status: response.status,
					isApiError: json && api
				};
			}
			return { data: body as T, error: null, headers: response.headers, status: response.status };
		} catch (error) {
			const callerAbort = callerSignal?.aborted === true && !timedOut;
			const network = !callerAbort && isNetworkFailure(error, timedOut, deps.online());
			if (mutation && network && received === null) {
				if (
					queueOptions.skipOfflineQueue ||
					(await queueChange(url, method, headers, init.body, token, path))
				) {
					return { data: null, error: null, headers: new Headers(), status: 202, queued: true };
				}
			}
			const message =
				mutation && received?.ok
					? UNREADABLE_ANSWER
					: errorMessage(error) || 'Network request failed';
			if (network || callerAbort) {
				console.debug(`[API] ${method} ${endpointTag(path)} failed:`, error);
			} else {
				console.error('API request failed:', error);
				deps.report(error, {
					tags: { api_endpoint: endpointTag(path), error_type: 'request_error' },
					extra: { method, isNetworkError: network }
				});
			}
			return {
				data: null,
				error: { error: callerAbort ? 'request_aborted' : 'network_error', message },
				headers: received?.headers ?? new Headers(),
				status: received && !received.ok ? received.status : 0
			};
		} finally {
			clearTimeout(timer);
			callerSignal?.removeEventListener('abort', onCallerAbort);
		}
	}

	const withBody = (body: unknown) => (body === undefined ? {} : { body: JSON.stringify(body) });

	async function publicGet<T = unknown>(
		path: string,
		init: RequestInitWithHeaders = {}
	): Promise<ApiResult<T>> {
		const controller = new AbortController();
		const timer = setTimeout(() => controller.abort(), READ_TIMEOUT_MS);
		try {
			// Without the service's address the path would be asked of the page's own origin,
			// whose fallback page answers every path with 200.
			const base = deps.baseUrl() ?? (await deps.resolveBaseUrl?.()) ?? null;
			if (base === null)
				return {
					data: null,
					error: { error: 'network_error', message: 'The cloud service could not be reached' },
					headers: new Headers(),
					status: 0
				};
			const response = await deps.fetch(`${base}${path}`, {
				...init,
				headers: { 'Content-Type': 'application/json', ...init.headers },
				signal: controller.signal
			});
			if (response.status === 204)
				return { data: null, error: null, headers: response.headers, status: 204 };
			const { body, json } = await readBody(response);
			if (!response.ok) {
				const record =
					json && body && typeof body === 'object' ? (body as Record<string, unknown>) : {};
				return {
					data: null,
					error: {
						error:
							typeof record.error === 'string' && record.error ? record.error : 'request_failed',
						message:
							typeof record.message === 'string' && record.message
								? record.message
								: `Request failed with status ${response.status}`
					},
					headers: response.headers,
					status: response.status
				};
			}
			if (!json)
				return {
					data: null,
					error: { error: 'request_failed', message: UNREADABLE_ANSWER },
					headers: response.headers,
					status: response.status
				};
			return { data: body as T, error: null, headers: response.headers, status: response.status };
		} catch (error) {
			return {
				data: null,
				error: { error: 'network_error', message: errorMessage(error) || 'Network request failed' },
				headers: new Headers(),
				status: 0
			};
		} finally {
			clearTimeout(timer);
		}
	}

	return {
		request,
		get: <T = unknown>(path: string, init: RequestInitWithHeaders = {}) =>
			request<T>(path, { ...init, method: 'GET' }),
		post: <T = unknown>(
			path: string,
			body?: unknown,
			init: RequestInitWithHeaders = {},
			queueOptions?: QueueOptions
		) => request<T>(path, { ...init, method: 'POST', ...withBody(body) }, queueOptions),
		patch: <T = unknown>(path: string, body?: unknown, init: RequestInitWithHeaders = {}) =>
			request<T>(path, { ...init, method: 'PATCH', ...withBody(body) }),
		delete: <T = unknown>(
			path: string,
			init: RequestInitWithHeaders = {},
			queueOptions?: QueueOptions
		) => request<T>(path, { ...init, method: 'DELETE' }, queueOptions),
		patchWithETag: <T = unknown>(
			path: string,
			etag: string,
			body: unknown,
			init: RequestInitWithHeaders = {},
			queueOptions?: QueueOptions
		) =>
			request<T>(
				path,
				{
					...init,
					method: 'PATCH',
					headers: { ...init.headers, 'If-Match': etag },
					body: JSON.stringify(body)
				},
				queueOptions
			),
		publicGet,
		/** A form posted with the user's token when there is one (the feedback form). */
		publicMultipart: <T = Record<string, unknown>>(
			path: string,
			form: FormData
		): Promise<CloudAnswer<T>> =>
			publicMultipart<T>(path, form, {
				baseUrl: deps.baseUrl(),
				fetch: deps.fetch,
				accessToken: deps.token
			})
	};
}

export type ApiClient = ReturnType<typeof createApiClient>;

export const apiClient: ApiClient = createApiClient({
	baseUrl: () => currentCloudConfig()?.apiBaseUrl ?? null,
	resolveBaseUrl: async () => (await loadCloudConfig())?.apiBaseUrl ?? null,
	token: currentAccessToken,
	clientId: getClientId,
	fetch: (input, init) => fetch(input, init),
	online: () => typeof navigator === 'undefined' || navigator.onLine !== false,
	queue: () => import('../offline/offlineQueue').then((module) => module.offlineQueue),
	report: (error, context) => captureException(error, context),
	newKey: newUuid
});
