/**
 * `clientCrypto`: the one AES-GCM key with which the offline copy of a user's cloud notes is
 * encrypted. A browser profile holds a single key, the one of the user who initialised it last;
 * another user's `init` replaces it, which leaves whatever the previous user cached unreadable.
 *
 * The key rests in IndexedDB as a non-extractable `CryptoKey`: its bytes never reach the page's
 * script, a worker receives the key object itself, and only the SHA-256 of the bytes (taken once,
 * when the key is made) is kept to tell whether the cache was written under this key. This keeps
 * one user's cache from the next user of the same profile; it is no protection from another
 * program running as the same system user, which can read the profile.
 */
import { openWithin, requestResult, transactionDone } from './idbRequests';

export const KEY_DB = 'tevra-keys';
export const KEY_DB_VERSION = 1;
export const KEY_STORE = 'encryption-keys';
export const KEY_RECORD_ID = 'offline-encryption-key';
export const KEY_DB_OPEN_LIMIT_MS = 5000;

const NOT_INITIALIZED = 'ClientCrypto not initialized. Call init() first.';

/** A stored field that does not decrypt with the key in use. */
export class DecryptionError extends Error {
	readonly field: string;
	constructor(field: string) {
		super(`Failed to decrypt field ${field}`);
		this.name = 'DecryptionError';
		this.field = field;
	}
}

interface KeyRecord {
	id: typeof KEY_RECORD_ID;
	userId: string;
	key: CryptoKey;
	keyHash: string;
	createdAt: number;
}

/** A record whose named text fields may be encrypted; other fields pass through. */
export type FieldRecord = Record<string, unknown> & { _encrypted?: boolean; _iv?: string };

export interface ClientCryptoDeps {
	indexedDB(): IDBFactory;
	subtle(): SubtleCrypto;
	randomBytes(length: number): Uint8Array;
	now(): number;
}

const defaultDeps: ClientCryptoDeps = {
	indexedDB: () => globalThis.indexedDB,
	subtle: () => globalThis.crypto.subtle,
	randomBytes: (length) => globalThis.crypto.getRandomValues(new Uint8Array(length)),
	now: () => Date.now()
};

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/** The engine's own base64 of byte arrays, where it has one (far quicker than a loop). */
interface NativeBase64 {
	toBase64?: (this: Uint8Array) => string;
}
const nativeToBase64 = (Uint8Array.prototype as NativeBase64).toBase64;
const nativeFromBase64 = (
	Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array<ArrayBuffer> }
).fromBase64;

export function bytesToBase64(bytes: Uint8Array): string {
	if (nativeToBase64) return nativeToBase64.call(bytes);
	let text = '';
	for (let i = 0; i < bytes.length; i += 32768) {
		text += String.fromCharCode(...bytes.subarray(i, i + 32768));
	}
	return btoa(text);
}

export function base64ToBytes(base64: string): Uint8Array<ArrayBuffer> {
	if (nativeFromBase64) return nativeFromBase64(base64);
	const text = atob(base64);
	const bytes = new Uint8Array(text.length);
	for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
	return bytes;
}

/** A stored key as structured clone gives it back; a record of another form is no key. */
function isCryptoKey(value: unknown): value is CryptoKey {
	return typeof value === 'object' && value !== null && 'algorithm' in value && 'usages' in value;
}

