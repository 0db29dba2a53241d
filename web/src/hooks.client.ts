import type { HandleClientError } from '@sveltejs/kit';
import { handleClientError, installPreloadErrorListener } from '$lib/app/clientErrors';

// A lazily loaded module whose dependency is missing (a page from an older build) reloads into
// the current build instead of failing.
if (typeof window !== 'undefined') installPreloadErrorListener(window);

export const handleError: HandleClientError = ({ error, event, status, message }) =>
	handleClientError({
		error,
		status,
		message,
		routeId: event.route.id,
		pathname: event.url.pathname
	});
