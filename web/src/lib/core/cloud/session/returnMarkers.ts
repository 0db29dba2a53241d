/**
 * Where the desktop app goes after a sign-in that finished in the system browser. The entry
 * point that starts such a sign-in writes its marker (and takes the other two, so that at most
 * one is live); the deep link that completes the sign-in takes all three. A marker older than
 * ten minutes belongs to a sign-in that was given up, and leads nowhere.
 */
import { readStorage, removeStorage, writeStorage } from '$lib/core/stores/storage';

export const EDIT_RETURN_KEY = 'pending-edit-return-file-id';
export const SYNC_RETURN_KEY = 'pending-sync-return';
export const CLOUD_RETURN_KEY = 'pending-cloud-return';
export const RETURN_MARKER_MAX_AGE_MS = 600_000;

function fresh(ts: unknown, now: number): boolean {
	return typeof ts === 'number' && Number.isFinite(ts) && now - ts <= RETURN_MARKER_MAX_AGE_MS;
}

/** Reads a marker and removes it, whatever it held. */
function take(key: string): Record<string, unknown> | null {
	const text = readStorage(key);
	removeStorage(key);
	if (text === null) return null;
	try {
		const value: unknown = JSON.parse(text);
		return value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : null;
	} catch {
		return null;
	}
}

export function rememberEditReturn(fileId: string, now: number = Date.now()): void {
	if (!fileId) return;
	writeStorage(EDIT_RETURN_KEY, JSON.stringify({ fileId, ts: now }));
}

export function rememberSyncReturn(now: number = Date.now()): void {
	writeStorage(SYNC_RETURN_KEY, JSON.stringify({ ts: now }));
}

export function rememberCloudReturn(now: number = Date.now()): void {
	writeStorage(CLOUD_RETURN_KEY, JSON.stringify({ ts: now }));
}

/** "/edit/<fileId>" for a fresh, well-formed marker; null otherwise. The key is gone after. */
export function takeEditReturn(now: number = Date.now()): string | null {
	const marker = take(EDIT_RETURN_KEY);
	if (!marker || typeof marker.fileId !== 'string' || marker.fileId === '') return null;
	return fresh(marker.ts, now) ? `/edit/${marker.fileId}` : null;
}

export function takeSyncReturn(now: number = Date.now()): boolean {
	return fresh(take(SYNC_RETURN_KEY)?.ts, now);
}

export function takeCloudReturn(now: number = Date.now()): boolean {
	return fresh(take(CLOUD_RETURN_KEY)?.ts, now);
}

/** A file renamed while its sign-in is under way keeps its return. */
export function renameEditReturn(oldId: string, newId: string): void {
	const text = readStorage(EDIT_RETURN_KEY);
	if (text === null) return;
	try {
		const marker = JSON.parse(text) as Record<string, unknown>;
		if (marker?.fileId !== oldId) return;
		writeStorage(EDIT_RETURN_KEY, JSON.stringify({ ...marker, fileId: newId }));
	} catch {
		// an unreadable marker is left for take to drop
	}
}
