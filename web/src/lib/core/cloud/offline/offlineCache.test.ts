import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createClientCrypto, DecryptionError, KEY_DB, KEY_STORE } from './clientCrypto';
import {
	CACHE_DB,
	createOfflineCache,
	IDENTITY_TRANSITION_TIMEOUT_MS,
	noteStamp,
	StaleWriteError,
	storedContentBytes,
	type SyncIdentity
} from './offlineCache';
import type { CloudNote } from '../notes/cloudNote';

function profile() {
	const factory = new IDBFactory();
	const deps = {
		indexedDB: () => factory,
		subtle: () => globalThis.crypto.subtle,
		randomBytes: (n: number) => globalThis.crypto.getRandomValues(new Uint8Array(n)),
		now: () => 1_000
	};
	const start = () => {
		const crypto = createClientCrypto(deps);
		return { crypto, cache: createOfflineCache({ indexedDB: () => factory, crypto }) };
	};
	return { factory, start };
}

/** Every value stored in a database, as the profile keeps it on disk. */
async function rawValues(factory: IDBFactory, name: string): Promise<unknown[]> {
	const db = await new Promise<IDBDatabase>((resolve, reject) => {
		const request = factory.open(name);
		request.onsuccess = () => resolve(request.result);
		request.onerror = () => reject(request.error);
	});
	const values: unknown[] = [];
	for (const store of db.objectStoreNames) {
		const all = db.transaction(store).objectStore(store).getAll();
		values.push(...(await new Promise<unknown[]>((r) => (all.onsuccess = () => r(all.result)))));
	}
	db.close();
	return values;
}

const note = (id: string, patch: Partial<CloudNote> = {}): CloudNote => ({
	id,
	folder_id: 'f1',
	title: `Title ${id}`,
	description: `About ${id}`,
	content: `Body of ${id} — ünïcode`,
	updated_at: '2026-01-01T00:00:00.000Z',
	save_count: 1,
	...patch
});

