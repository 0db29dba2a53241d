// Spaces and who may use them. Every user has a personal space with a default folder, made the
// first time the user is seen.
import crypto from 'node:crypto';
import { isoAt } from './time.js';

export const DEFAULT_FOLDER_NAME = 'Notes';
const WRITE_ROLES = new Set(['owner', 'editor']);

export function createSpaces({ db, clock }) {
	const personalOf = db.prepare("SELECT * FROM spaces WHERE owner_id = ? AND type = 'personal'");
	const insertSpace = db.prepare(
		'INSERT INTO spaces (id, type, organization_id, name, owner_id, created_at) VALUES (?, ?, ?, ?, ?, ?)'
	);
	const insertMember = db.prepare(
		'INSERT OR REPLACE INTO space_members (space_id, user_id, role) VALUES (?, ?, ?)'
	);
	const insertFolder = db.prepare(`INSERT INTO folders
		(id, space_id, parent_id, name, is_default, created_by, created_at, updated_at)
		VALUES (?, ?, NULL, ?, 1, ?, ?, ?)`);
	const forUser = db.prepare(`SELECT s.*, m.role FROM spaces s
		JOIN space_members m ON m.space_id = s.id WHERE m.user_id = ?
		ORDER BY s.type = 'personal' DESC, s.created_at`);
	const roleOf = db.prepare('SELECT role FROM space_members WHERE space_id = ? AND user_id = ?');
	const members = db.prepare('SELECT user_id FROM space_members WHERE space_id = ?');
	const byId = db.prepare('SELECT * FROM spaces WHERE id = ?');

	const ensurePersonal = db.transaction((user) => {
		const existing = personalOf.get(user.id);
		if (existing) return existing;
		const now = isoAt(clock());
		const id = crypto.randomUUID();
		insertSpace.run(id, 'personal', null, 'Personal', user.id, now);
		insertMember.run(id, user.id, 'owner');
		insertFolder.run(crypto.randomUUID(), id, DEFAULT_FOLDER_NAME, user.id, now, now);
		return personalOf.get(user.id);
	});

	return {
		ensurePersonal,
		byId: (id) => byId.get(id),
		personalOf: (userId) => personalOf.get(userId),
		listFor: (userId) => forUser.all(userId),
		idsFor: (userId) => forUser.all(userId).map((space) => space.id),
		role: (spaceId, userId) => roleOf.get(spaceId, userId)?.role ?? null,
		canWrite: (spaceId, userId) => WRITE_ROLES.has(roleOf.get(spaceId, userId)?.role),
		memberIds: (spaceId) => members.all(spaceId).map((row) => row.user_id),
		addMember: (spaceId, userId, role) => insertMember.run(spaceId, userId, role),
		createShared(name, organizationId) {
			const id = crypto.randomUUID();
			insertSpace.run(id, 'shared', organizationId, name, null, isoAt(clock()));
			return byId.get(id);
		}
	};
}

export function publicSpace(space) {
	return {
		id: space.id,
		type: space.type,
		organization_id: space.organization_id,
		name: space.name,
		role: space.role,
		created_at: space.created_at
	};
}
