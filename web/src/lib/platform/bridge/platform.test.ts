import { afterEach, describe, expect, it, vi } from 'vitest';
import { isDesktopApp, isMacPlatform, isWindows, isWindowsPlatform } from './platform';

const WINDOWS_UA = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/130.0';
const MAC_UA = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15';
const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';

interface Host {
	flag?: unknown;
	navigator?: { userAgent?: string; platform?: string; userAgentData?: { platform?: string } };
}

function host({ flag, navigator }: Host) {
	if (flag !== undefined) vi.stubGlobal('__TV_IS_WINDOWS__', flag);
	vi.stubGlobal('navigator', navigator);
}

afterEach(() => {
	vi.unstubAllGlobals();
});

describe('isWindowsPlatform', () => {
	it.each<[string, Host, boolean]>([
		['browser on Windows NT 10.0 without hints', { navigator: { userAgent: WINDOWS_UA } }, true],
		[
			'hints name macOS although the text says Windows',
			{ navigator: { userAgent: WINDOWS_UA, userAgentData: { platform: 'macOS' } } },
			false
		],
		[
			'hints name Windows',
			{ navigator: { userAgent: LINUX_UA, userAgentData: { platform: 'Windows' } } },
			true
		],
		[
			'empty hint falls back to the text',
			{ navigator: { userAgent: WINDOWS_UA, userAgentData: { platform: '' } } },
			true
		],
		['browser on Linux', { navigator: { userAgent: LINUX_UA } }, false],
		[
			'desktop flag true beats a Mac user agent',
			{ flag: true, navigator: { userAgent: MAC_UA } },
			true
		],
		[
			'desktop flag false beats a Windows user agent',
			{ flag: false, navigator: { userAgent: WINDOWS_UA } },
			false
		],
		['a non-boolean flag is ignored', { flag: 'true', navigator: { userAgent: LINUX_UA } }, false],
		['no navigator', { navigator: undefined }, false]
	])('%s', (_name, setup, expected) => {
		host(setup);
		expect(isWindowsPlatform()).toBe(expected);
		expect(isWindows()).toBe(expected);
	});
});

describe('isMacPlatform', () => {
	it.each<[string, Host, boolean]>([
		[
			'navigator platform MacIntel',
			{ navigator: { userAgent: MAC_UA, platform: 'MacIntel' } },
			true
		],
		[
			'hinted platform when the navigator has none',
			{ navigator: { userAgent: '', platform: '', userAgentData: { platform: 'macOS' } } },
			true
		],
		[
			'user-agent text as the last resort',
			{ navigator: { userAgent: MAC_UA, platform: '' } },
			true
		],
		['Linux', { navigator: { userAgent: LINUX_UA, platform: 'Linux x86_64' } }, false],
		[
			'never on a Windows host',
			{ flag: true, navigator: { userAgent: MAC_UA, platform: 'MacIntel' } },
			false
		],
		['no navigator', { navigator: undefined }, false]
	])('%s', (_name, setup, expected) => {
		host(setup);
		expect(isMacPlatform()).toBe(expected);
	});
});

describe('isDesktopApp', () => {
	it('is false in a browser', () => {
		expect(isDesktopApp()).toBe(false);
	});

	it('answers from the presence of the bridge alone', () => {
		vi.stubGlobal('__TEVRA_IPC__', undefined);
		expect(isDesktopApp()).toBe(true);
	});
});
