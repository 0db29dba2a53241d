/** The page form of a native `CommandError` ({error_type, message} on the wire). */
export interface CommandError {
	errorType: string;
	message: string;
}

/**
 * Reads a rejection as a `CommandError`. Plain message strings and transport failures answer
 * null, so callers can tell the three kinds of rejection apart.
 */
export function parseCommandError(value: unknown): CommandError | null {
	if (value === null || typeof value !== 'object') return null;
	const { error_type: errorType, message } = value as Record<string, unknown>;
	if (typeof errorType !== 'string' || typeof message !== 'string') return null;
	return { errorType, message };
}

/** A tracked folder whose root has gone from the disk. */
export class FolderRootNotFoundError extends Error {
	constructor(message = 'Folder root not found') {
		super(message);
		this.name = 'FolderRootNotFoundError';
	}
}
