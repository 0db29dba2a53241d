/**
 * A form posted to the cloud service without the notes API's conventions (the feedback form):
 * the user's token when there is one, a long time limit for attached images, and the service's
 * refusals turned into messages a form can show.
 */
export const MULTIPART_TIMEOUT_MS = 140_000;

export interface CloudError {
	message: string;
	error_type?: string;
}

export interface CloudAnswer<T> {
	data: T | null;
	error: CloudError | null;
}

export interface MultipartDeps {
	/** The service's base address; null when nothing may be sent from here. */
	baseUrl: string | null;
	fetch: typeof fetch;
	/** The signed-in user's token, when there is one. */
	accessToken: () => string | null;
	timeoutMs?: number;
}

const NO_CONNECTION = 'Feedback could not be sent. Check your connection and try again.';

function refusal(status: number, body: Partial<CloudError> | null): CloudError {
	const [message, errorType] =
		status === 429
			? ['Too many requests. Please wait a minute and try again.', 'request_failed']
			: status === 413
				? ['Images must total at most 10 MB.', 'feedback_limit']
				: ['Feedback could not be sent. Please try again later.', 'request_failed'];
	return {
		message: typeof body?.message === 'string' && body.message ? body.message : message,
		error_type:
			typeof body?.error_type === 'string' && body.error_type ? body.error_type : errorType
	};
}

async function jsonOrNull(response: Response): Promise<Record<string, unknown> | null> {
	try {
		const value: unknown = await response.json();
		return value && typeof value === 'object' ? (value as Record<string, unknown>) : null;
	} catch {
		return null;
	}
}

/** Posts a form to the cloud service; a refusal or a lost connection comes back as `error`. */
export async function publicMultipart<T = Record<string, unknown>>(
	path: string,
	form: FormData,
	deps: MultipartDeps
): Promise<CloudAnswer<T>> {
	if (deps.baseUrl === null) return { data: null, error: { message: NO_CONNECTION } };
	const controller = new AbortController();
	const timer = setTimeout(() => controller.abort(), deps.timeoutMs ?? MULTIPART_TIMEOUT_MS);
	try {
		const token = deps.accessToken();
		const response = await deps.fetch(`${deps.baseUrl}${path}`, {
			method: 'POST',
			body: form,
			headers: token ? { Authorization: `Bearer ${token}` } : undefined,
			signal: controller.signal
		});
		const body = await jsonOrNull(response);
		if (!response.ok) return { data: null, error: refusal(response.status, body) };
		return { data: body as T | null, error: null };
	} catch {
		return { data: null, error: { message: NO_CONNECTION } };
	} finally {
		clearTimeout(timer);
	}
}