beforeEach(() => {
	vi.spyOn(console, 'info').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('clientCrypto', () => {
	it('round-trips fields with one vector per record and names the field that fails', async () => {
		const { start } = profile();
		const { crypto } = start();
		await expect(crypto.encrypt('x')).rejects.toThrow(
			'ClientCrypto not initialized. Call init() first.'
		);
		await crypto.init('ann');
		const sealed = await crypto.encryptFields(
			{ id: 'n', title: 'Plans', content: 'Secret', description: null, n: 3 },
			['title', 'content', 'description']
		);
		expect(sealed._encrypted).toBe(true);
		expect(atob(sealed._iv!)).toHaveLength(12);
		expect(sealed.title).not.toContain('Plans');
		expect(sealed).toMatchObject({ description: null, n: 3 });
		const again = await crypto.encryptFields({ title: 'Plans' }, ['title']);
		expect(again._iv).not.toBe(sealed._iv);
		// Two fields never share a keystream: under one nonce their ciphertexts would XOR to
		// the XOR of their texts.
		const pair = await crypto.encryptFields({ title: 'aaaa', content: 'bbbb' }, [
			'title',
			'content'
		]);
		const bytes = (text: string) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
		const [a, b] = [bytes(pair.title), bytes(pair.content)];
		expect([0, 1, 2, 3].map((i) => a[i]! ^ b[i]!)).not.toEqual([3, 3, 3, 3]);
		expect(await crypto.decryptFields(pair, ['title', 'content'])).toEqual({
			title: 'aaaa',
			content: 'bbbb'
		});

		expect(await crypto.decryptFields(sealed, ['title', 'content', 'description'])).toEqual({
			id: 'n',
			title: 'Plans',
			content: 'Secret',
			description: null,
			n: 3
		});
		const tampered = { ...sealed, content: btoa('not the ciphertext at all') };
		const failure = await crypto
			.decryptFields(tampered, ['title', 'content'])
			.catch((error: unknown) => error);
		expect(failure).toBeInstanceOf(DecryptionError);
		expect((failure as Error).message).toBe('Failed to decrypt field content');
		const plain = { title: 'kept' };
		expect(await crypto.decryptFields(plain, ['title'])).toBe(plain);
	});

	it('keeps the key for the same user, replaces it for another, and stores no key bytes', async () => {
		const { factory, start } = profile();
		const first = start().crypto;
		await Promise.all([first.init('ann'), first.init('ann')]);
		const sealed = await first.encrypt('hello');
		const hash = first.getKeyHash();

		const restarted = start().crypto;
		await restarted.init('ann');
		expect(restarted.getKeyHash()).toBe(hash);
		expect(await restarted.decrypt(sealed.ciphertext, sealed.iv)).toBe('hello');
		expect(restarted.getKeyMaterial()?.extractable).toBe(false);

		const [record] = (await rawValues(factory, KEY_DB)) as Array<Record<string, unknown>>;
		expect(Object.keys(record!).sort()).toEqual(['createdAt', 'id', 'key', 'keyHash', 'userId']);
		expect((record!.key as CryptoKey).extractable).toBe(false);

		const other = start().crypto;
		await other.init('bob');
		expect(other.getKeyHash()).not.toBe(hash);
		await expect(other.decrypt(sealed.ciphertext, sealed.iv)).rejects.toThrow();

		await other.clear();
		expect(other.getKeyHash()).toBeNull();
		expect(await rawValues(factory, KEY_DB)).toEqual([]);
		expect(KEY_STORE).toBe('encryption-keys');
	});
});

describe('offlineCache', () => {
	async function opened(user = 'ann') {
		const p = profile();
		const { cache, crypto } = p.start();
		await cache.init(user);
		return { ...p, cache, crypto, id: () => cache.getIdentity() };
	}

	it('stores texts encrypted and answers them, contentless or whole', async () => {
		const { factory, cache, id } = await opened();
		await cache.savePrompts([note('a'), note('b', { folder_id: 'f2' })], id());
		await cache.saveVersions(
			[{ id: 'v1', version_number: 1, prompt_id: 'a', content: 'Old body', description: 'v one' }],
			id()
		);
		const raw = JSON.stringify(await rawValues(factory, CACHE_DB));
		for (const text of ['Title a', 'About a', 'Body of a', 'Old body', 'v one']) {
			expect(raw).not.toContain(text);
		}
		expect(await cache.getPrompt('a')).toEqual(note('a'));
		expect(await cache.getPrompt('a', true)).toMatchObject({ title: 'Title a', content: '' });
		expect(await cache.getPrompt('missing')).toBeNull();
		expect(await cache.getAllVersions(true)).toEqual([
			{ id: 'v1', version_number: 1, prompt_id: 'a', content: '', description: 'v one' }
		]);
		const [entry] = await cache.getPromptsByFolder('f1');
		expect(entry).toMatchObject({ id: 'a', title: 'Title a', description: 'About a' });
		expect(entry!.content_bytes).toBe(new TextEncoder().encode(note('a').content).length);
		expect(entry).not.toHaveProperty('content');
		expect(await cache.getStats()).toEqual({ prompts: 2, folders: 0, versions: 1 });
	});

	it.each([
		['"==" padding', 'A'.repeat(42) + '==', true, 15],
		['"=" padding', 'A'.repeat(43) + '=', true, 16],
		['no padding', 'A'.repeat(44), true, 17],
		['a ciphertext shorter than the tag', 'AAAA', true, 0],
		['plain text', 'héllo', false, 6],
		['not a text', 42, true, 0]
	])('content_bytes with %s', (_, content, encrypted, bytes) => {
		expect(storedContentBytes(content, encrypted)).toBe(bytes);
	});

	it('saves a server copy only when something changed', async () => {
		const { cache, id } = await opened();
		await cache.savePrompt(note('a'), id());
		const stampOf = async () =>
			(await cache.getSearchPromptChanges(new Map(), true)).stamps.get('a');
		const before = await stampOf();
		const cases: Array<[string, CloudNote, boolean]> = [
			['same texts and fields', note('a'), false],
			['another title', note('a', { title: 'Renamed' }), true],
			['same again after the rename', note('a', { title: 'Renamed' }), false],
			['another share flag', note('a', { title: 'Renamed', is_shared: true }), true],
			[
				'no save_count',
				note('a', { title: 'Renamed', is_shared: true, save_count: undefined }),
				true
			]
		];
		for (const [what, incoming, saved] of cases) {
			expect([what, await cache.saveServerPromptIfChanged(incoming, id())]).toEqual([what, saved]);
		}
		expect((await cache.getPrompt('a'))?.title).toBe('Renamed');
		expect(await stampOf()).not.toBe(before);
	});

	it('stamps change with any stored text and stay while the note is untouched', async () => {
		const { cache, id } = await opened();
		await cache.savePrompts([note('a'), note('b'), note('gone', { deleted_at: 'x' })], id());
		const first = await cache.getSearchPromptChanges(new Map(), true);
		expect([...first.stamps.keys()].sort()).toEqual(['a', 'b']);
		expect(first.prompts.map((p) => p.content)).toEqual(['', '']);

		const unchanged = await cache.getSearchPromptChanges(first.stamps, true);
		expect(unchanged.prompts).toEqual([]);
		await cache.savePrompt(note('b', { content: 'new body' }), id());
		const later = await cache.getSearchPromptChanges(first.stamps, false);
		expect(later.prompts.map((p) => [p.id, p.content])).toEqual([['b', 'new body']]);
		expect(noteStamp({ id: 'plain', title: 'x' })).toBe('');
	});

	it('refuses a write scheduled for a user who is gone, and writes nothing', async () => {
		const { cache } = await opened('ann');
		const forAnn = cache.getIdentity();
		await cache.init('bob');
		const writes: Array<[string, () => Promise<unknown>]> = [
			['savePrompt', () => cache.savePrompt(note('a'), forAnn)],
			['savePrompts', () => cache.savePrompts([note('a')], forAnn)],
			['saveServerPromptIfChanged', () => cache.saveServerPromptIfChanged(note('a'), forAnn)],
			[
				'saveFolders',
				() => cache.saveFolders([{ id: 'f1', name: 'F', space_id: 's', parent_id: null }], forAnn)
			],
			['saveVersions', () => cache.saveVersions([{ id: 'v', version_number: 1 }], forAnn)],
			['updatePromptShareStatus', () => cache.updatePromptShareStatus('a', true, forAnn)],
			['saveSyncMetadata', () => cache.saveSyncMetadata('t', 1, 1, forAnn)],
			[
				'saveSearchIndexEncrypted',
				() =>
					cache.saveSearchIndexEncrypted('c', 'i', [], forAnn, {
						promptStamps: [],
						indexedVersionIds: []
					})
			],
			['clearDataStores', () => cache.clearDataStores(forAnn)]
		];
		for (const [what, write] of writes) {
			expect([what, await write().catch((e: unknown) => e)]).toEqual([
				what,
				expect.any(StaleWriteError)
			]);
		}
		expect(await cache.getStats()).toEqual({ prompts: 0, folders: 0, versions: 0 });
		expect(await cache.getSyncMetadata()).toBeNull();
		expect(new StaleWriteError().message).toBe(
			'Write rejected: the signed-in user changed since this write was scheduled'
		);
	});

	it('a write begun for ann that finishes after bob signed in lands nowhere', async () => {
		const { cache } = await opened('ann');
		const forAnn = cache.getIdentity();
		// The encryption is under way when the switch happens.
		const late = cache.savePrompts([note('a'), note('b')], forAnn);
		const switched = cache.init('bob');
		await expect(late).rejects.toBeInstanceOf(StaleWriteError);
		await switched;
		expect(await cache.getStats()).toEqual({ prompts: 0, folders: 0, versions: 0 });
	});

	it.each([
		['savePrompts', 'its identity goes stale', StaleWriteError, 'stale'],
		['savePrompts', 'one record fails to encrypt', Error, 'fails'],
		['replaceContents', 'its identity goes stale', StaleWriteError, 'stale'],
		['replaceContents', 'one record fails to encrypt', Error, 'fails']
	] as const)(
		'%s, whose last record lags, keeps the cache as it was when %s',
		async (operation, _, thrown, how) => {
			const p = profile();
			const crypto = createClientCrypto({
				indexedDB: () => p.factory,
				subtle: () => globalThis.crypto.subtle,
				randomBytes: (n: number) => globalThis.crypto.getRandomValues(new Uint8Array(n)),
				now: () => 1_000
			});
			let release!: () => void;
			let failing = how === 'fails';
			const lagging = new Promise<void>((resolve) => (release = resolve));
			const encryptFields: typeof crypto.encryptFields = async (record, names) => {
				if (record.id !== 'z') return crypto.encryptFields(record, names);
				await lagging;
				if (failing) {
					failing = false;
					throw new Error('encryption failed');
				}
				return crypto.encryptFields(record, names);
			};
			const cache = createOfflineCache({
				indexedDB: () => p.factory,
				crypto: { ...crypto, encryptFields }
			});
			await cache.init('ann');
			await cache.saveFolders(
				[{ id: 'f1', name: 'Inbox', space_id: 's1', parent_id: null }],
				cache.getIdentity()
			);
			await cache.savePrompt(note('old'), cache.getIdentity());
			const save = (identity: SyncIdentity) => {
				const notes = [note('a'), note('b'), note('z')];
				return operation === 'savePrompts'
					? cache.savePrompts(notes, identity)
					: cache.replaceContents([], notes, identity);
			};
			const identity = { ...cache.getIdentity() };
			const saving = save(identity);
			// a and b are written into the open transaction while z is still being encrypted
			await new Promise((resolve) => setTimeout(resolve, 30));
			if (how === 'stale') identity.epoch += 1; // as a wipe meanwhile would leave it
			release();
			await expect(saving).rejects.toBeInstanceOf(thrown);
			expect(await cache.getStats()).toEqual({ prompts: 1, folders: 1, versions: 0 });
			expect((await cache.getPrompt('old'))?.title).toBe('Title old');
			await save(cache.getIdentity());
			expect(await cache.getStats()).toEqual(
				operation === 'savePrompts'
					? { prompts: 4, folders: 1, versions: 0 }
					: { prompts: 3, folders: 0, versions: 0 }
			);
		}
	);

	it.each([
		['another user', 'bob', async () => {}],
		['another key', 'ann', async (p: ReturnType<typeof profile>) => p.start().crypto.clear()],
		['schemaVersion 2', 'ann', async (p: ReturnType<typeof profile>) => setSchema(p.factory, 2)]
	])('wipes at init for %s', async (_, nextUser, change) => {
		const p = profile();
		const { cache } = p.start();
		await cache.init('ann');
		await cache.savePrompt(note('a'), cache.getIdentity());
		await cache.saveSyncMetadata('2026-01-01T00:00:00Z', 1, 0, cache.getIdentity());
		await change(p);
		const next = p.start().cache;
		await next.init(nextUser);
		expect(await next.getStats()).toEqual({ prompts: 0, folders: 0, versions: 0 });
		expect(await next.getSyncMetadata()).toBeNull();
	});

	it('keeps the cache for the same user and key', async () => {
		const p = profile();
		const { cache } = p.start();
		await cache.init('ann');
		await cache.savePrompt(note('a'), cache.getIdentity());
		await cache.saveSyncMetadata('2026-01-01T00:00:00Z', 1, 0, cache.getIdentity());
		const next = p.start().cache;
		await next.init('ann');
		expect((await next.getPrompt('a'))?.title).toBe('Title a');
	});

	it('a cache under a lost key wipes itself once at the first unreadable record', async () => {
		const p = profile();
		const first = p.start();
		await first.cache.init('ann');
		await first.cache.savePrompts([note('a'), note('b')], first.cache.getIdentity());
		await first.crypto.clear(); // the key record is gone, the data stays
		const next = p.start();
		await next.cache.init('ann');
		const epoch = next.cache.getIdentity().epoch;
		const warn = vi.mocked(console.warn);
		expect(await next.cache.getPromptsByFolder('f1')).toEqual([]);
		expect(await next.cache.getPrompt('a')).toBeNull();
		await next.cache.waitForStableIdentity();
		const recoveries = warn.mock.calls.filter((c) =>
			String(c[0]).includes('Decryption failed - clearing stale cache (key mismatch)')
		);
		expect(recoveries).toHaveLength(1);
		expect(next.cache.getIdentity().epoch).toBe(epoch + 1);
		expect(await next.cache.getStats()).toEqual({ prompts: 0, folders: 0, versions: 0 });
	});

	it('answers null for a search snapshot that is unencrypted, of another version or unreadable', async () => {
		const { factory, cache, id } = await opened();
		expect(await cache.getSearchIndex()).toBeNull();
		await cache.saveSearchIndexEncrypted(
			btoa('garbage-garbage-garbage'),
			btoa('123456789012'),
			['a'],
			id(),
			{
				promptStamps: [['a', 's']],
				indexedVersionIds: []
			}
		);
		expect(await cache.getSearchIndexRaw()).toMatchObject({
			indexedPromptIds: ['a'],
			promptStamps: [['a', 's']]
		});
		expect(await cache.getSearchIndex()).toBeNull();
		expect(
			vi
				.mocked(console.warn)
				.mock.calls.some(
					(c) => c[0] === '[OfflineCache] Failed to decrypt search index, will rebuild:'
				)
		).toBe(true);
		await putRaw(factory, 'search-index', {
			id: 'main-v3',
			serializedIndex: 'x',
			_encrypted: true,
			_iv: 'y',
			_version: 2
		});
		expect(await cache.getSearchIndexRaw()).toBeNull();
		await putRaw(factory, 'search-index', { id: 'main-v3', serializedIndex: '{}' });
		expect(await cache.getSearchIndexRaw()).toBeNull();
	});

	it('fails before init, and a database that will not open is deleted and made again once', async () => {
		const p = profile();
		const { cache } = p.start();
		await expect(cache.getPrompt('a')).rejects.toThrow('OfflineCache not initialized');
		expect(await cache.getStats()).toEqual({ prompts: 0, folders: 0, versions: 0 });
		// A newer version on disk cannot be opened at ours.
		await new Promise<void>((resolve) => {
			const request = p.factory.open(CACHE_DB, 9);
			request.onsuccess = () => (request.result.close(), resolve());
		});
		await cache.init('ann');
		await cache.savePrompt(note('a'), cache.getIdentity());
		expect((await cache.getPrompt('a'))?.title).toBe('Title a');
	});

	it('identity transitions nest and waiting for them gives up after the limit', async () => {
		vi.useFakeTimers();
		try {
			const { cache } = profile().start();
			expect(await cache.waitForStableIdentity()).toBe(true);
			const endOuter = cache.beginIdentityTransition();
			const endInner = cache.beginIdentityTransition();
			const waiting = cache.waitForStableIdentity();
			endInner();
			endInner();
			await vi.advanceTimersByTimeAsync(IDENTITY_TRANSITION_TIMEOUT_MS - 1);
			endOuter();
			expect(await waiting).toBe(true);
			cache.beginIdentityTransition();
			const stuck = cache.waitForStableIdentity();
			await vi.advanceTimersByTimeAsync(IDENTITY_TRANSITION_TIMEOUT_MS);
			expect(await stuck).toBe(false);
		} finally {
			vi.useRealTimers();
		}
	});

	it('clear forgets the user and leaves both databases empty', async () => {
		const { factory, cache, id } = await opened();
		await cache.savePrompt(note('a'), id());
		await cache.saveSyncMetadata('t', 1, 0, id());
		const before: SyncIdentity = id();
		await cache.clear();
		expect(cache.isStale(before)).toBe(true);
		expect(await rawValues(factory, CACHE_DB)).toEqual([]);
		expect(await rawValues(factory, KEY_DB)).toEqual([]);
	});
});

async function putRaw(factory: IDBFactory, store: string, value: object) {
	const db = await new Promise<IDBDatabase>((resolve) => {
		const request = factory.open(CACHE_DB);
		request.onsuccess = () => resolve(request.result);
	});
	await new Promise<void>((resolve) => {
		const tx = db.transaction(store, 'readwrite');
		tx.objectStore(store).put(value);
		tx.oncomplete = () => resolve();
	});
	db.close();
}

async function setSchema(factory: IDBFactory, schemaVersion: number) {
	const db = await new Promise<IDBDatabase>((resolve) => {
		const request = factory.open(CACHE_DB);
		request.onsuccess = () => resolve(request.result);
	});
	const record = await new Promise<Record<string, unknown>>((resolve) => {
		const get = db.transaction('sync-metadata').objectStore('sync-metadata').get('sync-state');
		get.onsuccess = () => resolve(get.result);
	});
	db.close();
	await putRaw(factory, 'sync-metadata', { ...record, schemaVersion });
}
