/**
 * The page's one return navigation into the cloud workspace (see core/cloud/shell/cloudLocation)
 * over SvelteKit's router, and the way to the cloud entry page.
 */
import { goto } from '$app/navigation';
import { isDesktopApp } from '$lib/platform/bridge';
import { createReturnNavigation } from '$lib/core/cloud/shell/cloudLocation';

export {
	clearCloudLocation,
	readCloudLocation,
	rememberCloudLocation
} from '$lib/core/cloud/shell/cloudLocation';

const returnNavigation = createReturnNavigation({
	desktop: isDesktopApp,
	// eslint-disable-next-line svelte/no-navigation-without-resolve -- a path of this page, checked by readCloudLocation
	navigate: (target) => goto(target),
	currentPath: () => globalThis.location?.pathname ?? '/'
});

export const gotoCloudWorkspace = returnNavigation.gotoCloudWorkspace;
export const takeReturnNavigationFlag = returnNavigation.takeReturnNavigationFlag;

export async function gotoCloudEntry(): Promise<void> {
	try {
		await goto('/cloud');
	} catch {
		// a refused navigation leaves the user where they are
	}
}
