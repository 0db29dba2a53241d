// Opens the service's one SQLite file and brings its schema up to date.
import fs from 'node:fs';
import Database from 'better-sqlite3';
import { MIGRATIONS, SCHEMA_VERSION } from './schema.js';

export function openDatabase(file) {
	const db = new Database(file);
	// Password hashes and token hashes are in here: the owner alone may read it.
	fs.chmodSync(file, 0o600);
	db.pragma('journal_mode = WAL');
	db.pragma('foreign_keys = ON');
	db.pragma('busy_timeout = 2000');
	const current = db.pragma('user_version', { simple: true });
	if (current > SCHEMA_VERSION) {
		db.close();
		throw new Error(
			`The data file has schema version ${current}; this service knows up to ${SCHEMA_VERSION}`
		);
	}
	for (let version = current; version < SCHEMA_VERSION; version++) {
		db.transaction(() => {
			db.exec(MIGRATIONS[version]);
			db.pragma(`user_version = ${version + 1}`);
		})();
	}
	return db;
}
