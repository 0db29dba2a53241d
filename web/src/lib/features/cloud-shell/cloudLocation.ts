/**
 * The page's one return navigation into the cloud workspace (see core/cloud/shell/cloudLocation)
 * over SvelteKit's router, and the way to the cloud entry page.
 */
import { isDesktopApp } from '$lib/platform/bridge';
import { createReturnNavigation } from '$lib/core/cloud/shell/cloudLocation';
import { openCloudPath, type CloudPath } from './cloudRoutes';

export {
	clearCloudLocation,
	readCloudLocation,
	rememberCloudLocation
} from '$lib/core/cloud/shell/cloudLocation';

const returnNavigation = createReturnNavigation({
	desktop: isDesktopApp,
	// A remembered location is a path of this page: readCloudLocation checks it.
	navigate: (target) => openCloudPath(target as CloudPath),
	currentPath: () => globalThis.location?.pathname ?? '/',
	// "/" is the start page in this build; the workspace begins at its notes.
	home: '/notes'
});

export const gotoCloudWorkspace = returnNavigation.gotoCloudWorkspace;
export const takeReturnNavigationFlag = returnNavigation.takeReturnNavigationFlag;

export async function gotoCloudEntry(): Promise<void> {
	try {
		await openCloudPath('/cloud');
	} catch {
		// a refused navigation leaves the user where they are
	}
}
