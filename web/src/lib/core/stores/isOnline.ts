/** The browser's online flag, following the window's "online" and "offline" events. */
import { readable } from 'svelte/store';

function currentlyOnline(): boolean {
	return typeof navigator === 'undefined' ? true : navigator.onLine !== false;
}

export const isOnline = readable<boolean>(currentlyOnline(), (set) => {
	if (typeof window === 'undefined') return;
	const online = () => set(true);
	const offline = () => set(false);
	set(currentlyOnline());
	window.addEventListener('online', online);
	window.addEventListener('offline', offline);
	return () => {
		window.removeEventListener('online', online);
		window.removeEventListener('offline', offline);
	};
});
