/**
 * The welcome dialog's cloud step starts a sign-in that may finish in the system browser. The
 * note open now is where the app returns afterwards; as the one live return, it clears the others.
 */
import {
	rememberEditReturn,
	takeCloudReturn,
	takeEditReturn,
	takeSyncReturn
} from '$lib/core/cloud/session/returnMarkers';

export { takeEditReturn };

/** The file id of an "/edit/<id>" path, or null on any other page. */
export function editedFileId(pathname: string): string | null {
	const match = /^\/edit\/([^/]+)\/?$/.exec(pathname);
	if (!match) return null;
	try {
		return decodeURIComponent(match[1]!);
	} catch {
		return null;
	}
}

export function rememberSignInReturn(pathname: string): void {
	takeSyncReturn();
	takeCloudReturn();
	const fileId = editedFileId(pathname);
	if (fileId) rememberEditReturn(fileId);
	else takeEditReturn();
}
