/**
 * Typed calls of the native commands the file layer uses, and the race that keeps a probe from
 * hanging identity work.
 */
import * as native from '$lib/platform/bridge/commands.generated';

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

export const fsReadTextFile = (path: string) => native.fsReadTextFile({ path });
export const fsFileExists = (path: string) => native.fsFileExists({ path });
export const fsDirExists = (path: string) => native.fsDirExists({ path });
export const fsPathExists = (path: string) => native.fsPathExists({ path });
export const fsCanonicalize = (path: string) => native.fsCanonicalize({ path });
export const fsCanonicalFilesPresent = (paths: string[]) =>
	native.fsCanonicalFilesPresent({ paths });

export interface DirEntry {
	name: string;
	is_dir: boolean;
	is_file?: boolean;
	mtime_ms?: number | null;
	/** Regular files only. */
	size?: number | null;
	inode?: string | null;
}

export const fsReadDir = (path: string) => native.fsReadDir({ path });
