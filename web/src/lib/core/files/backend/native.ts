/**
 * Typed calls of the native commands the file layer uses, and the race that keeps a probe from
 * hanging identity work.
 */
import { invoke } from '$lib/platform/bridge';
import type { TextRead } from './types';

export class DeadlineError extends Error {
	constructor(message: string) {
		super(message);
		this.name = 'DeadlineError';
	}
}

/** Races a call against a timer; the timer rejects with `message`. */
export function raceDeadline<T>(call: Promise<T>, ms: number, message: string): Promise<T> {
	let timer: ReturnType<typeof setTimeout> | undefined;
	const timeout = new Promise<never>((_, reject) => {
		timer = setTimeout(() => reject(new DeadlineError(message)), Math.max(0, ms));
	});
	return Promise.race([call, timeout]).finally(() => clearTimeout(timer));
}

/** The text of a rejection, whatever its kind. */
export function rejectionText(error: unknown): string {
	if (typeof error === 'string') return error;
	if (error instanceof Error) return error.message;
	if (
		error &&
		typeof error === 'object' &&
		typeof (error as { message?: unknown }).message === 'string'
	) {
		return (error as { message: string }).message;
	}
	return String(error);
}

export const fsReadTextFile = (path: string) => invoke<TextRead>('fs_read_text_file', { path });
export const fsFileExists = (path: string) => invoke<boolean>('fs_file_exists', { path });
export const fsDirExists = (path: string) => invoke<boolean>('fs_dir_exists', { path });
export const fsPathExists = (path: string) => invoke<boolean>('fs_path_exists', { path });
export const fsCanonicalize = (path: string) => invoke<unknown>('fs_canonicalize', { path });
export const fsCanonicalFilesPresent = (paths: string[]) =>
	invoke<boolean>('fs_canonical_files_present', { paths });

export interface DirEntry {
	name: string;
	is_dir: boolean;
	is_file?: boolean;
	mtime_ms?: number | null;
	/** Regular files only. */
	size?: number;
	inode?: string;
}

export const fsReadDir = (path: string) => invoke<DirEntry[]>('fs_read_dir', { path });
