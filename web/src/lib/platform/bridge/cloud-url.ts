import { pageGlobal } from './bridge';

declare global {
	interface Window {
		/** The cloud address the desktop host was started with (TEVRA_CLOUD_URL), read-only. */
		readonly __TEVRA_CLOUD_URL__?: string;
	}
}

/** The host's run-time cloud address, already checked by the host; null when none was set. */
export function hostCloudUrl(): string | null {
	const value: unknown = pageGlobal()?.__TEVRA_CLOUD_URL__;
	return typeof value === 'string' && value !== '' ? value : null;
}
