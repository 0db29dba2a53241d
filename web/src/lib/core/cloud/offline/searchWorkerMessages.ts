/**
 * The two short-lived workers of the offline search index: one decrypts the persisted index,
 * the other encrypts it, so that neither step blocks the page. Each receives its own copy of the
 * key (the non-extractable key object, never its bytes), answers once and is terminated.
 */
import { base64ToBytes, bytesToBase64 } from './clientCrypto';

export interface LoadRequest {
	type: 'load';
	ciphertext: string;
	iv: string;
	keyMaterial: CryptoKey;
}

export interface PersistRequest {
	type: 'persist';
	plaintext: Uint8Array;
	keyMaterial: CryptoKey;
}

export type LoadAnswer =
	| {
			type: 'load-result';
			success: true;
			plaintext: Uint8Array;
			timing: { decryptMs: number; totalMs: number; sizeKB: number };
	  }
	| { type: 'load-result'; success: false; error: string };

export type PersistAnswer =
	| {
			type: 'persist-result';
			success: true;
			ciphertext: string;
			iv: string;
			timing: { encryptMs: number; totalMs: number; sizeKB: number };
	  }
	| { type: 'persist-result'; success: false; error: string };

const message = (error: unknown, fallback: string) =>
	(error instanceof Error && error.message) || fallback;

const unknownType = (type: unknown) => `Unknown message type: ${String(type)}`;

export async function handleLoad(
	request: { type?: unknown } & Partial<Omit<LoadRequest, 'type'>>,
	subtle: SubtleCrypto = crypto.subtle,
	now: () => number = () => performance.now()
): Promise<LoadAnswer> {
	if (request.type !== 'load') {
		return { type: 'load-result', success: false, error: unknownType(request.type) };
	}
	try {
		const begun = now();
		const sealed = base64ToBytes(request.ciphertext!);
		const decryptStart = now();
		const plain = new Uint8Array(
			await subtle.decrypt(
				{ name: 'AES-GCM', iv: base64ToBytes(request.iv!) },
				request.keyMaterial!,
				sealed
			)
		);
		const end = now();
		return {
			type: 'load-result',
			success: true,
			plaintext: plain,
			timing: {
				decryptMs: end - decryptStart,
				totalMs: end - begun,
				sizeKB: Math.round(sealed.length / 1024)
			}
		};
	} catch (error) {
		return { type: 'load-result', success: false, error: message(error, 'Decryption failed') };
	}
}

export async function handlePersist(
	request: { type?: unknown } & Partial<Omit<PersistRequest, 'type'>>,
	subtle: SubtleCrypto = crypto.subtle,
	now: () => number = () => performance.now()
): Promise<PersistAnswer> {
	if (request.type !== 'persist') {
		return { type: 'persist-result', success: false, error: unknownType(request.type) };
	}
	try {
		const begun = now();
		const iv = crypto.getRandomValues(new Uint8Array(12));
		const plain = new Uint8Array(request.plaintext!);
		const sealed = new Uint8Array(
			await subtle.encrypt({ name: 'AES-GCM', iv }, request.keyMaterial!, plain)
		);
		const encrypted = now();
		const ciphertext = bytesToBase64(sealed);
		return {
			type: 'persist-result',
			success: true,
			ciphertext,
			iv: bytesToBase64(iv),
			timing: {
				encryptMs: encrypted - begun,
				totalMs: now() - begun,
				sizeKB: Math.round(plain.length / 1024)
			}
		};
	} catch (error) {
		return { type: 'persist-result', success: false, error: message(error, 'Encryption failed') };
	}
}
