import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiResult } from '$lib/core/cloud/api/apiClient';

const calls: string[] = [];
const ok = <T>(data: T): ApiResult<T> => ({
	data,
	error: null,
	headers: new Headers(),
	status: 200
});

let entries: Array<Record<string, unknown>> = [];
const api = vi.hoisted(() => ({
	folderAccessApi: { list: vi.fn(), grant: vi.fn(), revoke: vi.fn() },
	teamsApi: { list: vi.fn() },
	orgsApi: { members: vi.fn() }
}));
vi.mock('$lib/core/cloud/orgs/orgsApi', () => api);

import FolderAccessManager from './FolderAccessManager.svelte';

beforeAll(() => {
	HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
		this.setAttribute('open', '');
	};
});

beforeEach(() => {
	calls.length = 0;
	entries = [{ id: 'e-all', team_id: 'everyone', permission: 'read' }];
	api.folderAccessApi.list.mockImplementation(async () => ok(entries));
	api.teamsApi.list.mockImplementation(async () =>
		ok([{ id: 'everyone', name: 'Everyone', is_everyone: true }])
	);
	api.orgsApi.members.mockImplementation(async () =>
		ok([
			{ user_id: 'boss', user_email: 'boss@x.test', role: 'superadmin' },
			{ user_id: 'bea', user_email: 'bea@x.test', user_name: 'Bea Quinn', role: 'member' }
		])
	);
	api.folderAccessApi.revoke.mockImplementation(async (_f: string, id: string) => {
		calls.push(`revoke ${id}`);
		return ok(null);
	});
	api.folderAccessApi.grant.mockImplementation(
		async (_f: string, who: Record<string, string>, permission: string) => {
			calls.push(`grant ${who.user_id ?? who.team_id} ${permission}`);
			return ok({
				id: `e-${who.user_id ?? who.team_id}`,
				...who,
				permission,
				user_email: 'bea@x.test'
			});
		}
	);
});

const folder = { id: 'f1', name: 'Plans' };

async function addBea() {
	const field = await screen.findByPlaceholderText('Search members...');
	await fireEvent.focus(field);
	// Admins and the owner are never offered: they see every folder already.
	expect(screen.queryByText('boss@x.test')).toBeNull();
	await fireEvent.click(screen.getByRole('button', { name: /Bea Quinn/ }));
}

describe('FolderAccessManager', () => {
	it('granting a person while everyone can view asks first; cancelling changes nothing', async () => {
		render(FolderAccessManager, { folder, orgId: 'o1', isOwner: true });
		await addBea();
		expect(await screen.findByText('Switch to individual access')).toBeTruthy();
		await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
		expect(calls).toEqual([]);
	});

	it('continuing removes the global entry, then grants the person', async () => {
		render(FolderAccessManager, { folder, orgId: 'o1', isOwner: true });
		await addBea();
		await fireEvent.click(await screen.findByRole('button', { name: 'Continue' }));
		await waitFor(() => expect(calls).toEqual(['revoke e-all', 'grant bea read']));
		expect(await screen.findByText('N/A')).toBeTruthy();
		expect(screen.getByText('Remove all people below to enable global access')).toBeTruthy();
	});

	it('a shared local-files folder offers "View" only', async () => {
		entries = [];
		render(FolderAccessManager, {
			folder: { ...folder, in_shared_local_files_tree: true },
			orgId: 'o1',
			isOwner: true
		});
		const global = (await screen.findByLabelText('Every regular member')) as HTMLSelectElement;
		expect([...global.options].map((o) => o.text)).toEqual(['View']);
		const perPerson = screen.getByLabelText('Permission for new people') as HTMLSelectElement;
		expect([...perPerson.options].map((o) => o.text)).toEqual(['View']);
		await addBea();
		// No question: there is no global access to give up on such a folder.
		await waitFor(() => expect(calls).toEqual(['grant bea read']));
	});

	it('a member who is not an owner sees badges and no controls', async () => {
		entries = [{ id: 'e1', user_id: 'bea', user_email: 'bea@x.test', permission: 'write' }];
		render(FolderAccessManager, { folder, orgId: 'o1', isOwner: false });
		expect(await screen.findByText('Edit')).toBeTruthy();
		expect(screen.queryByPlaceholderText('Search members...')).toBeNull();
		expect(screen.queryByRole('combobox')).toBeNull();
		expect(screen.queryByTitle('Remove access')).toBeNull();
	});
});
