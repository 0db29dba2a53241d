/**
 * The signed-in user's organisations with their members and invites. The data belongs to one
 * user: a load for another user, a sign-out or `reset` empties it, and an answer that arrives
 * after its request or the store's epoch moved on is dropped, so a late answer never fills the
 * next user's state.
 */
import { get, writable } from 'svelte/store';
import { countListStrings, registerPerfListStore } from '$lib/core/perf/memory';
import { registerUserScopedReset } from '$lib/core/stores/userScopedResets';
import type { ApiError, ApiResult } from '../api/apiClient';
import { orgsApi, type Invite, type Member, type Organization, type OrgsApi } from './orgsApi';

export interface OrganizationsState {
	organizations: Organization[];
	selectedOrgId: string | null;
	membersByOrg: Record<string, Member[]>;
	invitesByOrg: Record<string, Invite[]>;
	loading: boolean;
	loaded: boolean;
	error: string | null;
}

export type StoreAnswer<T = object> = ({ success: true } & T) | { success: false; error?: string };

const initial = (): OrganizationsState => ({
	organizations: [],
	selectedOrgId: null,
	membersByOrg: {},
	invitesByOrg: {},
	loading: false,
	loaded: false,
	error: null
});

const STALE: StoreAnswer<never> = { success: false };

