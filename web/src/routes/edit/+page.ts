import { redirect } from '@sveltejs/kit';
import { isDesktopBuild } from '$lib/app/environment';
import { desktopEditRedirect } from '$lib/app/routePolicy';

export const prerender = false;

export function load(): void {
	const target = desktopEditRedirect(isDesktopBuild);
	if (target !== null) redirect(307, target);
}
