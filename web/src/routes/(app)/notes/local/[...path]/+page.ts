import { redirect } from '@sveltejs/kit';

// Local files live in the desktop editor; this old address only leads home.
export const prerender = false;

export function load(): never {
	redirect(307, '/');
}
