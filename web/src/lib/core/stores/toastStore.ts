/**
 * Transient messages of the whole page. Every page area reports user-visible failures here;
 * `ToastHost` shows them. A toast with a tag is unique among the live toasts: showing the tag
 * again updates the toast in place instead of stacking a second one.
 */
import { writable } from 'svelte/store';

export type ToastType = 'info' | 'success' | 'error' | 'warning';

export interface ToastAction {
	label: string;
	callback: () => void;
}

export interface Toast {
	id: string;
	message: string;
	type: ToastType;
	/** Milliseconds; 0 or less keeps the toast until it is dismissed. */
	duration: number;
	action?: ToastAction;
	tag?: string;
	/** True while the toast fades out. */
	leaving: boolean;
}

export interface ToastState {
	toasts: Toast[];
}

export const DEFAULT_TOAST_DURATION = 5000;
export const UNDO_TOAST_DURATION = 10000;
/** How long a dismissed toast stays listed while it fades out. */
export const TOAST_LEAVE_MS = 300;

function newToastId(): string {
	return Math.random().toString(36).slice(2, 11) || '0';
}

function createToastStore() {
	const { subscribe, update } = writable<ToastState>({ toasts: [] });
	const timers = new Map<string, ReturnType<typeof setTimeout>>();

	function clearTimer(id: string): void {
		const timer = timers.get(id);
		if (timer !== undefined) clearTimeout(timer);
		timers.delete(id);
	}

	function arm(id: string, duration: number): void {
		clearTimer(id);
		if (duration > 0)
			timers.set(
				id,
				setTimeout(() => dismiss(id), duration)
			);
	}

	function show(
		message: string,
		type: ToastType = 'info',
		duration: number = DEFAULT_TOAST_DURATION,
		action?: ToastAction,
		tag?: string
	): string {
		let id = '';
		update(({ toasts }) => {
			const live = tag === undefined ? undefined : toasts.find((t) => t.tag === tag && !t.leaving);
			if (live) {
				id = live.id;
				const updated: Toast = {
					...live,
					message,
					type,
					duration,
					tag,
					action: action ?? live.action
				};
				return { toasts: toasts.map((t) => (t.id === id ? updated : t)) };
			}
			id = newToastId();
			// A toast of the same tag still fading out gives way to its successor at once.
			const kept = tag === undefined ? toasts : toasts.filter((t) => !(t.tag === tag && t.leaving));
			for (const gone of toasts) if (!kept.includes(gone)) clearTimer(gone.id);
			const toast: Toast = { id, message, type, duration, leaving: false };
			if (action) toast.action = action;
			if (tag !== undefined) toast.tag = tag;
			return { toasts: [...kept, toast] };
		});
		arm(id, duration);
		return id;
	}

	function remove(id: string): void {
		update(({ toasts }) => ({ toasts: toasts.filter((t) => t.id !== id) }));
	}

	function dismiss(id: string, immediate = false): void {
		clearTimer(id);
		if (immediate) {
			remove(id);
			return;
		}
		let found = false;
		update(({ toasts }) => ({
			toasts: toasts.map((t) => {
				if (t.id !== id) return t;
				found = true;
				return t.leaving ? t : { ...t, leaving: true };
			})
		}));
		if (found)
			timers.set(
				id,
				setTimeout(() => (timers.delete(id), remove(id)), TOAST_LEAVE_MS)
			);
	}

	function dismissAll(): void {
		for (const timer of timers.values()) clearTimeout(timer);
		timers.clear();
		update(() => ({ toasts: [] }));
	}

	const typed =
		(type: ToastType) =>
		(message: string, duration: number = DEFAULT_TOAST_DURATION, tag?: string): string =>
			show(message, type, duration, undefined, tag);

	return {
		subscribe,
		show,
		success: typed('success'),
		error: typed('error'),
		info: typed('info'),
		warning: typed('warning'),
		showWithUndo(
			message: string,
			callback: () => void,
			duration: number = UNDO_TOAST_DURATION
		): string {
			return show(message, 'info', duration, { label: 'Undo', callback });
		},
		dismiss,
		dismissAll
	};
}

export const toastStore = createToastStore();
export type ToastStore = typeof toastStore;