export function createOrganizationsStore(api: OrgsApi) {
	const store = writable<OrganizationsState>(initial());
	let boundUser: string | null = null;
	let pending: { user: string | null; run: Promise<StoreAnswer> } | null = null;
	let request = 0;
	let epoch = 0;

	const patch = (fields: Partial<OrganizationsState>) => store.update((s) => ({ ...s, ...fields }));

	/** Runs a call; null when the store moved on (another epoch) while it ran. */
	async function call<T>(send: () => Promise<ApiResult<T>>): Promise<ApiResult<T> | null> {
		const mine = epoch;
		const result = await send();
		return mine === epoch ? result : null;
	}

	function failed(error: ApiError | null, fallback: string): { success: false; error: string } {
		const message = error?.message || fallback;
		patch({ error: message });
		return { success: false, error: message };
	}

	function reset(): void {
		epoch += 1;
		request += 1;
		pending = null;
		boundUser = null;
		store.set(initial());
	}

	async function runLoad(): Promise<StoreAnswer> {
		const mine = ++request;
		const myEpoch = epoch;
		patch({ loading: true });
		const result = await api.list();
		if (mine !== request || myEpoch !== epoch) return STALE;
		if (result.error || !Array.isArray(result.data)) {
			patch({ loading: false, loaded: true });
			return failed(result.error, 'Failed to load organizations');
		}
		patch({ organizations: result.data, loading: false, loaded: true, error: null });
		return { success: true };
	}

	return {
		subscribe: store.subscribe,
		reset,

		load(userId?: string | null): Promise<StoreAnswer> {
			if (userId !== undefined && userId !== boundUser) {
				reset();
				boundUser = userId;
			}
			if (pending && pending.user === boundUser) return pending.run;
			const run = runLoad().finally(() => {
				if (pending?.run === run) pending = null;
			});
			pending = { user: boundUser, run };
			return run;
		},

		async createOrganization(name: string): Promise<StoreAnswer<{ organization: Organization }>> {
			const result = await call(() => api.create(name));
			if (!result) return STALE;
			if (!result.data) return failed(result.error, 'Failed to create organization');
			const organization = result.data;
			store.update((s) => ({
				...s,
				organizations: [...s.organizations, organization],
				selectedOrgId: organization.id
			}));
			return { success: true, organization };
		},

		async updateOrganization(
			orgId: string,
			name: string
		): Promise<StoreAnswer<{ organization: Organization }>> {
			const result = await call(() => api.rename(orgId, name));
			if (!result) return STALE;
			if (!result.data) return failed(result.error, 'Failed to rename organization');
			const organization = result.data;
			store.update((s) => ({
				...s,
				organizations: s.organizations.map((o) => (o.id === orgId ? { ...o, ...organization } : o))
			}));
			return { success: true, organization };
		},

		async deleteOrganization(orgId: string): Promise<StoreAnswer> {
			const result = await call(() => api.remove(orgId));
			if (!result) return STALE;
			if (result.error) return failed(result.error, 'Failed to delete organization');
			store.update((s) => ({
				...s,
				organizations: s.organizations.filter((o) => o.id !== orgId),
				selectedOrgId: s.selectedOrgId === orgId ? null : s.selectedOrgId
			}));
			return { success: true };
		},

		selectOrganization(orgId: string | null): void {
			patch({ selectedOrgId: orgId });
		},

		async loadMembers(orgId: string): Promise<StoreAnswer<{ members: Member[] }>> {
			const result = await call(() => api.members(orgId));
			if (!result) return STALE;
			if (!Array.isArray(result.data)) return failed(result.error, 'Failed to load members.');
			const members = result.data;
			store.update((s) => ({ ...s, membersByOrg: { ...s.membersByOrg, [orgId]: members } }));
			return { success: true, members };
		},

		async removeMember(orgId: string, userId: string): Promise<StoreAnswer> {
			const result = await call(() => api.removeMember(orgId, userId));
			if (!result) return STALE;
			if (result.error) return failed(result.error, 'Failed to remove member');
			store.update((s) => ({
				...s,
				membersByOrg: {
					...s.membersByOrg,
					[orgId]: (s.membersByOrg[orgId] ?? []).filter((m) => m.user_id !== userId)
				},
				organizations: s.organizations.map((o) =>
					o.id === orgId ? { ...o, member_count: Math.max(0, (o.member_count ?? 1) - 1) } : o
				)
			}));
			return { success: true };
		},

		async updateMemberRole(
			orgId: string,
			userId: string,
			role: string
		): Promise<StoreAnswer<{ member: Member }>> {
			const result = await call(() => api.changeRole(orgId, userId, role));
			if (!result) return STALE;
			if (result.error) return failed(result.error, 'Failed to update role');
			const member = { ...(result.data ?? {}), user_id: userId, role } as Member;
			store.update((s) => ({
				...s,
				membersByOrg: {
					...s.membersByOrg,
					[orgId]: (s.membersByOrg[orgId] ?? []).map((m) =>
						m.user_id === userId ? { ...m, ...member } : m
					)
				}
			}));
			return { success: true, member };
		},

		async loadInvites(orgId: string): Promise<StoreAnswer<{ invites: Invite[] }>> {
			const result = await call(() => api.invites(orgId));
			if (!result) return STALE;
			if (!Array.isArray(result.data)) return failed(result.error, 'Failed to load invites');
			const invites = result.data;
			store.update((s) => ({ ...s, invitesByOrg: { ...s.invitesByOrg, [orgId]: invites } }));
			return { success: true, invites };
		},

		async createInvite(orgId: string): Promise<StoreAnswer<{ invite: Invite }>> {
			const result = await call(() => api.createInvite(orgId));
			if (!result) return STALE;
			if (!result.data) return failed(result.error, 'Failed to create invite');
			const invite = result.data;
			store.update((s) => ({
				...s,
				invitesByOrg: { ...s.invitesByOrg, [orgId]: [...(s.invitesByOrg[orgId] ?? []), invite] }
			}));
			return { success: true, invite };
		},

		async deleteInvite(orgId: string, inviteId: string): Promise<StoreAnswer> {
			const result = await call(() => api.revokeInvite(orgId, inviteId));
			if (!result) return STALE;
			if (result.error) return failed(result.error, 'Failed to revoke invite');
			store.update((s) => ({
				...s,
				invitesByOrg: {
					...s.invitesByOrg,
					[orgId]: (s.invitesByOrg[orgId] ?? []).filter((i) => i.id !== inviteId)
				}
			}));
			return { success: true };
		},

		async acceptInvite(token: string): Promise<StoreAnswer<{ organization: Organization }>> {
			const result = await call(() => api.acceptInvite(token));
			if (!result) return STALE;
			if (!result.data) return failed(result.error, 'Failed to join organization');
			const organization = result.data;
			store.update((s) => ({
				...s,
				organizations: s.organizations.some((o) => o.id === organization.id)
					? s.organizations
					: [...s.organizations, organization]
			}));
			return { success: true, organization };
		},

		/** The data as it stands, for code outside components. */
		current: () => get(store)
	};
}

export const organizationsStore = createOrganizationsStore(orgsApi);

registerUserScopedReset(() => organizationsStore.reset());
registerPerfListStore('organizations', () =>
	countListStrings(get(organizationsStore).organizations)
);
registerPerfListStore('organizationMembers', () =>
	countListStrings(Object.values(get(organizationsStore).membersByOrg).flat())
);
registerPerfListStore('organizationInvites', () =>
	countListStrings(Object.values(get(organizationsStore).invitesByOrg).flat())
);
