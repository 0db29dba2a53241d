/**
 * "/auth/desktop": the browser's last stop after a sign-in the desktop app started. The page
 * passes the sign-in service's answer to the app unchanged, as the query of a tevra:// link.
 */
export const DESKTOP_CALLBACK = 'tevra://auth/callback';

export interface Handoff {
	link: string;
	success: boolean;
}

/** `search` is the page's query exactly as received, with its leading "?" (or empty). */
export function desktopHandoff(search: string): Handoff {
	const params = new URLSearchParams(search);
	return {
		link: `${DESKTOP_CALLBACK}${search}`,
		success: params.has('code') && !params.has('error')
	};
}
