import { redirect } from '@sveltejs/kit';
import { isDesktopBuild } from '$lib/app/environment';
import { notesHomeRedirect } from '$lib/app/routePolicy';

export const prerender = false;

export function load(): never {
	redirect(307, notesHomeRedirect(isDesktopBuild));
}
