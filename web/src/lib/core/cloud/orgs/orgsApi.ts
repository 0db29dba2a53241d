/**
 * The organisation, team and folder-access endpoints, one thin function each; like every call
 * through `apiClient` none throws. The invitation lookup is the only one made without a session.
 */
import { apiClient } from '../api/apiClient';

export interface Organization {
	id: string;
	name: string;
	superadmin_id: string;
	member_count?: number;
	user_role?: string | null;
	[key: string]: unknown;
}

export interface Member {
	user_id: string;
	user_email?: string | null;
	user_name?: string | null;
	role: 'superadmin' | 'admin' | 'member' | string;
	[key: string]: unknown;
}

export interface Invite {
	id: string;
	token?: string;
	created_at: string;
	expires_at: string;
	[key: string]: unknown;
}

export interface Team {
	id: string;
	name: string;
	is_everyone?: boolean;
	member_count?: number | null;
	[key: string]: unknown;
}

export interface TeamMember {
	id: string;
	user_id: string;
	user_email?: string | null;
	[key: string]: unknown;
}

export interface InviteDetails {
	org_name: string;
	[key: string]: unknown;
}

export type AccessPermission = 'read' | 'write' | 'admin';

export interface FolderAccessEntry {
	id: string;
	team_id?: string | null;
	user_id?: string | null;
	team_name?: string | null;
	user_email?: string | null;
	user_name?: string | null;
	permission: AccessPermission;
	[key: string]: unknown;
}

const id = encodeURIComponent;
const org = (orgId: string) => `/api/organizations/${id(orgId)}`;

export const orgsApi = {
	list: () => apiClient.get<Organization[]>('/api/organizations'),
	create: (name: string) => apiClient.post<Organization>('/api/organizations', { name }),
	rename: (orgId: string, name: string) => apiClient.patch<Organization>(org(orgId), { name }),
	remove: (orgId: string) => apiClient.delete(org(orgId)),
	members: (orgId: string) => apiClient.get<Member[]>(`${org(orgId)}/members`),
	removeMember: (orgId: string, userId: string) =>
		apiClient.delete(`${org(orgId)}/members/${id(userId)}`),
	changeRole: (orgId: string, userId: string, role: string) =>
		apiClient.patch<Member>(`${org(orgId)}/members/${id(userId)}`, { role }),
	createInvite: (orgId: string) => apiClient.post<Invite>(`${org(orgId)}/invites`),
	invites: (orgId: string) => apiClient.get<Invite[]>(`${org(orgId)}/invites`),
	revokeInvite: (orgId: string, inviteId: string) =>
		apiClient.delete(`${org(orgId)}/invites/${id(inviteId)}`),
	inviteDetails: (token: string) => apiClient.publicGet<InviteDetails>(`/api/invites/${id(token)}`),
	acceptInvite: (token: string) =>
		apiClient.post<Organization>(
			`/api/invites/${id(token)}/accept`,
			undefined,
			{},
			{
				skipOfflineQueue: true
			}
		)
};

export type OrgsApi = typeof orgsApi;

export const teamsApi = {
	list: (orgId: string) => apiClient.get<Team[]>(`${org(orgId)}/teams`),
	create: (orgId: string, name: string) => apiClient.post<Team>(`${org(orgId)}/teams`, { name }),
	rename: (orgId: string, teamId: string, name: string) =>
		apiClient.patch<Team>(`${org(orgId)}/teams/${id(teamId)}`, { name }),
	remove: (orgId: string, teamId: string) => apiClient.delete(`${org(orgId)}/teams/${id(teamId)}`),
	members: (orgId: string, teamId: string) =>
		apiClient.get<TeamMember[]>(`${org(orgId)}/teams/${id(teamId)}/members`),
	addMember: (orgId: string, teamId: string, userId: string) =>
		apiClient.post<TeamMember>(`${org(orgId)}/teams/${id(teamId)}/members`, { user_id: userId }),
	removeMember: (orgId: string, teamId: string, userId: string) =>
		apiClient.delete(`${org(orgId)}/teams/${id(teamId)}/members/${id(userId)}`)
};

export type TeamsApi = typeof teamsApi;

export const folderAccessApi = {
	list: (folderId: string) =>
		apiClient.get<FolderAccessEntry[]>(`/api/folders/${id(folderId)}/access`),
	grant: (
		folderId: string,
		who: { team_id: string } | { user_id: string },
		permission: AccessPermission
	) =>
		apiClient.post<FolderAccessEntry>(
			`/api/folders/${id(folderId)}/access`,
			{ ...who, permission },
			{},
			{ skipOfflineQueue: true }
		),
	revoke: (folderId: string, entryId: string) =>
		apiClient.delete(
			`/api/folders/${id(folderId)}/access/${id(entryId)}`,
			{},
			{
				skipOfflineQueue: true
			}
		)
};

export type FolderAccessApi = typeof folderAccessApi;
