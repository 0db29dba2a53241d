/** A presence client wired to the notes service and its live events (one per page). */
import { apiClient } from '../api/apiClient';
import { syncService } from '../sync/syncService';
import type { Viewer } from './avatars';
import { createPresenceClient, PRESENCE_PATH, type PresenceClient } from './presenceClient';

export function createLivePresence(): PresenceClient {
	return createPresenceClient({
		async post(body, keepalive) {
			const answer = await apiClient.post<{ viewers?: Viewer[] }>(
				PRESENCE_PATH,
				body,
				{ keepalive },
				{ skipOfflineQueue: true }
			);
			return answer.data?.viewers ?? null;
		},
		onUpdate(handler) {
			syncService.on('presence_update', handler);
			return () => syncService.off('presence_update', handler);
		},
		onVisibility(handler) {
			const onChange = () => handler(document.visibilityState === 'visible');
			const onHide = () => handler(false);
			document.addEventListener('visibilitychange', onChange);
			window.addEventListener('pagehide', onHide);
			return () => {
				document.removeEventListener('visibilitychange', onChange);
				window.removeEventListener('pagehide', onHide);
			};
		},
		setInterval: (fn, ms) => setInterval(fn, ms),
		clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>)
	});
}
