/** The cloud workspace's addresses, and the one way its components navigate to them. */
import { goto } from '$app/navigation';

const id = encodeURIComponent;

export const notePath = (noteId: string): CloudPath => `/notes/${id(noteId)}`;
export const folderPath = (folderId: string): CloudPath => `/folders/${id(folderId)}`;
export const orgPath = (orgId: string): CloudPath => `/org/${id(orgId)}`;

export type CloudPath =
	| '/'
	| '/cloud'
	| '/sync'
	| '/orgs'
	| '/settings'
	| '/mcp'
	| '/personal'
	| `/notes/${string}`
	| `/folders/${string}`
	| `/org/${string}`;

export function openCloudPath(
	path: CloudPath,
	options: { replaceState?: boolean; keepFocus?: boolean; noScroll?: boolean } = {}
): Promise<void> {
	// eslint-disable-next-line svelte/no-navigation-without-resolve -- paths of this page, built above
	return goto(path, options);
}
