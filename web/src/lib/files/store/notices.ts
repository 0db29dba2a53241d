/** The store's notices go to the page's toasts. */
import type { Notices } from './state';

/** Logs notices where no toast host is wired (tests, early start). */
export const consoleNotices: Notices = {
	show(message, kind = 'info') {
		(kind === 'error' ? console.error : console.info)(`[LocalFilesStore] notice: ${message}`);
		return '';
	},
	dismiss() {}
};
