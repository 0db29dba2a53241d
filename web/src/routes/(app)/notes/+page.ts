import { redirect } from '@sveltejs/kit';
import { isDesktopBuild } from '$lib/app/environment';
import { notesHomeRedirect } from '$lib/app/routePolicy';
import { hasStoredSession } from '$lib/core/cloud/publicPages';

export const prerender = false;

/**
 * "/notes" is the home the app falls back to (the crash-loop breaker sends the user there):
 * signed in, the cloud workspace; with no session kept, the home that works without one.
 */
export function load(): void {
	if (hasStoredSession()) return;
	redirect(307, notesHomeRedirect(isDesktopBuild));
}
