/** The editor's toasts, through the page's toast store. */
import { DEFAULT_TOAST_DURATION, toastStore } from '$lib/core/stores/toastStore';
import type { EditorToasts } from '../document/localStore';

export const pageToasts: EditorToasts = {
	show: (message, kind, options) =>
		void toastStore.show(
			message,
			kind,
			options?.duration ?? DEFAULT_TOAST_DURATION,
			undefined,
			options?.tag
		)
};
