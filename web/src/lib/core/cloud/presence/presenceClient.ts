/**
 * Tells the service who has a note open, and keeps the list of the others: "join" on start, a
 * "heartbeat" every 20 s, when the page shows again and when the editing flag changes, "leave"
 * (kept alive past the page's end) on hide or stop. Failures are ignored: presence is a hint.
 */
import { writable, type Readable } from 'svelte/store';
import type { Viewer } from './avatars';

export const HEARTBEAT_MS = 20_000;
export const PRESENCE_PATH = '/api/sync/presence';

export type PresenceAction = 'join' | 'heartbeat' | 'leave';

export interface PresenceDeps {
	/** Posts the action; answers the viewers the service sent back, or null. */
	post(
		body: { note_id: string; action: PresenceAction; editing: boolean },
		keepalive: boolean
	): Promise<Viewer[] | null>;
	/** Subscribes to "presence_update" events; answers the unsubscribe. */
	onUpdate(handler: (event: { id?: string; viewers?: unknown }) => void): () => void;
	/** Subscribes to the page's visibility; answers the unsubscribe. */
	onVisibility(handler: (visible: boolean) => void): () => void;
	setInterval(fn: () => void, ms: number): unknown;
	clearInterval(handle: unknown): void;
}

export interface PresenceClient {
	viewers: Readable<Viewer[]>;
	start(noteId: string): void;
	setEditing(editing: boolean): void;
	stop(): void;
}

function viewerList(value: unknown): Viewer[] | null {
	if (!Array.isArray(value)) return null;
	return value
		.filter((v): v is Record<string, unknown> => !!v && typeof v === 'object')
		.map((v) => ({
			user_id: String(v.user_id ?? ''),
			user_name: typeof v.user_name === 'string' ? v.user_name : '',
			editing: v.editing === true
		}));
}

export function createPresenceClient(deps: PresenceDeps): PresenceClient {
	const viewers = writable<Viewer[]>([]);
	let noteId: string | null = null;
	let editing = false;
	let timer: unknown = null;
	let cleanups: Array<() => void> = [];

	function send(action: PresenceAction, keepalive = false): void {
		const id = noteId;
		if (!id) return;
		deps
			.post({ note_id: id, action, editing }, keepalive)
			.then((answer) => {
				const list = viewerList(answer);
				if (list && noteId === id && action !== 'leave') viewers.set(list);
			})
			.catch(() => {});
	}

	function stop(): void {
		if (noteId) send('leave', true);
		noteId = null;
		if (timer !== null) deps.clearInterval(timer);
		timer = null;
		for (const cleanup of cleanups) cleanup();
		cleanups = [];
		viewers.set([]);
	}

	return {
		viewers: { subscribe: viewers.subscribe },
		start(id: string) {
			stop();
			noteId = id;
			cleanups.push(
				deps.onUpdate((event) => {
					const list = viewerList(event.viewers);
					if (event.id === noteId && list) viewers.set(list);
				}),
				deps.onVisibility((visible) => {
					if (!noteId) return;
					if (visible) send('heartbeat');
					else send('leave', true);
				})
			);
			send('join');
			timer = deps.setInterval(() => send('heartbeat'), HEARTBEAT_MS);
		},
		setEditing(next: boolean) {
			if (next === editing) return;
			editing = next;
			send('heartbeat');
		},
		stop
	};
}
