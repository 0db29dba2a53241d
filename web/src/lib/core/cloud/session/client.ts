/**
 * The one sign-in client of the page, made on first use: supabase-js with the project URL and
 * the publishable key, using the authorisation-code flow with a proof key in the desktop app
 * (the sign-in finishes in the system browser and comes back by deep link) and the implicit
 * flow on the web. Everything else is the library's default; it keeps its session in local
 * storage under "sb-<project>-auth-token" and refreshes it by itself.
 *
 * The library is loaded only when the client is first needed, so a page without a session pays
 * nothing for it at start.
 */
import type { SupabaseClient } from '@supabase/supabase-js';
import { isDesktopApp } from '$lib/platform/bridge/platform';
import { loadCloudConfig } from '../config';

export type SignInClient = SupabaseClient;

let made: Promise<SignInClient | null> | null = null;

export function signInClient(): Promise<SignInClient | null> {
	if (made) return made;
	const attempt = (async () => {
		const config = await loadCloudConfig();
		if (!config) return null;
		const { createClient } = await import('@supabase/supabase-js');
		return createClient(config.projectUrl, config.publishableKey, {
			auth: { flowType: isDesktopApp() ? 'pkce' : 'implicit' }
		});
	})();
	made = attempt;
	// No service yet (a test has not named its stand-in): the next use tries again.
	void attempt.then(
		(client) => {
			if (client === null && made === attempt) made = null;
		},
		() => {
			if (made === attempt) made = null;
		}
	);
	return attempt;
}

/** The client's current access token (refreshed by the library when it has expired). */
export async function clientAccessToken(): Promise<string | null> {
	const client = await signInClient();
	if (!client) return null;
	const { data } = await client.auth.getSession();
	return data.session?.access_token ?? null;
}
