// The schema as a list of steps; the database's user_version says how many have run. A new
// step is appended, never edited, so an existing data folder moves forward on its next start.

export const MIGRATIONS = [
	`
	CREATE TABLE users (
		id TEXT PRIMARY KEY,
		email TEXT NOT NULL UNIQUE COLLATE NOCASE,
		password_hash TEXT,
		provider TEXT NOT NULL DEFAULT 'email',
		user_metadata TEXT NOT NULL DEFAULT '{}',
		email_confirmed_at TEXT,
		confirmation_sent_at TEXT,
		recovery_sent_at TEXT,
		last_sign_in_at TEXT,
		created_at TEXT NOT NULL,
		updated_at TEXT NOT NULL
	);
	CREATE TABLE auth_sessions (
		id TEXT PRIMARY KEY,
		user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
		method TEXT NOT NULL,
		created_at TEXT NOT NULL
	);
	CREATE TABLE refresh_tokens (
		token_hash TEXT PRIMARY KEY,
		session_id TEXT NOT NULL REFERENCES auth_sessions(id) ON DELETE CASCADE,
		user_id TEXT NOT NULL,
		revoked INTEGER NOT NULL DEFAULT 0,
		created_at TEXT NOT NULL
	);
	CREATE INDEX refresh_tokens_session ON refresh_tokens(session_id);
	-- One-time secrets: PKCE authorisation codes, e-mail links and connector codes.
	CREATE TABLE one_time_codes (
		code_hash TEXT PRIMARY KEY,
		kind TEXT NOT NULL,
		user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
		code_challenge TEXT,
		code_challenge_method TEXT,
		redirect_to TEXT,
		method TEXT,
		expires_at INTEGER NOT NULL,
		used_at INTEGER
	);
	CREATE TABLE outbox (
		id INTEGER PRIMARY KEY AUTOINCREMENT,
		to_email TEXT NOT NULL,
		kind TEXT NOT NULL,
		subject TEXT NOT NULL,
		link TEXT NOT NULL,
		created_at TEXT NOT NULL
	);
	CREATE TABLE backend_users (
		id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
		email TEXT NOT NULL,
		name TEXT NOT NULL,
		created_at TEXT NOT NULL,
		updated_at TEXT NOT NULL
	);
	CREATE TABLE spaces (
		id TEXT PRIMARY KEY,
		type TEXT NOT NULL CHECK (type IN ('personal', 'shared')),
		organization_id TEXT,
		name TEXT NOT NULL,
		owner_id TEXT REFERENCES users(id) ON DELETE CASCADE,
		created_at TEXT NOT NULL
	);
	CREATE UNIQUE INDEX spaces_personal ON spaces(owner_id) WHERE type = 'personal';
	CREATE TABLE space_members (
		space_id TEXT NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
		user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
		role TEXT NOT NULL,
		PRIMARY KEY (space_id, user_id)
	);
	CREATE TABLE folders (
		id TEXT PRIMARY KEY,
		space_id TEXT NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
		parent_id TEXT REFERENCES folders(id),
		name TEXT NOT NULL,
		is_default INTEGER NOT NULL DEFAULT 0,
		is_shared_local_files INTEGER NOT NULL DEFAULT 0,
		created_by TEXT,
		created_at TEXT NOT NULL,
		updated_at TEXT NOT NULL,
		deleted_at TEXT
	);
	CREATE INDEX folders_space ON folders(space_id);
	CREATE TABLE notes (
		id TEXT PRIMARY KEY,
		folder_id TEXT NOT NULL REFERENCES folders(id),
		space_id TEXT NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
		title TEXT NOT NULL,
		description TEXT NOT NULL DEFAULT '',
		content TEXT NOT NULL DEFAULT '',
		published_content TEXT,
		metadata TEXT NOT NULL DEFAULT '{}',
		save_count INTEGER NOT NULL DEFAULT 0,
		revision INTEGER NOT NULL DEFAULT 0,
		is_published INTEGER NOT NULL DEFAULT 0,
		slug TEXT NOT NULL,
		file_path TEXT,
		file_bound INTEGER NOT NULL DEFAULT 0,
		created_by TEXT,
		last_edited_by TEXT,
		created_at TEXT NOT NULL,
		updated_at TEXT NOT NULL,
		last_edited_at TEXT NOT NULL,
		deleted_at TEXT
	);
	CREATE INDEX notes_folder ON notes(folder_id);
	CREATE INDEX notes_space ON notes(space_id, updated_at);
	CREATE TABLE versions (
		id TEXT PRIMARY KEY,
		note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
		version_number INTEGER NOT NULL,
		title TEXT NOT NULL,
		description TEXT NOT NULL DEFAULT '',
		content TEXT NOT NULL,
		metadata TEXT NOT NULL DEFAULT '{}',
		created_by TEXT,
		created_at TEXT NOT NULL,
		UNIQUE (note_id, version_number)
	);
	CREATE TABLE assets (
		note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
		file_name TEXT NOT NULL,
		sha256 TEXT NOT NULL,
		size_bytes INTEGER NOT NULL,
		content_type TEXT NOT NULL,
		data BLOB NOT NULL,
		created_at TEXT NOT NULL,
		PRIMARY KEY (note_id, file_name)
	);
	CREATE TABLE shares (
		note_id TEXT PRIMARY KEY REFERENCES notes(id) ON DELETE CASCADE,
		created_by TEXT NOT NULL,
		created_at TEXT NOT NULL
	);
	CREATE TABLE presence (
		note_id TEXT NOT NULL,
		user_id TEXT NOT NULL,
		user_name TEXT NOT NULL,
		editing INTEGER NOT NULL DEFAULT 0,
		seen_at INTEGER NOT NULL,
		PRIMARY KEY (note_id, user_id)
	);
	CREATE TABLE tickets (
		ticket_hash TEXT PRIMARY KEY,
		user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
		expires_at INTEGER NOT NULL,
		used_at INTEGER
	);
	-- Every change to a folder or note, tombstones included, for the delta download.
	CREATE TABLE changes (
		seq INTEGER PRIMARY KEY AUTOINCREMENT,
		space_id TEXT NOT NULL,
		entity TEXT NOT NULL CHECK (entity IN ('folder', 'note')),
		entity_id TEXT NOT NULL,
		op TEXT NOT NULL CHECK (op IN ('created', 'updated', 'deleted')),
		at TEXT NOT NULL
	);
	CREATE INDEX changes_space_at ON changes(space_id, at);
	CREATE TABLE idempotent_answers (
		user_id TEXT NOT NULL,
		idempotency_key TEXT NOT NULL,
		method TEXT NOT NULL,
		path TEXT NOT NULL,
		status INTEGER NOT NULL,
		headers TEXT NOT NULL,
		body TEXT NOT NULL,
		created_at INTEGER NOT NULL,
		PRIMARY KEY (user_id, idempotency_key)
	);
	CREATE TABLE oauth_clients (
		id TEXT PRIMARY KEY,
		name TEXT NOT NULL,
		redirect_uris TEXT NOT NULL
	);
	`,
	`
	CREATE TABLE organizations (
		id TEXT PRIMARY KEY,
		name TEXT NOT NULL,
		superadmin_id TEXT NOT NULL REFERENCES users(id),
		space_id TEXT NOT NULL REFERENCES spaces(id),
		created_at TEXT NOT NULL
	);
	CREATE TABLE org_members (
		org_id TEXT NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
		user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
		role TEXT NOT NULL CHECK (role IN ('superadmin', 'admin', 'member')),
		joined_at TEXT NOT NULL,
		PRIMARY KEY (org_id, user_id)
	);
	CREATE TABLE org_invites (
		id TEXT PRIMARY KEY,
		org_id TEXT NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
		token_hash TEXT NOT NULL UNIQUE,
		created_by TEXT NOT NULL,
		created_at TEXT NOT NULL,
		expires_at TEXT NOT NULL
	);
	CREATE TABLE teams (
		id TEXT PRIMARY KEY,
		org_id TEXT NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
		name TEXT NOT NULL,
		is_everyone INTEGER NOT NULL DEFAULT 0,
		created_at TEXT NOT NULL
	);
	CREATE TABLE team_members (
		id TEXT PRIMARY KEY,
		team_id TEXT NOT NULL REFERENCES teams(id) ON DELETE CASCADE,
		user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
		UNIQUE (team_id, user_id)
	);
	`,
	`
	CREATE TABLE api_keys (
		id TEXT PRIMARY KEY,
		user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
		key_hash TEXT NOT NULL UNIQUE,
		key_prefix TEXT NOT NULL,
		name TEXT NOT NULL,
		key_type TEXT NOT NULL CHECK (key_type IN ('mcp', 'vault')),
		last_used_at TEXT,
		created_at TEXT NOT NULL,
		expires_at TEXT
	);
	ALTER TABLE users ADD COLUMN deletion_scheduled_at TEXT;
	`,
	`
	-- Who may see or change a folder of an organisation, and the folders below it: a team
	-- (Everyone included) or one member, never both in one entry.
	CREATE TABLE folder_access (
		id TEXT PRIMARY KEY,
		folder_id TEXT NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
		team_id TEXT REFERENCES teams(id) ON DELETE CASCADE,
		user_id TEXT REFERENCES users(id) ON DELETE CASCADE,
		permission TEXT NOT NULL CHECK (permission IN ('read', 'write', 'admin')),
		created_at TEXT NOT NULL,
		CHECK ((team_id IS NULL) <> (user_id IS NULL))
	);
	CREATE UNIQUE INDEX folder_access_team ON folder_access(folder_id, team_id) WHERE team_id IS NOT NULL;
	CREATE UNIQUE INDEX folder_access_user ON folder_access(folder_id, user_id) WHERE user_id IS NOT NULL;
	-- Before this step every member could change every folder of an organisation; those folders
	-- stay open to Everyone instead of disappearing from the members' lists.
	INSERT INTO folder_access (id, folder_id, team_id, permission, created_at)
		SELECT lower(hex(randomblob(16))), f.id, t.id, 'write', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
		FROM folders f
		JOIN organizations o ON o.space_id = f.space_id
		JOIN teams t ON t.org_id = o.id AND t.is_everyone = 1
		WHERE f.parent_id IS NULL AND f.is_shared_local_files = 0;
	`,
	`
	-- A connector granted only "prompts:read" gets a key that reads and never writes.
	ALTER TABLE api_keys ADD COLUMN read_only INTEGER NOT NULL DEFAULT 0;
	`,
	`
	-- What people send the maker: feedback (image sizes only, not the pictures), messages of
	-- the contact form, the waiting list and one row per desktop installation.
	CREATE TABLE feedback (
		id TEXT PRIMARY KEY,
		user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
		email TEXT NOT NULL,
		message TEXT NOT NULL,
		version TEXT NOT NULL,
		platform TEXT NOT NULL,
		image_count INTEGER NOT NULL,
		image_bytes INTEGER NOT NULL,
		created_at TEXT NOT NULL
	);
	CREATE TABLE contact_messages (
		id TEXT PRIMARY KEY,
		name TEXT NOT NULL,
		email TEXT NOT NULL,
		subject TEXT NOT NULL,
		message TEXT NOT NULL,
		created_at TEXT NOT NULL
	);
	CREATE TABLE waitlist (
		email TEXT PRIMARY KEY COLLATE NOCASE,
		user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
		created_at TEXT NOT NULL
	);
	CREATE TABLE desktop_installs (
		install_id TEXT PRIMARY KEY,
		platform TEXT NOT NULL,
		version TEXT NOT NULL,
		first_seen_at TEXT NOT NULL,
		last_seen_at TEXT NOT NULL
	);
	`
];

export const SCHEMA_VERSION = MIGRATIONS.length;
