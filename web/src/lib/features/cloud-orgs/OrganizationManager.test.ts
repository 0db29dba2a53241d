import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

const stores = vi.hoisted(() => ({
	organizationsStore: {
		loadMembers: vi.fn(),
		loadInvites: vi.fn(),
		createInvite: vi.fn(),
		updateMemberRole: vi.fn(),
		removeMember: vi.fn(),
		load: vi.fn()
	},
	teamsStore: { loadForOrg: vi.fn(), loadTeamMembers: vi.fn() }
}));
vi.mock('$lib/core/cloud/orgs/organizationsStore', () => ({
	organizationsStore: stores.organizationsStore
}));
vi.mock('$lib/core/cloud/orgs/teamsStore', () => ({ teamsStore: stores.teamsStore }));

import OrganizationManager from './OrganizationManager.svelte';

const NOW = Date.parse('2026-03-10T12:00:00Z');
const org = { id: 'o1', name: 'Acme', superadmin_id: 'boss', member_count: 3 };

beforeAll(() => {
	HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
		this.setAttribute('open', '');
	};
});

beforeEach(() => {
	vi.clearAllMocks();
	stores.teamsStore.loadForOrg.mockResolvedValue({
		success: true,
		teams: [
			{ id: 'everyone', name: 'Everyone', is_everyone: true, member_count: 2 },
			{ id: 't2', name: 'Writers', member_count: null }
		]
	});
	stores.teamsStore.loadTeamMembers.mockResolvedValue({ success: true, members: [] });
	stores.organizationsStore.loadMembers.mockResolvedValue({
		success: true,
		members: [
			{ user_id: 'boss', user_email: 'boss@x.test', role: 'superadmin' },
			{ user_id: 'bea', user_email: 'bea@x.test', role: 'member' }
		]
	});
	stores.organizationsStore.loadInvites.mockResolvedValue({
		success: true,
		invites: [
			{
				id: 'i1',
				created_at: new Date(NOW - 3 * 3600_000).toISOString(),
				expires_at: new Date(NOW + 20 * 3600_000).toISOString()
			}
		]
	});
	stores.organizationsStore.createInvite.mockResolvedValue({
		success: true,
		invite: {
			id: 'i2',
			token: 'tok',
			created_at: new Date(NOW).toISOString(),
			expires_at: new Date(NOW + 7 * 86400_000).toISOString()
		}
	});
});

const show = (isOwner: boolean) =>
	render(OrganizationManager, { org, isOwner, initialExpanded: true, now: () => NOW });

describe('OrganizationManager', () => {
	it('as owner: controls for members but none on the superadmin, invites with their ages', async () => {
		show(true);
		expect(await screen.findByText('Owner')).toBeTruthy();
		const boss = (await screen.findByText('boss@x.test')).closest('li')!;
		const bea = screen.getByText('bea@x.test').closest('li')!;
		expect(within(boss).queryByRole('combobox')).toBeNull();
		expect(within(boss).queryByTitle('Remove from organization')).toBeNull();
		expect(within(bea).getByRole('combobox', { name: 'Role of bea@x.test' })).toBeTruthy();
		expect(within(bea).getByTitle('Remove from organization')).toBeTruthy();
		expect(screen.getByText('Created 3h ago · expires tomorrow')).toBeTruthy();
		expect(screen.getByText('Danger Zone')).toBeTruthy();
		// The Everyone team is nobody's to rename.
		expect(screen.getAllByRole('button', { name: 'Rename team' })).toHaveLength(1);
		expect(screen.getByText('?')).toBeTruthy();

		await fireEvent.click(screen.getByRole('button', { name: 'Invite Member' }));
		expect(await screen.findByText(/\/invite\/tok$/)).toBeTruthy();
		expect(
			screen.getByText(
				'Share this reusable link. It expires in 7 days. The person joins as a member; they receive vault folders only after you share them.'
			)
		).toBeTruthy();
	});

	it('as member: no controls at all and invites are not asked for', async () => {
		show(false);
		expect(await screen.findByText('bea@x.test')).toBeTruthy();
		expect(screen.getByText('Member')).toBeTruthy();
		expect(screen.queryByRole('combobox')).toBeNull();
		expect(screen.queryByTitle('Remove from organization')).toBeNull();
		expect(screen.queryByRole('button', { name: /Rename/ })).toBeNull();
		expect(screen.queryByText('Invites')).toBeNull();
		expect(screen.queryByText('Danger Zone')).toBeNull();
		expect(stores.organizationsStore.loadInvites).not.toHaveBeenCalled();
	});

	it('members that failed to load can be loaded again in place', async () => {
		stores.organizationsStore.loadMembers
			.mockResolvedValueOnce({ success: false, error: 'Service down' })
			.mockResolvedValueOnce({
				success: true,
				members: [{ user_id: 'bea', user_email: 'bea@x.test', role: 'member' }]
			});
		show(false);
		expect(await screen.findByText('Members could not be loaded')).toBeTruthy();
		expect(screen.getByText('Service down')).toBeTruthy();
		await fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
		expect(await screen.findByText('bea@x.test')).toBeTruthy();
	});

	it('a 101-character name is refused before anything is sent', async () => {
		const rename = vi.fn();
		(stores.organizationsStore as Record<string, unknown>).updateOrganization = rename;
		show(true);
		await fireEvent.click(await screen.findByRole('button', { name: 'Rename organization' }));
		const field = screen.getByLabelText('Name');
		await fireEvent.input(field, { target: { value: 'x'.repeat(101) } });
		await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
		expect(
			await screen.findByText('Organization name must be 100 characters or less')
		).toBeTruthy();
		expect(rename).not.toHaveBeenCalled();
	});
});
