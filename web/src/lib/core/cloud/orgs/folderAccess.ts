/** The rules of a shared folder's access settings, apart from the screen that shows them. */
import type { AccessPermission, FolderAccessEntry, Member, Team } from './orgsApi';

export type GlobalAccess = AccessPermission | 'restricted';

export const PERMISSION_LABELS: Record<GlobalAccess, string> = {
	restricted: 'Hidden',
	read: 'View',
	write: 'Edit',
	admin: 'Admin'
};

/** A folder shared from local files is read-only for everyone but its owner's files. */
export function isSharedLocalFiles(folder: {
	is_shared_local_files?: unknown;
	in_shared_local_files_tree?: unknown;
}): boolean {
	return !!folder.is_shared_local_files || !!folder.in_shared_local_files_tree;
}

export function globalOptions(sharedLocal: boolean): GlobalAccess[] {
	return sharedLocal ? ['read'] : ['restricted', 'read', 'write'];
}

export function personOptions(sharedLocal: boolean): AccessPermission[] {
	return sharedLocal ? ['read'] : ['read', 'write', 'admin'];
}

export const everyoneTeam = (teams: readonly Team[]) => teams.find((t) => t.is_everyone) ?? null;

export function globalAccess(
	entries: readonly FolderAccessEntry[],
	everyone: Team | null,
	sharedLocal: boolean
): GlobalAccess {
	const entry = everyone ? entries.find((e) => e.team_id === everyone.id) : undefined;
	return entry?.permission ?? (sharedLocal ? 'read' : 'restricted');
}

export const individualEntries = (entries: readonly FolderAccessEntry[]) =>
	entries.filter((e) => !!e.user_id);

/** Up to five regular members without access of their own whose e-mail or name holds the text. */
export function memberCandidates(
	members: readonly Member[],
	entries: readonly FolderAccessEntry[],
	text: string
): Member[] {
	const holders = new Set(individualEntries(entries).map((e) => e.user_id));
	const needle = text.trim().toLowerCase();
	return members
		.filter((m) => !holders.has(m.user_id) && m.role !== 'admin' && m.role !== 'superadmin')
		.filter(
			(m) =>
				!needle ||
				(m.user_email ?? '').toLowerCase().includes(needle) ||
				(m.user_name ?? '').toLowerCase().includes(needle)
		)
		.slice(0, 5);
}

export function entryName(entry: FolderAccessEntry): string {
	return entry.user_name || entry.user_email || entry.team_name || 'Unknown';
}
