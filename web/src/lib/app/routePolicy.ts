/**
 * Where the loads of "/", "/edit" and "/edit/[fileId]" send the user: a path to redirect to
 * (307), or null to render the page. The desktop app opens on its editor, once per page life.
 */

export const EDIT_HOME = '/edit';

/** "/edit" the first time in the desktop build; afterwards "/" renders the home page. */
export function desktopHomeRedirect(
	desktopBuild: boolean,
	alreadyRedirected: boolean
): string | null {
	return desktopBuild && !alreadyRedirected ? EDIT_HOME : null;
}

/** The local editor needs the desktop app; a web visitor goes home. */
export function desktopEditRedirect(desktopBuild: boolean): string | null {
	return desktopBuild ? null : '/';
}

export function desktopEditFileRedirect(desktopBuild: boolean, fileId: string): string | null {
	void fileId;
	return desktopBuild ? null : '/';
}

/**
 * Where "/notes", the home the app falls back to, leads a user with no cloud session kept: the
 * home that works without one, the local editor in the desktop app, the start page on the web.
 */
export function notesHomeRedirect(desktopBuild: boolean): string {
	return desktopBuild ? EDIT_HOME : '/';
}
