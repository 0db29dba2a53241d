/**
 * Build-time facts. `isDesktopBuild` decides only the route options and the desktop route
 * policy; every other desktop-only branch asks `isDesktopApp` at run time.
 */
const env = import.meta.env as Record<string, string | undefined>;

export const isDesktopBuild: boolean =
	env.VITE_DESKTOP_SHELL === '1' || env.TAURI_ENV_PLATFORM !== undefined;
