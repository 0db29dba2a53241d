import { get } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import type { ApiResult } from '../api/apiClient';
import { createOrganizationsStore } from './organizationsStore';
import type { Organization, OrgsApi } from './orgsApi';
import { initials, inviteAge, inviteExpiry, inviteLink, organizationNameProblem } from './people';
import { createTeamsStore } from './teamsStore';

const NOW = Date.parse('2026-03-10T12:00:00Z');
const at = (ms: number) => new Date(NOW + ms).toISOString();
const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

describe('initials', () => {
	it.each([
		['Ada Byron Lovelace', 'ada@x.test', 'AL'],
		['  grace   hopper ', null, 'GH'],
		['Linus', null, 'LI'],
		['Q', null, 'Q'],
		['', 'zoe@x.test', 'ZO'],
		[null, '  ', '??'],
		[undefined, undefined, '??']
	])('%s / %s → %s', (name, email, expected) => {
		expect(initials(name, email)).toBe(expected);
	});
});

describe('invite ages and expiries', () => {
	it.each([
		[-30_000, 'just now'],
		[-59 * MIN, '59m ago'],
		[-HOUR, '1h ago'],
		[-(23 * HOUR + 59 * MIN), '23h ago'],
		[-(3 * DAY + 5 * HOUR), '3d ago']
	])('made %i ms ago reads %s', (offset, text) => {
		expect(inviteAge(at(offset), NOW)).toBe(text);
	});

	it.each([
		[7 * DAY, 'expires in 7 days'],
		[6 * DAY + HOUR, 'expires in 7 days'],
		[DAY, 'expires tomorrow'],
		[3 * HOUR, 'expires tomorrow'],
		[0, 'expired'],
		[-HOUR, 'expired'],
		[-3 * DAY, 'expired']
	])('expiring at %i ms from now reads %s', (offset, text) => {
		expect(inviteExpiry(at(offset), NOW)).toBe(text);
	});

	it('the link points at the site, whatever its trailing slash', () => {
		expect(inviteLink('https://tevra.app/', 'a/b')).toBe('https://tevra.app/invite/a%2Fb');
	});
});

describe('organisation names', () => {
	it.each([
		['', 'Organization', 'Organization name is required'],
		['   ', 'Organization', 'Organization name is required'],
		['x'.repeat(101), 'Organization', 'Organization name must be 100 characters or less'],
		['x'.repeat(101), 'Team', 'Team name must be 100 characters or less'],
		['x'.repeat(100), 'Team', null],
		['Acme', 'Organization', null]
	] as const)('%j as %s → %s', (name, what, problem) => {
		expect(organizationNameProblem(name, what)).toBe(problem);
	});
});

function answer<T>(data: T | null, error: string | null = null, status = 200): ApiResult<T> {
	return {
		data,
		error: error ? { error: 'x', message: error } : null,
		headers: new Headers(),
		status: error ? status : 200
	};
}

function deferred<T>() {
	let resolve!: (value: T) => void;
	const promise = new Promise<T>((r) => (resolve = r));
	return { promise, resolve };
}

const org = (id: string, extra: Partial<Organization> = {}): Organization => ({
	id,
	name: id,
	superadmin_id: 'u1',
	member_count: 3,
	...extra
});

function fakeOrgsApi(overrides: Partial<OrgsApi> = {}): OrgsApi {
	const never = () => Promise.reject(new Error('not expected'));
	return {
		list: async () => answer([org('o1')]),
		create: never,
		rename: never,
		remove: never,
		members: never,
		removeMember: never,
		changeRole: never,
		createInvite: never,
		invites: never,
		revokeInvite: never,
		inviteDetails: never,
		acceptInvite: never,
		...overrides
	} as OrgsApi;
}

describe('organizationsStore', () => {
	it('shares a pending load of the same user and drops one for a user who went away', async () => {
		const first = deferred<ApiResult<Organization[]>>();
		let calls = 0;
		const store = createOrganizationsStore(
			fakeOrgsApi({
				list: () => {
					calls += 1;
					return calls === 1 ? first.promise : Promise.resolve(answer([org('mine-b')]));
				}
			})
		);
		const a1 = store.load('user-a');
		const a2 = store.load('user-a');
		expect(a1).toBe(a2);
		const b = store.load('user-b');
		first.resolve(answer([org('mine-a')]));
		expect(await a1).toEqual({ success: false });
		await b;
		expect(get(store).organizations.map((o) => o.id)).toEqual(['mine-b']);
	});

	it('an answer arriving after reset leaves the empty state alone', async () => {
		const late = deferred<ApiResult<Organization>>();
		const store = createOrganizationsStore(fakeOrgsApi({ create: () => late.promise }));
		const pending = store.createOrganization('Acme');
		store.reset();
		late.resolve(answer(org('acme')));
		expect(await pending).toEqual({ success: false });
		expect(get(store).organizations).toEqual([]);
	});

	it('a failed load ends loading, keeps the list and records the server message', async () => {
		const store = createOrganizationsStore(
			fakeOrgsApi({ list: async () => answer<Organization[]>(null, 'Service down', 503) })
		);
		expect(await store.load('u')).toEqual({ success: false, error: 'Service down' });
		expect(get(store)).toMatchObject({ loading: false, loaded: true, error: 'Service down' });
	});

	it('create selects, delete clears the selection, remove member lowers the count, accept does not duplicate', async () => {
		const store = createOrganizationsStore(
			fakeOrgsApi({
				create: async () => answer(org('o2', { name: 'Acme' })),
				remove: async () => answer(null),
				removeMember: async () => answer(null),
				acceptInvite: async () => answer(org('o1'))
			})
		);
		await store.load('u1');
		await store.createOrganization('Acme');
		expect(get(store).selectedOrgId).toBe('o2');
		await store.removeMember('o1', 'u9');
		expect(get(store).organizations.find((o) => o.id === 'o1')?.member_count).toBe(2);
		await store.acceptInvite('t');
		expect(get(store).organizations.filter((o) => o.id === 'o1')).toHaveLength(1);
		await store.deleteOrganization('o2');
		expect(get(store)).toMatchObject({ selectedOrgId: null });
		expect(get(store).organizations.map((o) => o.id)).toEqual(['o1']);
	});
});

describe('teamsStore', () => {
	it('drops its answers after clear and forgets a deleted team with its members', async () => {
		const late = deferred<ApiResult<never[]>>();
		const store = createTeamsStore({
			list: () => late.promise,
			members: async () => answer([{ id: 'm', user_id: 'u2' }]),
			remove: async () => answer(null)
		} as never);
		const loading = store.loadForOrg('o1');
		store.clear();
		late.resolve(answer([]));
		expect(await loading).toEqual({ success: false });
		expect(get(store).teamsByOrg).toEqual({});

		await store.loadTeamMembers('o1', 't1');
		expect(store.getMembersForTeam('t1')).toHaveLength(1);
		await store.deleteTeam('o1', 't1');
		expect(get(store).membersByTeam).toEqual({});
	});
});
