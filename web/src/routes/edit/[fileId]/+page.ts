import { redirect } from '@sveltejs/kit';
import { isDesktopBuild } from '$lib/app/environment';
import { desktopEditFileRedirect } from '$lib/app/routePolicy';

export const prerender = false;

export function load({ params }: { params: { fileId: string } }): void {
	const target = desktopEditFileRedirect(isDesktopBuild, params.fileId);
	if (target !== null) redirect(307, target);
}
