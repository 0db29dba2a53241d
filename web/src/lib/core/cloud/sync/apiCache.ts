/** The notes API's answers that the service worker keeps live in caches named "tevra-api-…". */
export const API_CACHE_PREFIX = 'tevra-api-';

/** Deletes them, so that a signed-out page shows no one's cached data. */
export async function clearApiCacheStorage(): Promise<void> {
	if (typeof caches === 'undefined') return;
	try {
		const names = await caches.keys();
		await Promise.all(
			names.filter((name) => name.startsWith(API_CACHE_PREFIX)).map((name) => caches.delete(name))
		);
	} catch (error) {
		console.warn('[OfflineSync] Could not clear the cached API answers:', error);
	}
}
