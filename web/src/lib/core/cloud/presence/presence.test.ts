import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { avatarColour, avatarRow, avatarTitle, initials, type Viewer } from './avatars';
import { HEARTBEAT_MS, createPresenceClient, type PresenceDeps } from './presenceClient';

const viewer = (user_id: string, user_name = user_id, editing = false): Viewer => ({
	user_id,
	user_name,
	editing
});

describe('avatars', () => {
	it('shows four others and counts the rest, never the user', () => {
		const all = ['me', 'a', 'b', 'c', 'd', 'e'].map((id) => viewer(id));
		const row = avatarRow(all, 'me');
		expect(row.shown.map((v) => v.user_id)).toEqual(['a', 'b', 'c', 'd']);
		expect(row.hidden.map((v) => v.user_id)).toEqual(['e']);
		expect(avatarRow(all.slice(0, 5), 'me').hidden).toEqual([]);
	});

	it.each([
		['Ada', 'AD'],
		['ada lovelace', 'AL'],
		['Grace Brewster Hopper', 'GH'],
		['  x  ', 'X'],
		['', '?'],
		['   ', '?']
	])('initials of %j are %s', (name, expected) => {
		expect(initials(name)).toBe(expected);
	});

	it.each([
		// h = h * 31 + code, unsigned 32 bits, modulo 8
		['', '#0d9488'],
		['a', '#e2725b'], // 97 % 8 = 1
		['b', '#0ea5e9'], // 98 % 8 = 2
		['ab', '#e2725b'], // 97 * 31 + 98 = 3105, % 8 = 1
		['g', '#d97706'], // 103 % 8 = 7
		// long enough to wrap past 2^32: a signed overflow would pick another colour
		['user-0123456789abcdef', '#0ea5e9']
	])('colour of %j is %s', (key, colour) => {
		expect(avatarColour(key)).toBe(colour);
	});

	it('says when someone is editing', () => {
		expect(avatarTitle(viewer('a', 'Ann', true))).toBe('Ann — editing');
		expect(avatarTitle(viewer('a', 'Ann'))).toBe('Ann');
	});
});

function fakeDeps() {
	const posts: Array<{ action: string; editing: boolean; keepalive: boolean }> = [];
	let update: ((event: { id?: string; viewers?: unknown }) => void) | null = null;
	let visibility: ((visible: boolean) => void) | null = null;
	const deps: PresenceDeps = {
		post: vi.fn(async (body, keepalive) => {
			posts.push({ action: body.action, editing: body.editing, keepalive });
			return [viewer('other', 'Other')];
		}),
		onUpdate: (handler) => ((update = handler), () => (update = null)),
		onVisibility: (handler) => ((visibility = handler), () => (visibility = null)),
		setInterval: (fn, ms) => setInterval(fn, ms),
		clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>)
	};
	return { deps, posts, update: () => update, visibility: () => visibility };
}

describe('presence client', () => {
	it('joins, beats every 20 s, on visible and on an editing change, and leaves with keepalive', async () => {
		vi.useFakeTimers();
		const fake = fakeDeps();
		const client = createPresenceClient(fake.deps);
		client.start('n1');
		await vi.advanceTimersByTimeAsync(HEARTBEAT_MS - 1);
		expect(fake.posts.map((p) => p.action)).toEqual(['join']);
		expect(get(client.viewers)).toEqual([viewer('other', 'Other')]);
		await vi.advanceTimersByTimeAsync(1);
		fake.visibility()!(true);
		client.setEditing(true);
		client.setEditing(true);
		client.stop();
		await vi.advanceTimersByTimeAsync(HEARTBEAT_MS * 2);
		expect(fake.posts).toEqual([
			{ action: 'join', editing: false, keepalive: false },
			{ action: 'heartbeat', editing: false, keepalive: false },
			{ action: 'heartbeat', editing: false, keepalive: false },
			{ action: 'heartbeat', editing: true, keepalive: false },
			{ action: 'leave', editing: true, keepalive: true }
		]);
		expect(get(client.viewers)).toEqual([]);
		expect(fake.update()).toBeNull();
		vi.useRealTimers();
	});

	it('takes updates of its own note only and ignores failures', async () => {
		const fake = fakeDeps();
		const client = createPresenceClient(fake.deps);
		client.start('n1');
		await Promise.resolve();
		fake.update()!({ id: 'n2', viewers: [] });
		expect(get(client.viewers)).toHaveLength(1);
		fake.update()!({ id: 'n1', viewers: [viewer('x'), viewer('y', 'Y', true)] });
		expect(get(client.viewers).map((v) => v.user_id)).toEqual(['x', 'y']);
		vi.mocked(fake.deps.post).mockRejectedValueOnce(new Error('down'));
		client.setEditing(true);
		await new Promise((r) => setTimeout(r, 0));
		expect(get(client.viewers).map((v) => v.user_id)).toEqual(['x', 'y']);
		client.stop();
	});
});
