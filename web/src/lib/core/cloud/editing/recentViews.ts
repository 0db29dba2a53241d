/**
 * The notes this user viewed last, newest first, for the recent lists: kept in local storage
 * under "recent-prompts" and announced with the window event "recent-prompts-updated".
 */

export const RECENT_VIEWS_KEY = 'recent-prompts';
export const RECENT_VIEWS_EVENT = 'recent-prompts-updated';
export const RECENT_VIEWS_LIMIT = 50;

export interface RecentView {
	id: string;
	folderId: string;
	title: string;
	viewedAt: number;
}

export function withView(list: readonly RecentView[], view: RecentView): RecentView[] {
	return [view, ...list.filter((entry) => entry.id !== view.id)].slice(0, RECENT_VIEWS_LIMIT);
}

export function recordView(
	view: RecentView,
	storage: Pick<Storage, 'getItem' | 'setItem'> = localStorage,
	target: Pick<EventTarget, 'dispatchEvent'> | null = typeof window === 'undefined' ? null : window
): void {
	try {
		const raw = storage.getItem(RECENT_VIEWS_KEY);
		const parsed: unknown = raw ? JSON.parse(raw) : [];
		const list = Array.isArray(parsed) ? (parsed as RecentView[]) : [];
		storage.setItem(RECENT_VIEWS_KEY, JSON.stringify(withView(list, view)));
		target?.dispatchEvent(new Event(RECENT_VIEWS_EVENT));
	} catch (error) {
		console.error('Failed to track prompt view:', error);
	}
}
