/**
 * The one request the feedback form makes: a multipart POST to the cloud service's feedback
 * path, and the service's refusals turned into messages the form can show.
 */
import { cloudBaseUrl } from '$lib/core/cloud/cloudBase';

export const FEEDBACK_PATH = '/api/feedback';
export const FEEDBACK_TIMEOUT_MS = 140_000;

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
const NOT_ACCEPTED = 'Feedback could not be sent. Please try again.';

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
	const timer = setTimeout(() => controller.abort(), deps.timeoutMs ?? FEEDBACK_TIMEOUT_MS);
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

export interface FeedbackReport {
	email: string;
	message: string;
	version: string;
	platform: string;
	images: ReadonlyArray<File>;
}

/** The fields in the order the service reads them; one "images" part per image. */
export function feedbackFormData(report: FeedbackReport): FormData {
	const form = new FormData();
	form.append('email', report.email.trim());
	form.append('message', report.message);
	form.append('version', report.version);
	form.append('platform', report.platform);
	for (const image of report.images) form.append('images', image, image.name);
	return form;
}

/** Sends a report; answers null once the service took it, else what went wrong. */
export async function sendFeedback(
	report: FeedbackReport,
	deps: MultipartDeps
): Promise<CloudError | null> {
	const answer = await publicMultipart<{ success?: unknown }>(
		FEEDBACK_PATH,
		feedbackFormData(report),
		deps
	);
	if (answer.error) return answer.error;
	return answer.data?.success === true ? null : { message: NOT_ACCEPTED };
}

/** What the running page sends with: the configured service, signed out until sign-in exists. */
export function pageMultipartDeps(): MultipartDeps {
	return {
		baseUrl: cloudBaseUrl(),
		fetch: (input, init) => fetch(input, init),
		accessToken: () => null
	};
}
