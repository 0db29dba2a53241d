import { toastStore } from '$lib/core/stores/toastStore';
import { captureException } from './errorReporter';

/**
 * The report of a start-up step that failed: the console, the error reporter and, when the
 * user should know, an error toast.
 */
export function reportInitFailure(tag: string, error: unknown, message?: string): void {
	console.error(`[${tag}] failed:`, error);
	captureException(error, { tags: { init: tag } });
	if (message) toastStore.error(message);
}
