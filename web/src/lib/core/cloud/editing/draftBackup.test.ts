import { describe, expect, it } from 'vitest';
import {
	createDraftBackup,
	decideDraftOnOpen,
	DRAFT_MAX_AGE_MS,
	type Draft,
	type OpenedNote
} from './draftBackup';

function memoryStorage(refuse = false) {
	const map = new Map<string, string>();
	return {
		map,
		getItem: (k: string) => map.get(k) ?? null,
		setItem: (k: string, v: string) => {
			if (refuse) throw new DOMException('quota', 'QuotaExceededError');
			map.set(k, v);
		},
		removeItem: (k: string) => void map.delete(k)
	};
}

function setup(refuse = false) {
	const storage = memoryStorage(refuse);
	let now = 1_000_000;
	const drafts = createDraftBackup({ storage: () => storage, now: () => now, userId: () => 'u1' });
	return { storage, drafts, advance: (ms: number) => (now += ms) };
}

describe('DraftBackup', () => {
	it('keeps a draft under the note id with its user and ETag, and confirms it was stored', () => {
		const { storage, drafts } = setup();
		expect(drafts.saveDraft('n1', 'text', 'Title', '', '"e1"')).toBe(true);
		expect(JSON.parse(storage.map.get('draft-backup-n1')!)).toMatchObject({
			promptId: 'n1',
			content: 'text',
			serverETag: '"e1"',
			userId: 'u1'
		});
		expect(drafts.hasDraftChanges('n1', 'text', 'Title')).toBe(false);
		expect(drafts.hasDraftChanges('n1', 'other', 'Title')).toBe(true);
	});

	it('answers false when storage refuses the draft, so nobody is told it is safe', () => {
		const { drafts } = setup(true);
		expect(drafts.saveDraft('n1', 'x'.repeat(10), 'T', '', null)).toBe(false);
	});

	it('deletes a draft older than 24 hours when it is read', () => {
		const { storage, drafts, advance } = setup();
		drafts.saveDraft('n1', 'text', 'T', '', null);
		advance(DRAFT_MAX_AGE_MS + 1);
		expect(drafts.getDraft('n1')).toBeNull();
		expect(storage.map.has('draft-backup-n1')).toBe(false);
	});
});

describe('decideDraftOnOpen: must show', () => {
	const note: OpenedNote = {
		id: 'n1',
		title: 'Plan',
		description: '',
		content: 'server text',
		etag: '"e1"',
		activeMirror: false
	};
	const draft: Draft = {
		promptId: 'n1',
		content: 'my text',
		title: 'Plan',
		description: '',
		timestamp: 5,
		serverETag: '"e1"',
		userId: 'u1'
	};
	const cases: {
		name: string;
		draft: Partial<Draft>;
		note: Partial<OpenedNote>;
		action: string;
		reason?: string;
	}[] = [
		{ name: 'a matching draft that differs', draft: {}, note: {}, action: 'restore' },
		{
			name: 'another note id',
			draft: { promptId: 'n2' },
			note: {},
			action: 'delete',
			reason: 'other-note'
		},
		{
			name: 'another ETag',
			draft: { serverETag: '"e0"' },
			note: {},
			action: 'delete',
			reason: 'stale-etag'
		},
		{
			name: 'an active mirror',
			draft: {},
			note: { activeMirror: true },
			action: 'delete',
			reason: 'active-mirror'
		},
		{
			name: 'another user',
			draft: { userId: 'u2' },
			note: {},
			action: 'delete',
			reason: 'other-user'
		},
		{
			name: 'a draft without a user',
			draft: { userId: null },
			note: {},
			action: 'delete',
			reason: 'other-user'
		},
		{
			name: 'a blank untitled note',
			draft: {},
			note: { content: '', title: 'Untitled Note' },
			action: 'delete',
			reason: 'same-as-note'
		},
		{
			name: 'a draft equal to the note',
			draft: { content: 'server text' },
			note: {},
			action: 'delete',
			reason: 'same-as-note'
		},
		{ name: 'no timestamp', draft: { timestamp: 0 }, note: {}, action: 'none' }
	];
	it('keeps the draft while no user is known yet', () => {
		expect(decideDraftOnOpen(draft, note, null)).toEqual({ action: 'none' });
	});

	it.each(cases)('$name → $action', (c) => {
		const decision = decideDraftOnOpen({ ...draft, ...c.draft }, { ...note, ...c.note }, 'u1');
		expect(decision.action).toBe(c.action);
		if (c.reason) expect(decision).toMatchObject({ reason: c.reason });
	});
});
