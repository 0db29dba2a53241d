/**
 * The client's error hook and the preload-failure listener: stale-deploy failures start the
 * chunk recovery instead of reaching an error page; other errors answer the error page's
 * message, and only server-side kinds (status 500 and above, or none) are reported.
 */
import { isDynamicImportError, isNetworkFetchError } from './chunkError';
import { handleChunkError, isRecoveryInProgress } from './chunkRecovery';
import { captureException } from '$lib/core/errors/errorReporter';

export const LOADING_NEW_VERSION = 'Loading new version...';
export const UNEXPECTED_ERROR = 'An unexpected error occurred';

export interface ClientErrorInput {
	error: unknown;
	status?: number;
	message?: string;
	routeId?: string | null;
	pathname?: string;
}

function reload(): void {
	window.location.reload();
}

export function handleClientError(
	{ error, status, message, routeId, pathname }: ClientErrorInput,
	recover: typeof handleChunkError = handleChunkError
): { message: string } {
	if (isDynamicImportError(error)) {
		console.warn('[hooks.client] Dynamic import error detected, attempting auto-reload');
		recover({ source: 'handleError', asset: (error as Error).message }).catch((reason) => {
			console.error('[hooks.client] Failed to handle dynamic import error:', reason);
			reload();
		});
		return { message: LOADING_NEW_VERSION };
	}
	if (isNetworkFetchError(error)) return { message: message || UNEXPECTED_ERROR };
	if (isRecoveryInProgress()) return { message: LOADING_NEW_VERSION };
	if (status === undefined || status >= 500) {
		captureException(error, {
			tags: {
				route: routeId ?? 'unknown',
				status: status === undefined ? 'unknown' : String(status)
			},
			extra: { url: pathname, message }
		});
	}
	return { message: message || UNEXPECTED_ERROR };
}

/** The build tool's preloader reports a missing dependency of a lazily loaded module. */
export function installPreloadErrorListener(
	target: Window = window,
	recover: typeof handleChunkError = handleChunkError
): () => void {
	const listener = (event: Event) => {
		event.preventDefault();
		console.warn('[hooks.client] Asset preload error detected, attempting auto-reload');
		const payload = (event as Event & { payload?: { message?: unknown } }).payload;
		const asset = typeof payload?.message === 'string' ? payload.message : undefined;
		recover({ source: 'preloadError', asset }).catch((reason) => {
			console.error('[hooks.client] Failed to handle preload error:', reason);
			reload();
		});
	};
	target.addEventListener('vite:preloadError', listener);
	return () => target.removeEventListener('vite:preloadError', listener);
}
