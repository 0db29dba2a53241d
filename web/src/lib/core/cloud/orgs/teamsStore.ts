/**
 * The teams of each organisation and the members of each team. `clear` (sign-out, another
 * user) raises the epoch; an answer that arrives after it answers {success false} and touches
 * nothing.
 */
import { get, writable } from 'svelte/store';
import { countListStrings, registerPerfListStore } from '$lib/core/perf/memory';
import { registerUserScopedReset } from '$lib/core/stores/userScopedResets';
import type { ApiError, ApiResult } from '../api/apiClient';
import { teamsApi, type Team, type TeamMember, type TeamsApi } from './orgsApi';
import type { StoreAnswer } from './organizationsStore';

export interface TeamsState {
	teamsByOrg: Record<string, Team[]>;
	membersByTeam: Record<string, TeamMember[]>;
	loading: boolean;
	error: string | null;
}

const initial = (): TeamsState => ({
	teamsByOrg: {},
	membersByTeam: {},
	loading: false,
	error: null
});

export function createTeamsStore(api: TeamsApi) {
	const store = writable<TeamsState>(initial());
	let epoch = 0;

	async function call<T>(send: () => Promise<ApiResult<T>>): Promise<ApiResult<T> | null> {
		const mine = epoch;
		const result = await send();
		return mine === epoch ? result : null;
	}

	function failed(error: ApiError | null, fallback: string): { success: false; error: string } {
		const message = error?.message || fallback;
		store.update((s) => ({ ...s, loading: false, error: message }));
		return { success: false, error: message };
	}

	const setTeams = (orgId: string, edit: (teams: Team[]) => Team[]) =>
		store.update((s) => ({
			...s,
			teamsByOrg: { ...s.teamsByOrg, [orgId]: edit(s.teamsByOrg[orgId] ?? []) }
		}));

	async function loadTeamMembers(
		orgId: string,
		teamId: string
	): Promise<StoreAnswer<{ members: TeamMember[] }>> {
		const result = await call(() => api.members(orgId, teamId));
		if (!result) return { success: false };
		if (!Array.isArray(result.data)) return failed(result.error, 'Failed to load team members');
		const members = result.data;
		store.update((s) => ({ ...s, membersByTeam: { ...s.membersByTeam, [teamId]: members } }));
		return { success: true, members };
	}

	return {
		subscribe: store.subscribe,

		async loadForOrg(orgId: string): Promise<StoreAnswer<{ teams: Team[] }>> {
			store.update((s) => ({ ...s, loading: true, error: null }));
			const result = await call(() => api.list(orgId));
			if (!result) return { success: false };
			if (!Array.isArray(result.data)) return failed(result.error, 'Failed to load teams');
			const teams = result.data;
			setTeams(orgId, () => teams);
			store.update((s) => ({ ...s, loading: false }));
			return { success: true, teams };
		},

		async createTeam(orgId: string, name: string): Promise<StoreAnswer<{ team: Team }>> {
			const result = await call(() => api.create(orgId, name));
			if (!result) return { success: false };
			if (!result.data) return failed(result.error, 'Failed to create team');
			const team = result.data;
			setTeams(orgId, (teams) => [...teams, team]);
			return { success: true, team };
		},

		async updateTeam(
			orgId: string,
			teamId: string,
			name: string
		): Promise<StoreAnswer<{ team: Team }>> {
			const result = await call(() => api.rename(orgId, teamId, name));
			if (!result) return { success: false };
			if (!result.data) return failed(result.error, 'Failed to rename team');
			const team = result.data;
			setTeams(orgId, (teams) => teams.map((t) => (t.id === teamId ? { ...t, ...team } : t)));
			return { success: true, team };
		},

		async deleteTeam(orgId: string, teamId: string): Promise<StoreAnswer> {
			const result = await call(() => api.remove(orgId, teamId));
			if (!result) return { success: false };
			if (result.error) return failed(result.error, 'Failed to delete team');
			setTeams(orgId, (teams) => teams.filter((t) => t.id !== teamId));
			store.update((s) => {
				const membersByTeam = { ...s.membersByTeam };
				delete membersByTeam[teamId];
				return { ...s, membersByTeam };
			});
			return { success: true };
		},

		loadTeamMembers,

		async addTeamMember(
			orgId: string,
			teamId: string,
			userId: string
		): Promise<StoreAnswer<{ members: TeamMember[] }>> {
			const result = await call(() => api.addMember(orgId, teamId, userId));
			if (!result) return { success: false };
			if (result.error) return failed(result.error, 'Failed to add member');
			return loadTeamMembers(orgId, teamId);
		},

		async removeTeamMember(orgId: string, teamId: string, userId: string): Promise<StoreAnswer> {
			const result = await call(() => api.removeMember(orgId, teamId, userId));
			if (!result) return { success: false };
			if (result.error) return failed(result.error, 'Failed to remove member');
			store.update((s) => ({
				...s,
				membersByTeam: {
					...s.membersByTeam,
					[teamId]: (s.membersByTeam[teamId] ?? []).filter((m) => m.user_id !== userId)
				}
			}));
			return { success: true };
		},

		getTeamsForOrg: (orgId: string): Team[] => get(store).teamsByOrg[orgId] ?? [],
		getMembersForTeam: (teamId: string): TeamMember[] => get(store).membersByTeam[teamId] ?? [],

		clear(): void {
			epoch += 1;
			store.set(initial());
		}
	};
}

export const teamsStore = createTeamsStore(teamsApi);

registerUserScopedReset(() => teamsStore.clear());
registerPerfListStore('teams', () =>
	countListStrings(Object.values(get(teamsStore).teamsByOrg).flat())
);
registerPerfListStore('teamMembers', () =>
	countListStrings(Object.values(get(teamsStore).membersByTeam).flat())
);
