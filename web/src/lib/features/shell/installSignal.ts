/**
 * Tells the cloud service once per installation that a desktop installation exists: a random
 * id, the platform key and the program's version. The id is kept across failed attempts so a
 * later start retries with the same one; once the service accepted it nothing is sent again.
 */
import { cloudBaseUrl } from '$lib/core/cloud/config';

export const INSTALL_ID_KEY = 'tv-desktop-install-id';
export const INSTALL_ACK_KEY = 'tv-desktop-install-acked';
export const INSTALL_SIGNAL_TIMEOUT_MS = 15_000;
export const INSTALLS_PATH = '/api/desktop/installs';

export type InstallSignalOutcome =
	'already-acknowledged' | 'storage-unavailable' | 'not-acknowledged' | 'sent';

export interface InstallSignalDeps {
	storage: Pick<Storage, 'getItem' | 'setItem'>;
	fetch: typeof fetch;
	backendUrl: string;
	platform: string;
	version: () => Promise<string>;
	newId: () => string;
}

/**
 * The running system's key. The Linux host names its own architecture; a Windows host keeps
 * its historical key.
 */
export function installPlatformKey(
	isWindows: boolean,
	userAgent: string = globalThis.navigator?.userAgent ?? ''
): string {
	if (isWindows) return 'windows-x86_64';
	return /aarch64|arm64/i.test(userAgent) ? 'linux-aarch64' : 'linux-x86_64';
}

function storedId(deps: InstallSignalDeps): string | null {
	try {
		const existing = deps.storage.getItem(INSTALL_ID_KEY);
		if (existing) return existing;
		const made = deps.newId();
		deps.storage.setItem(INSTALL_ID_KEY, made);
		return deps.storage.getItem(INSTALL_ID_KEY) === made ? made : null;
	} catch {
		return null;
	}
}

export async function sendInstallSignalIfDue(
	deps: InstallSignalDeps
): Promise<InstallSignalOutcome> {
	try {
		if (deps.storage.getItem(INSTALL_ACK_KEY) === '1') return 'already-acknowledged';
	} catch {
		return 'storage-unavailable';
	}
	const installId = storedId(deps);
	if (installId === null) return 'storage-unavailable';
	const controller = new AbortController();
	const timer = setTimeout(() => controller.abort(), INSTALL_SIGNAL_TIMEOUT_MS);
	try {
		const version = await deps.version();
		const response = await deps.fetch(`${deps.backendUrl}${INSTALLS_PATH}`, {
			method: 'POST',
			headers: { 'Content-Type': 'application/json' },
			body: JSON.stringify({ install_id: installId, platform: deps.platform, version }),
			signal: controller.signal
		});
		if (!response.ok) return 'not-acknowledged';
		try {
			deps.storage.setItem(INSTALL_ACK_KEY, '1');
		} catch {
			// the next start sends the same id again; the service takes it as a repeat
		}
		return 'sent';
	} catch {
		return 'not-acknowledged';
	} finally {
		clearTimeout(timer);
	}
}

/** Sends the signal from the running desktop page; nothing leaves without a base address. */
export async function startInstallSignal(): Promise<InstallSignalOutcome> {
	const backendUrl = cloudBaseUrl();
	if (backendUrl === null) return 'not-acknowledged';
	const { isWindowsPlatform } = await import('$lib/platform/bridge/platform');
	return sendInstallSignalIfDue({
		storage: localStorage,
		fetch: (input, init) => fetch(input, init),
		backendUrl,
		platform: installPlatformKey(isWindowsPlatform()),
		version: async () => (await import('$lib/platform/bridge/app-info')).getVersion(),
		newId: () => crypto.randomUUID()
	});
}
