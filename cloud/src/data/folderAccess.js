// Per-folder access inside an organisation's space. The organisation's admins reach every
// folder; a regular member reaches a folder only through an entry for them or for one of
// their teams (Everyone included) on that folder or a folder above it. A folder without any
// such entry is hidden ("restricted"), which is also how a new folder starts.
//
// The "Shared local files" tree is the exception: every member may read it, and since each
// note there mirrors one member's local file, its author may change it and any member may add
// one; nobody is granted more than reading through an entry.
import crypto from 'node:crypto';
import { isoAt } from './time.js';

export const PERMISSIONS = ['read', 'write', 'admin'];
const RANK = { read: 1, write: 2, admin: 3 };
const ORG_ADMINS = new Set(['superadmin', 'admin']);
// Outside an organisation a space role decides alone.
const SPACE_ROLE_PERMISSION = { owner: 'admin', editor: 'write', viewer: 'read' };

export const atLeast = (permission, wanted) => (RANK[permission] ?? 0) >= RANK[wanted];

export function createFolderAccess({ db, clock, spaces, folders }) {
	const orgOfSpace = db.prepare('SELECT * FROM organizations WHERE space_id = ?');
	const orgRole = db.prepare('SELECT role FROM org_members WHERE org_id = ? AND user_id = ?');
	const teamsOf = db.prepare(
		'SELECT tm.team_id FROM team_members tm JOIN teams t ON t.id = tm.team_id WHERE t.org_id = ? AND tm.user_id = ?'
	);
	const entriesOn = db.prepare('SELECT * FROM folder_access WHERE folder_id = ?');
	const entryById = db.prepare('SELECT * FROM folder_access WHERE id = ? AND folder_id = ?');

	/** The folder and the folders above it, the folder first. */
	function chain(folder) {
		const found = [];
		for (let at = folder; at; at = at.parent_id ? folders.byId(at.parent_id) : null) {
			found.push(at);
			if (found.length > 64) break;
		}
		return found;
	}

	const inSharedLocalFilesTree = (folder) => chain(folder).some((f) => f.is_shared_local_files);

	/**
	 * What a user may do with a folder: "read", "write", "admin", or null when the folder is
	 * not theirs to see. `grants` lets a caller that checks many folders of one space reuse
	 * the user's grants.
	 */
	function permission(userId, folder, grants = grantsIn(userId, folder.space_id)) {
		if (!grants) return null;
		if (grants.all) return grants.all;
		const path = chain(folder);
		if (path.some((f) => f.is_shared_local_files)) return 'read';
		let best = null;
		for (const f of path) {
			for (const entry of grants.byFolder.get(f.id) ?? []) {
				if (!best || RANK[entry] > RANK[best]) best = entry;
			}
		}
		return best;
	}

	/** The entries that apply to a user in a space: {all} for admins, else {byFolder}, or null. */
	function grantsIn(userId, spaceId) {
		const role = spaces.role(spaceId, userId);
		if (!role) return null;
		const org = orgOfSpace.get(spaceId);
		if (!org) return { all: SPACE_ROLE_PERMISSION[role] ?? 'read' };
		if (ORG_ADMINS.has(orgRole.get(org.id, userId)?.role)) return { all: 'admin' };
		const teams = teamsOf.all(org.id, userId).map((row) => row.team_id);
		const marks = teams.map(() => '?').join(', ');
		const rows = db
			.prepare(
				`SELECT a.folder_id, a.permission FROM folder_access a JOIN folders f ON f.id = a.folder_id
				 WHERE f.space_id = ? AND (a.user_id = ?${teams.length ? ` OR a.team_id IN (${marks})` : ''})`
			)
			.all(spaceId, userId, ...teams);
		const byFolder = new Map();
		for (const row of rows) {
			if (!byFolder.has(row.folder_id)) byFolder.set(row.folder_id, []);
			byFolder.get(row.folder_id).push(row.permission);
		}
		return { byFolder };
	}

	/** The ids of a space's folders that the user may see, or null for all of them. */
	function readableIds(userId, spaceId) {
		const grants = grantsIn(userId, spaceId);
		if (!grants) return new Set();
		if (grants.all) return null;
		return new Set(
			folders
				.ofSpace(spaceId)
				.filter((folder) => permission(userId, folder, grants))
				.map((folder) => folder.id)
		);
	}

	function view(entry) {
		const team = entry.team_id
			? db.prepare('SELECT name FROM teams WHERE id = ?').get(entry.team_id)
			: null;
		const person = entry.user_id
			? db
					.prepare(
						`SELECT u.email, COALESCE(b.name, json_extract(u.user_metadata, '$.name')) AS name
						 FROM users u LEFT JOIN backend_users b ON b.id = u.id WHERE u.id = ?`
					)
					.get(entry.user_id)
			: null;
		return {
			id: entry.id,
			folder_id: entry.folder_id,
			team_id: entry.team_id,
			user_id: entry.user_id,
			...(team ? { team_name: team.name } : {}),
			...(person ? { user_email: person.email, user_name: person.name ?? null } : {}),
			permission: entry.permission,
			created_at: entry.created_at
		};
	}

	/** Grants or changes; answers {entry, created}. */
	const grant = db.transaction((folderId, { teamId = null, userId = null }, level) => {
		const column = teamId ? 'team_id' : 'user_id';
		const existing = db
			.prepare(`SELECT * FROM folder_access WHERE folder_id = ? AND ${column} = ?`)
			.get(folderId, teamId ?? userId);
		if (existing) {
			db.prepare('UPDATE folder_access SET permission = ? WHERE id = ?').run(level, existing.id);
			return { entry: entryById.get(existing.id, folderId), created: false };
		}
		const id = crypto.randomUUID();
		db.prepare(
			'INSERT INTO folder_access (id, folder_id, team_id, user_id, permission, created_at) VALUES (?, ?, ?, ?, ?, ?)'
		).run(id, folderId, teamId, userId, level, isoAt(clock()));
		return { entry: entryById.get(id, folderId), created: true };
	});

	return {
		permission,
		readableIds,
		inSharedLocalFilesTree,
		orgOfSpace: (spaceId) => orgOfSpace.get(spaceId) ?? null,
		isOrgAdmin: (spaceId, userId) => grantsIn(userId, spaceId)?.all === 'admin',
		entries: (folderId) => entriesOn.all(folderId).map(view),
		entry: (folderId, entryId) => entryById.get(entryId, folderId) ?? null,
		view,
		grant,
		revoke: (entryId) => db.prepare('DELETE FROM folder_access WHERE id = ?').run(entryId),
		/** The members of the folder's space who may see it. */
		readers(folder) {
			return spaces
				.memberIds(folder.space_id)
				.filter((userId) => permission(userId, folder) !== null);
		}
	};
}
