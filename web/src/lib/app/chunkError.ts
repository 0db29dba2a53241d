/**
 * Recognises the failures of a page loaded from an older build that asks for a module which
 * no longer exists, and of a fetch that never reached the network.
 */

const DYNAMIC_IMPORT_MARKERS = [
	'dynamically imported module',
	'failed to fetch dynamically',
	'error loading dynamically imported module',
	'importing a module script failed',
	'unable to preload'
];

export function isDynamicImportError(error: unknown): boolean {
	if (!(error instanceof Error)) return false;
	const message = String(error.message).toLowerCase();
	if (DYNAMIC_IMPORT_MARKERS.some((marker) => message.includes(marker))) return true;
	if (message.includes('loading chunk') && message.includes('failed')) return true;
	return message.includes('loading css chunk') && message.includes('failed');
}

const NETWORK_FETCH_MESSAGE =
	/^(?:Failed to fetch(?: \([^\s()]+\))?|Load failed|NetworkError when attempting to fetch resource\.)$/;

export function isNetworkFetchError(error: unknown): boolean {
	return error instanceof TypeError && NETWORK_FETCH_MESSAGE.test(error.message);
}
