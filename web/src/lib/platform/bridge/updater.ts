/**
 * The desktop shell's updater, as the page sees it. `check` asks the release server (the
 * native side reads the configured endpoint) and answers the offered update or null; an offered
 * update downloads its package (the native side verifies the package's signature with the
 * configured key before it keeps it), installs it over the program, and is released with
 * `close`. The updater's native state holds one offered update at a time, named by its `rid`.
 */
import {
	updaterCheck,
	updaterDownload,
	updaterDownloadAndInstall,
	updaterInstall
} from './commands.generated';

/** What `plugin:updater|check` answers for an offered release. */
export interface UpdateMetadata {
	rid: number;
	currentVersion: string;
	version: string;
	date?: string | null;
	body?: string | null;
}

export interface UpdateCallOptions {
	/** Milliseconds the native side may spend on the call's network work. */
	timeout?: number;
}

export class Update {
	readonly rid: number;
	readonly currentVersion: string;
	readonly version: string;
	readonly date: string | null;
	readonly body: string | null;
	#closed = false;

	constructor(metadata: UpdateMetadata) {
		this.rid = metadata.rid;
		this.currentVersion = metadata.currentVersion;
		this.version = metadata.version;
		this.date = metadata.date ?? null;
		this.body = metadata.body ?? null;
	}

	get closed(): boolean {
		return this.#closed;
	}

	#open(operation: string): void {
		if (this.#closed) throw new Error(`updater: ${operation} on a released update`);
	}

	/** Downloads the package and verifies its signature; nothing is kept when either fails. */
	async download(options: UpdateCallOptions = {}): Promise<void> {
		this.#open('download');
		await updaterDownload({ rid: this.rid, timeout: options.timeout ?? null });
	}

	/** Installs the downloaded, verified package over the program; the old one stays on failure. */
	async install(): Promise<void> {
		this.#open('install');
		await updaterInstall({ rid: this.rid });
	}

	async downloadAndInstall(options: UpdateCallOptions = {}): Promise<void> {
		this.#open('download_and_install');
		await updaterDownloadAndInstall({
			rid: this.rid,
			timeout: options.timeout ?? null
		});
	}

	/**
	 * Lets go of the update. The native side forgets an offered update by itself when the next
	 * check replaces it; this only makes later calls on the released object fail.
	 */
	async close(): Promise<void> {
		this.#closed = true;
	}
}

function isMetadata(value: unknown): value is UpdateMetadata {
	if (value === null || typeof value !== 'object') return false;
	const { rid, version, currentVersion } = value as Record<string, unknown>;
	return (
		typeof rid === 'number' && typeof version === 'string' && typeof currentVersion === 'string'
	);
}

/** Asks the release server; null when no newer release is offered. */
export async function check(options: UpdateCallOptions = {}): Promise<Update | null> {
	const answer = await updaterCheck({
		timeout: options.timeout ?? null
	});
	if (answer === null || answer === undefined) return null;
	if (!isMetadata(answer)) throw new TypeError('updater: malformed answer to check');
	return new Update(answer);
}