export function createClientCrypto(deps: ClientCryptoDeps = defaultDeps) {
	let key: CryptoKey | null = null;
	let keyHash: string | null = null;
	let userId: string | null = null;
	let db: IDBDatabase | null = null;
	let running: { userId: string; promise: Promise<void> } | null = null;

	function upgrade(database: IDBDatabase): void {
		if (!database.objectStoreNames.contains(KEY_STORE)) {
			database.createObjectStore(KEY_STORE, { keyPath: 'id' });
		}
	}

	async function openDatabase(): Promise<IDBDatabase> {
		if (db) return db;
		try {
			db = await openWithin(
				deps.indexedDB(),
				KEY_DB,
				KEY_DB_VERSION,
				upgrade,
				KEY_DB_OPEN_LIMIT_MS,
				'Key database open timed out'
			);
		} catch (error) {
			console.error('[ClientCrypto] Failed to open key database:', error);
			throw error;
		}
		db.onversionchange = () => {
			db?.close();
			db = null;
		};
		return db;
	}

	async function readRecord(database: IDBDatabase): Promise<KeyRecord | undefined> {
		const tx = database.transaction(KEY_STORE, 'readonly');
		return requestResult(tx.objectStore(KEY_STORE).get(KEY_RECORD_ID)) as Promise<
			KeyRecord | undefined
		>;
	}

	async function storeRecord(record: KeyRecord): Promise<void> {
		if (!db) throw new Error('IndexedDB not open - cannot store encryption key');
		const tx = db.transaction(KEY_STORE, 'readwrite');
		const done = transactionDone(tx);
		tx.objectStore(KEY_STORE).put(record);
		await done;
	}

	/** A fresh key: its bytes exist only long enough to be hashed, then the key is locked. */
	async function generate(forUser: string): Promise<KeyRecord> {
		const subtle = deps.subtle();
		const raw = new Uint8Array(deps.randomBytes(32));
		try {
			const hash = new Uint8Array(await subtle.digest('SHA-256', raw));
			const locked = await subtle.importKey('raw', raw, { name: 'AES-GCM', length: 256 }, false, [
				'encrypt',
				'decrypt'
			]);
			return {
				id: KEY_RECORD_ID,
				userId: forUser,
				key: locked,
				keyHash: bytesToBase64(hash),
				createdAt: deps.now()
			};
		} finally {
			raw.fill(0);
		}
	}

	async function load(forUser: string): Promise<void> {
		const database = await openDatabase();
		const stored = await readRecord(database);
		let record: KeyRecord;
		if (stored && stored.userId === forUser && isCryptoKey(stored.key)) {
			record = stored;
		} else {
			if (stored) console.info('[ClientCrypto] User changed, generating new key');
			record = await generate(forUser);
			await storeRecord(record);
		}
		key = record.key;
		keyHash = record.keyHash;
		userId = forUser;
	}

	function init(forUser: string): Promise<void> {
		if (running && running.userId === forUser) return running.promise;
		const promise = load(forUser).catch((error) => {
			if (running?.promise === promise) running = null;
			throw error;
		});
		running = { userId: forUser, promise };
		return promise;
	}

	function requireKey(): CryptoKey {
		if (!key) throw new Error(NOT_INITIALIZED);
		return key;
	}

	async function encryptWith(iv: Uint8Array<ArrayBuffer>, text: string): Promise<string> {
		const sealed = await deps
			.subtle()
			.encrypt({ name: 'AES-GCM', iv }, requireKey(), encoder.encode(text));
		return bytesToBase64(new Uint8Array(sealed));
	}

	async function decryptWith(iv: Uint8Array<ArrayBuffer>, ciphertext: string): Promise<string> {
		const opened = await deps
			.subtle()
			.decrypt({ name: 'AES-GCM', iv }, requireKey(), base64ToBytes(ciphertext));
		return decoder.decode(opened);
	}

	function freshIv(): Uint8Array<ArrayBuffer> {
		return new Uint8Array(deps.randomBytes(12));
	}

	async function encrypt(text: string): Promise<{ ciphertext: string; iv: string }> {
		requireKey();
		const iv = freshIv();
		return { ciphertext: await encryptWith(iv, text), iv: bytesToBase64(iv) };
	}

	async function decrypt(ciphertext: string, iv: string): Promise<string> {
		requireKey();
		return decryptWith(base64ToBytes(iv), ciphertext);
	}

	/**
	 * One vector is stored per record. AES-GCM must never seal two texts under one key with the
	 * same nonce (the two keystreams cancel, and the tags can be forged), so each field seals
	 * under the record's vector with a hash of the field's name mixed into its last four bytes:
	 * a field reads back whichever other fields are read with it.
	 */
	function fieldIv(iv: Uint8Array<ArrayBuffer>, name: string): Uint8Array<ArrayBuffer> {
		let hash = 0x811c9dc5;
		for (let i = 0; i < name.length; i++) hash = Math.imul(hash ^ name.charCodeAt(i), 0x01000193);
		const nonce = new Uint8Array(iv);
		const view = new DataView(nonce.buffer);
		view.setUint32(8, (view.getUint32(8) ^ hash) >>> 0);
		return nonce;
	}

	async function encryptFields<T extends FieldRecord>(
		record: T,
		names: readonly string[]
	): Promise<T & { _encrypted: true; _iv: string }> {
		requireKey();
		const iv = freshIv();
		const copy: FieldRecord = { ...record };
		await Promise.all(
			names.map(async (name) => {
				const value = record[name];
				if (typeof value === 'string') copy[name] = await encryptWith(fieldIv(iv, name), value);
			})
		);
		copy._encrypted = true;
		copy._iv = bytesToBase64(iv);
		return copy as T & { _encrypted: true; _iv: string };
	}

	async function decryptFields<T extends FieldRecord>(
		record: T,
		names: readonly string[]
	): Promise<T> {
		requireKey();
		if (!record._encrypted || typeof record._iv !== 'string') return record;
		const iv = base64ToBytes(record._iv);
		const copy: FieldRecord = { ...record };
		for (const name of names) {
			const value = record[name];
			if (typeof value !== 'string') continue;
			try {
				copy[name] = await decryptWith(fieldIv(iv, name), value);
			} catch {
				throw new DecryptionError(name);
			}
		}
		delete copy._encrypted;
		delete copy._iv;
		return copy as T;
	}

	async function clear(): Promise<void> {
		key = null;
		keyHash = null;
		userId = null;
		running = null;
		let database: IDBDatabase;
		try {
			database = await openDatabase();
		} catch {
			throw new Error('Failed to open key database for deletion');
		}
		const tx = database.transaction(KEY_STORE, 'readwrite');
		const done = transactionDone(tx);
		tx.objectStore(KEY_STORE).delete(KEY_RECORD_ID);
		await done;
	}

	return {
		init,
		encrypt,
		decrypt,
		encryptFields,
		decryptFields,
		getKeyHash: () => keyHash,
		/** The key for the search index's workers: the locked key object, never its bytes. */
		getKeyMaterial: () => key,
		getUserId: () => userId,
		isInitialized: () => key !== null,
		clear
	};
}

export type ClientCrypto = ReturnType<typeof createClientCrypto>;

export const clientCrypto = createClientCrypto();
