import { redirect } from '@sveltejs/kit';
import { isDesktopBuild } from '$lib/app/environment';
import { desktopHomeRedirect } from '$lib/app/routePolicy';

// The desktop app opens on its editor once; "/" later in the same page life is the home page.
let redirected = false;

export const prerender = false;

export function load(): void {
	const target = desktopHomeRedirect(isDesktopBuild, redirected);
	if (target === null) return;
	redirected = true;
	redirect(307, target);
}
