import { BRIDGE_GLOBAL, pageGlobal } from './bridge';

interface UserAgentData {
	platform?: string;
}

type NavigatorWithHints = Navigator & { userAgentData?: UserAgentData };

function currentNavigator(): NavigatorWithHints | undefined {
	return typeof navigator === 'undefined' || navigator === null
		? undefined
		: (navigator as NavigatorWithHints);
}

/** True when the page runs inside the desktop host: the bridge global is its one sign. */
export function isDesktopApp(): boolean {
	const scope = pageGlobal();
	return scope !== null && BRIDGE_GLOBAL in scope;
}

/**
 * Whether the host is Windows. Inside the desktop host the injected flag decides, whatever the
 * user agent claims; in a browser the user agent does.
 */
export function isWindowsPlatform(): boolean {
	const flag: unknown = pageGlobal()?.__TV_IS_WINDOWS__;
	if (typeof flag === 'boolean') return flag;
	const nav = currentNavigator();
	if (!nav) return false;
	const hinted = nav.userAgentData?.platform;
	if (hinted) return hinted === 'Windows';
	return (nav.userAgent ?? '').includes('Windows NT');
}

/** Same answer as `isWindowsPlatform`, for call sites that read better with the short name. */
export const isWindows = isWindowsPlatform;

export function isMacPlatform(): boolean {
	if (isWindowsPlatform()) return false;
	const nav = currentNavigator();
	if (!nav) return false;
	const platform = nav.platform || nav.userAgentData?.platform || '';
	if (platform) return platform.toLowerCase().includes('mac');
	return (nav.userAgent ?? '').includes('Mac OS X');
}
