/** The store's notices go to the page's toasts. */
import { toastStore } from '$lib/core/stores/toastStore';
import type { Notices } from './state';

export const toastNotices: Notices = {
	show: (message, kind = 'info', duration, action, tag) =>
		toastStore.show(message, kind, duration, action, tag),
	dismiss: (id) => toastStore.dismiss(id)
};
