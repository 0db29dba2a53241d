/**
 * The one connection to the local files database: opened on first use, given up when another
 * window upgrades the schema, and opened again by the next caller. Every failure leaves the way
 * open for a new attempt.
 */
import { openDB, unwrap, type OpenDBCallbacks } from 'idb';
import {
	DB_NAME,
	DB_VERSION,
	incompatibility,
	LocalFilesSchemaError,
	upgradeSchema,
	type LocalFilesDatabase,
	type LocalFilesSchema
} from './schema';

export const OPEN_TIMEOUT_MS = 8000;
export const BLOCKED_MESSAGE = 'Database blocked by another tab';
export const OPEN_TIMEOUT_MESSAGE = 'IndexedDB init timeout';

function isVersionError(error: unknown): boolean {
	return (error as { name?: unknown } | null)?.name === 'VersionError';
}

export class DatabaseConnection {
	#db: LocalFilesDatabase | null = null;
	#attempt: Promise<LocalFilesDatabase> | null = null;
	readonly #name: string;
	readonly #timeoutMs: number;

	constructor(name = DB_NAME, timeoutMs = OPEN_TIMEOUT_MS) {
		this.#name = name;
		this.#timeoutMs = timeoutMs;
	}

	/** The open connection, or null when none is open now (readers then answer empty). */
	get current(): LocalFilesDatabase | null {
		return this.#db;
	}

	/** Opens the database once; concurrent callers share the attempt. */
	ready(): Promise<LocalFilesDatabase> {
		if (this.#db) return Promise.resolve(this.#db);
		this.#attempt ??= this.#attemptWithTimeout().finally(() => {
			this.#attempt = null;
		});
		return this.#attempt;
	}

	close(): void {
		this.#db?.close();
		this.#db = null;
	}

	#attemptWithTimeout(): Promise<LocalFilesDatabase> {
		let settled = false;
		return new Promise<LocalFilesDatabase>((resolve, reject) => {
			const settle = (outcome: () => void) => {
				if (settled) return false;
				settled = true;
				clearTimeout(timer);
				outcome();
				return true;
			};
			const timer = setTimeout(
				() => settle(() => reject(new Error(OPEN_TIMEOUT_MESSAGE))),
				this.#timeoutMs
			);
			const onBlocked = () => {
				console.error('[LocalFilesDb] Database blocked - close other tabs');
				settle(() => reject(new Error(BLOCKED_MESSAGE)));
			};
			this.#open(onBlocked).then(
				(db) => {
					// An attempt given up on (time-out, blocked) must not keep a connection that
					// would hold back other windows' upgrades.
					if (!settle(() => resolve(this.#keep(db)))) db.close();
				},
				(error: unknown) => settle(() => reject(error))
			);
		});
	}

	async #open(onBlocked: () => void): Promise<LocalFilesDatabase> {
		const callbacks: OpenDBCallbacks<LocalFilesSchema> = {
			upgrade: (db, oldVersion, _newVersion, tx) => upgradeSchema(db, oldVersion, tx),
			blocked: onBlocked,
			blocking: () => {
				console.debug('[LocalFilesDb] Closing for a database version upgrade');
				this.#forget();
			},
			terminated: () => this.#forget()
		};
		let reported = false;
		try {
			try {
				return await openDB<LocalFilesSchema>(this.#name, DB_VERSION, callbacks);
			} catch (error) {
				if (!isVersionError(error)) {
					console.error('[LocalFilesDb] Open error:', error);
					reported = true;
					throw error;
				}
			}
			// A newer version wrote this database: use it as it is when it still has all we read.
			const db = await openDB<LocalFilesSchema>(this.#name, undefined, callbacks);
			const reason = incompatibility(unwrap(db));
			if (reason !== null) {
				db.close();
				throw new LocalFilesSchemaError(reason);
			}
			return db;
		} catch (error) {
			if (!reported && !(error instanceof LocalFilesSchemaError)) {
				console.error('[LocalFilesDb] Init exception:', error);
			}
			throw error;
		}
	}

	#keep(db: LocalFilesDatabase): LocalFilesDatabase {
		this.#db = db;
		console.debug('[LocalFilesDb] Initialized');
		return db;
	}

	#forget(): void {
		this.#db?.close();
		this.#db = null;
	}
}
