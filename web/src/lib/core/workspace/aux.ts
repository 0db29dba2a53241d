/** Auxiliary reads and writes that could hang run with a time-out and never throw. */
import { DeadlineError, raceDeadline } from '$lib/core/files/backend/native';

export const AUX_TIMEOUT_MS = 3000;

/** The call's answer, or null (logged with its label) when it failed or took too long. */
export async function auxiliary<T>(label: string, call: () => Promise<T>): Promise<T | null> {
	try {
		return await raceDeadline(
			call(),
			AUX_TIMEOUT_MS,
			`${label} timed out after ${AUX_TIMEOUT_MS}ms`
		);
	} catch (error) {
		console.warn(
			`[LocalFilesStore] ${label} failed:`,
			error instanceof DeadlineError ? error.message : error
		);
		return null;
	}
}
