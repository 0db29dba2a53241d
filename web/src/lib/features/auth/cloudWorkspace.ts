/**
 * The way back into the cloud pages after a desktop sign-in: the cloud location the app bar
 * remembered ("desktop-cloud-return"), else home.
 */
import { goto } from '$app/navigation';
import { readStorage } from '$lib/core/stores/storage';

export const DESKTOP_CLOUD_RETURN_KEY = 'desktop-cloud-return';

/** A remembered location is a path of this page, never an address elsewhere. */
export function cloudReturnPath(stored: string | null): string {
	return stored && stored.startsWith('/') && !stored.startsWith('//') ? stored : '/';
}

export async function gotoCloudWorkspace(): Promise<boolean> {
	try {
		// eslint-disable-next-line svelte/no-navigation-without-resolve -- a path of this page, checked above
		await goto(cloudReturnPath(readStorage(DESKTOP_CLOUD_RETURN_KEY)));
		return true;
	} catch (error) {
		console.warn('[cloud] Could not return to the cloud pages:', error);
		return false;
	}
}
