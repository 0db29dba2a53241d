/**
 * The one request the feedback form makes: a multipart POST to the cloud service's feedback
 * path, and the service's refusals turned into messages the form can show.
 */
import { cloudBaseUrl } from '$lib/core/cloud/config';
import { currentAccessToken } from '$lib/core/cloud/session/current';
import {
	publicMultipart,
	type CloudError,
	type MultipartDeps
} from '$lib/core/cloud/api/multipart';

export type { CloudAnswer, CloudError, MultipartDeps } from '$lib/core/cloud/api/multipart';
export { publicMultipart } from '$lib/core/cloud/api/multipart';

export const FEEDBACK_PATH = '/api/feedback';

const NOT_ACCEPTED = 'Feedback could not be sent. Please try again.';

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

/** What the running page sends with: the configured service and the signed-in user's token. */
export function pageMultipartDeps(): MultipartDeps {
	return {
		baseUrl: cloudBaseUrl(),
		fetch: (input, init) => fetch(input, init),
		accessToken: currentAccessToken
	};
}
