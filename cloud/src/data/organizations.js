// Organisations: each has one shared space, members with roles, teams (one of them,
// "Everyone", holds every member) and reusable invitation links that last 7 days.
import crypto from 'node:crypto';
import { hashToken, newSecretToken } from '../auth/secretTokens.js';
import { isoAt } from './time.js';

export const INVITE_LIFETIME_MS = 7 * 24 * 60 * 60 * 1000;
export const EVERYONE_TEAM = 'Everyone';
// What an organisation role may do in the organisation's space.
const SPACE_ROLE = { superadmin: 'owner', admin: 'editor', member: 'editor' };

export function createOrganizations({ db, clock, spaces, changes }) {
	const now = () => isoAt(clock());
	const byId = db.prepare('SELECT * FROM organizations WHERE id = ?');
	const memberRow = db.prepare('SELECT * FROM org_members WHERE org_id = ? AND user_id = ?');
	const everyoneOf = db.prepare('SELECT * FROM teams WHERE org_id = ? AND is_everyone = 1');

	function view(org, userId) {
		const count = db
			.prepare('SELECT COUNT(*) AS n FROM org_members WHERE org_id = ?')
			.get(org.id).n;
		return {
			id: org.id,
			name: org.name,
			superadmin_id: org.superadmin_id,
			space_id: org.space_id,
			member_count: count,
			user_role: memberRow.get(org.id, userId)?.role ?? null,
			created_at: org.created_at
		};
	}

	function addMember(org, userId, role) {
		db.prepare(
			'INSERT OR REPLACE INTO org_members (org_id, user_id, role, joined_at) VALUES (?, ?, ?, ?)'
		).run(org.id, userId, role, now());
		spaces.addMember(org.space_id, userId, SPACE_ROLE[role]);
		const everyone = everyoneOf.get(org.id);
		db.prepare('INSERT OR IGNORE INTO team_members (id, team_id, user_id) VALUES (?, ?, ?)').run(
			crypto.randomUUID(),
			everyone.id,
			userId
		);
	}

	const create = db.transaction((name, userId) => {
		const id = crypto.randomUUID();
		const space = spaces.createShared(name, id);
		db.prepare(
			'INSERT INTO organizations (id, name, superadmin_id, space_id, created_at) VALUES (?, ?, ?, ?, ?)'
		).run(id, name, userId, space.id, now());
		db.prepare(
			'INSERT INTO teams (id, org_id, name, is_everyone, created_at) VALUES (?, ?, ?, 1, ?)'
		).run(crypto.randomUUID(), id, EVERYONE_TEAM, now());
		addMember(byId.get(id), userId, 'superadmin');
		return byId.get(id);
	});

	const remove = db.transaction((org) => {
		for (const note of db.prepare('SELECT id FROM notes WHERE space_id = ?').all(org.space_id))
			changes.record(org.space_id, 'note', note.id, 'deleted');
		for (const folder of db.prepare('SELECT id FROM folders WHERE space_id = ?').all(org.space_id))
			changes.record(org.space_id, 'folder', folder.id, 'deleted');
		db.prepare('DELETE FROM notes WHERE space_id = ?').run(org.space_id);
		db.prepare('UPDATE folders SET parent_id = NULL WHERE space_id = ?').run(org.space_id);
		db.prepare('DELETE FROM folders WHERE space_id = ?').run(org.space_id);
		db.prepare('DELETE FROM organizations WHERE id = ?').run(org.id);
		db.prepare('DELETE FROM spaces WHERE id = ?').run(org.space_id);
	});

	const removeMember = db.transaction((org, userId) => {
		db.prepare('DELETE FROM org_members WHERE org_id = ? AND user_id = ?').run(org.id, userId);
		db.prepare('DELETE FROM space_members WHERE space_id = ? AND user_id = ?').run(
			org.space_id,
			userId
		);
		db.prepare(
			'DELETE FROM team_members WHERE user_id = ? AND team_id IN (SELECT id FROM teams WHERE org_id = ?)'
		).run(userId, org.id);
		// Coming back through a new invitation starts without the old folders.
		db.prepare(
			'DELETE FROM folder_access WHERE user_id = ? AND folder_id IN (SELECT id FROM folders WHERE space_id = ?)'
		).run(userId, org.space_id);
	});

	return {
		byId: (id) => byId.get(id),
		role: (orgId, userId) => memberRow.get(orgId, userId)?.role ?? null,
		forUser: (userId) =>
			db
				.prepare(
					'SELECT o.* FROM organizations o JOIN org_members m ON m.org_id = o.id WHERE m.user_id = ? ORDER BY o.created_at'
				)
				.all(userId),
		view,
		create,
		rename: (org, name) => {
			db.prepare('UPDATE organizations SET name = ? WHERE id = ?').run(name, org.id);
			db.prepare('UPDATE spaces SET name = ? WHERE id = ?').run(name, org.space_id);
		},
		remove,
		members: (orgId) =>
			db
				.prepare(
					`SELECT m.user_id, u.email AS user_email, COALESCE(b.name, json_extract(u.user_metadata, '$.name'), '') AS user_name, m.role
					FROM org_members m JOIN users u ON u.id = m.user_id LEFT JOIN backend_users b ON b.id = m.user_id
					WHERE m.org_id = ? ORDER BY m.joined_at`
				)
				.all(orgId),
		addMember,
		removeMember,
		setRole: db.transaction((org, userId, role) => {
			db.prepare('UPDATE org_members SET role = ? WHERE org_id = ? AND user_id = ?').run(
				role,
				org.id,
				userId
			);
			spaces.addMember(org.space_id, userId, SPACE_ROLE[role]);
		}),
		createInvite(org, userId) {
			const token = newSecretToken();
			const invite = {
				id: crypto.randomUUID(),
				created_at: now(),
				expires_at: isoAt(clock() + INVITE_LIFETIME_MS)
			};
			db.prepare(
				'INSERT INTO org_invites (id, org_id, token_hash, created_by, created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?)'
			).run(invite.id, org.id, hashToken(token), userId, invite.created_at, invite.expires_at);
			return { ...invite, token };
		},
		invites: (orgId) =>
			db
				.prepare(
					'SELECT id, created_at, expires_at FROM org_invites WHERE org_id = ? AND expires_at > ? ORDER BY created_at'
				)
				.all(orgId, now()),
		deleteInvite: (orgId, inviteId) =>
			db.prepare('DELETE FROM org_invites WHERE id = ? AND org_id = ?').run(inviteId, orgId)
				.changes === 1,
		/** The organisation a live invitation token leads to, or null. */
		inviteTarget(token) {
			if (typeof token !== 'string') return null;
			const invite = db
				.prepare('SELECT * FROM org_invites WHERE token_hash = ? AND expires_at > ?')
				.get(hashToken(token), now());
			return invite ? { invite, org: byId.get(invite.org_id) } : null;
		},
		teams: (orgId) =>
			db
				.prepare(
					`SELECT t.id, t.name, t.is_everyone, (SELECT COUNT(*) FROM team_members tm WHERE tm.team_id = t.id) AS member_count
					FROM teams t WHERE t.org_id = ? ORDER BY t.is_everyone DESC, t.created_at`
				)
				.all(orgId)
				.map((team) => ({ ...team, is_everyone: !!team.is_everyone })),
		team: (orgId, teamId) =>
			db.prepare('SELECT * FROM teams WHERE id = ? AND org_id = ?').get(teamId, orgId),
		createTeam(orgId, name) {
			const id = crypto.randomUUID();
			db.prepare('INSERT INTO teams (id, org_id, name, created_at) VALUES (?, ?, ?, ?)').run(
				id,
				orgId,
				name,
				now()
			);
			return id;
		},
		renameTeam: (teamId, name) =>
			db.prepare('UPDATE teams SET name = ? WHERE id = ?').run(name, teamId),
		deleteTeam: (teamId) => db.prepare('DELETE FROM teams WHERE id = ?').run(teamId),
		teamMembers: (teamId) =>
			db
				.prepare(
					'SELECT tm.id, tm.user_id, u.email AS user_email FROM team_members tm JOIN users u ON u.id = tm.user_id WHERE tm.team_id = ? ORDER BY u.email'
				)
				.all(teamId),
		addTeamMember: (teamId, userId) =>
			db
				.prepare('INSERT OR IGNORE INTO team_members (id, team_id, user_id) VALUES (?, ?, ?)')
				.run(crypto.randomUUID(), teamId, userId),
		removeTeamMember: (teamId, userId) =>
			db.prepare('DELETE FROM team_members WHERE team_id = ? AND user_id = ?').run(teamId, userId)
				.changes === 1
	};
}
