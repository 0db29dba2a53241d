/**
 * Where the cloud service is, answered by one module for the whole page: the notes API's
 * origin (`apiBaseUrl`), the sign-in service's project URL, the web site (`siteUrl`) and the
 * publishable key. The page holds no other secret.
 *
 * The service's address comes from the first of:
 * - a page driven by WebDriver: `tv-cloud-base-url` in local storage, and only a loopback
 *   address, so that a test run talks to its own stand-in and never to the maker's service
 *   (without one nothing is sent at all);
 * - the desktop host's run-time setting TEVRA_CLOUD_URL, which the host checked and injected;
 * - the build's constants.
 * A service named at run time was not known when the page was built, so the page asks it for
 * the rest (`GET /api/client-config`); so does a build that carries no key.
 */
import { hostCloudUrl } from '$lib/platform/bridge/cloud-url';

const env = import.meta.env as Record<string, string | undefined>;

export const CLOUD_BASE_OVERRIDE_KEY = 'tv-cloud-base-url';
export const DEFAULT_CLOUD_BASE_URL = 'https://cloud.tevra.app';
export const DEFAULT_SITE_URL = 'https://tevra.app';
export const CLIENT_CONFIG_PATH = '/api/client-config';
const CLIENT_CONFIG_TIMEOUT_MS = 10_000;

export interface CloudConfig {
	apiBaseUrl: string;
	projectUrl: string;
	siteUrl: string;
	publishableKey: string;
}

type Source = { kind: 'automation' | 'host' | 'build'; base: string };

const LOOPBACK_HOSTS = ['127.0.0.1', 'localhost', '[::1]'];

function trimmed(address: string): string {
	return address.replace(/\/+$/, '');
}

export function isLoopbackAddress(address: string): boolean {
	try {
		const url = new URL(address);
		return url.protocol === 'http:' && LOOPBACK_HOSTS.includes(url.hostname);
	} catch {
		return false;
	}
}

/** An address the page may send a bearer token to: https, or http on this machine. */
export function isServiceAddress(address: unknown): address is string {
	if (typeof address !== 'string') return false;
	try {
		const url = new URL(address);
		if (url.username || url.password || url.search || url.hash) return false;
		return url.protocol === 'https:' || isLoopbackAddress(address);
	} catch {
		return false;
	}
}

function source(win: Window | undefined): Source | null {
	if (win?.navigator?.webdriver === true) {
		let override: string | null = null;
		try {
			override = win.localStorage.getItem(CLOUD_BASE_OVERRIDE_KEY);
		} catch {
			return null;
		}
		return override && isLoopbackAddress(override)
			? { kind: 'automation', base: trimmed(override) }
			: null;
	}
	const host = hostCloudUrl();
	if (host !== null && isServiceAddress(host)) return { kind: 'host', base: trimmed(host) };
	return { kind: 'build', base: trimmed(env.VITE_TEVRA_CLOUD_URL || DEFAULT_CLOUD_BASE_URL) };
}

/**
 * The service's base address without a trailing slash (the feedback form and the install
 * signal post there), or null when nothing may be sent from this page.
 */
export function cloudBaseUrl(win: Window | undefined = globalThis.window): string | null {
	return source(win)?.base ?? null;
}

/** The rest of the configuration as the service states it; null for anything unusable. */
export function parseClientConfig(value: unknown): CloudConfig | null {
	if (value === null || typeof value !== 'object') return null;
	const { apiBaseUrl, projectUrl, siteUrl, publishableKey } = value as Record<string, unknown>;
	if (!isServiceAddress(apiBaseUrl) || !isServiceAddress(projectUrl)) return null;
	if (!isServiceAddress(siteUrl)) return null;
	if (typeof publishableKey !== 'string' || publishableKey === '' || publishableKey.length > 4096)
		return null;
	return {
		apiBaseUrl: trimmed(apiBaseUrl),
		projectUrl: trimmed(projectUrl),
		siteUrl: trimmed(siteUrl),
		publishableKey
	};
}

export interface ConfigDeps {
	window?: Window;
	fetch: typeof fetch;
	/** The build's constants (import.meta.env); tests give their own. */
	build?: Record<string, string | undefined>;
}

/** Works the configuration out once; null when this page has no cloud service to talk to. */
export async function resolveCloudConfig(deps: ConfigDeps): Promise<CloudConfig | null> {
	const found = source(deps.window);
	if (!found) return null;
	const build = deps.build ?? env;
	if (found.kind === 'build' && build.VITE_TEVRA_PUBLISHABLE_KEY) {
		return {
			apiBaseUrl: found.base,
			projectUrl: trimmed(build.VITE_TEVRA_PROJECT_URL || found.base),
			siteUrl: trimmed(build.VITE_TEVRA_SITE_URL || DEFAULT_SITE_URL),
			publishableKey: build.VITE_TEVRA_PUBLISHABLE_KEY
		};
	}
	const controller = new AbortController();
	const timer = setTimeout(() => controller.abort(), CLIENT_CONFIG_TIMEOUT_MS);
	try {
		const response = await deps.fetch(`${found.base}${CLIENT_CONFIG_PATH}`, {
			signal: controller.signal
		});
		if (!response.ok) throw new Error(`status ${response.status}`);
		const config = parseClientConfig(await response.json());
		if (!config)
			console.warn('[cloud] The service at', found.base, 'sent an unusable configuration');
		return config;
	} catch (error) {
		console.warn('[cloud] Could not read the configuration of', found.base, error);
		return null;
	} finally {
		clearTimeout(timer);
	}
}

let loading: Promise<CloudConfig | null> | null = null;
let loaded: CloudConfig | null = null;

/**
 * The page's configuration, worked out on first use and kept; a failed attempt (the service was
 * not up yet) is tried again by the next call.
 */
export function loadCloudConfig(): Promise<CloudConfig | null> {
	if (loading) return loading;
	const attempt = resolveCloudConfig({
		window: globalThis.window,
		fetch: (input, init) => fetch(input, init)
	});
	loading = attempt;
	void attempt.then((config) => {
		loaded = config;
		if (config === null && loading === attempt) loading = null;
	});
	return attempt;
}

/** The configuration once `loadCloudConfig` has found it; null before. */
export function currentCloudConfig(): CloudConfig | null {
	return loaded;
}
