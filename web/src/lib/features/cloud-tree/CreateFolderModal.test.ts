import { fireEvent, render, screen } from '@testing-library/svelte';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiResult } from '$lib/core/cloud/api/apiClient';

const api = vi.hoisted(() => ({ createSpaceFolder: vi.fn() }));
vi.mock('$lib/core/cloud/api/endpoints', async (original) => ({
	...(await original<object>()),
	createSpaceFolder: api.createSpaceFolder
}));

import { uiStore } from '$lib/core/stores/uiStore';
import CreateFolderModal from './CreateFolderModal.svelte';

beforeAll(() => {
	HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
		this.setAttribute('open', '');
	};
});

beforeEach(() => {
	vi.clearAllMocks();
	uiStore.closeCreateFolderModal();
});

async function submitName(value: string) {
	render(CreateFolderModal);
	uiStore.openCreateFolderModal({ spaceId: 'sp', parentId: 'p1' });
	const field = await screen.findByPlaceholderText('e.g., Marketing Notes');
	await fireEvent.input(field, { target: { value } });
	await fireEvent.click(screen.getByRole('button', { name: 'Create Folder' }));
}

describe('CreateFolderModal', () => {
	it.each([
		['', 'Folder name is required'],
		['x'.repeat(101), 'Folder name must be 100 characters or less']
	])('%j is refused with its message and nothing is sent', async (name, message) => {
		await submitName(name);
		expect(await screen.findByText(message)).toBeTruthy();
		expect(api.createSpaceFolder).not.toHaveBeenCalled();
	});

	it('a subfolder is created under its parent, trimmed; a refusal keeps the dialog and the name', async () => {
		api.createSpaceFolder.mockResolvedValueOnce({
			data: null,
			error: { error: 'x', message: 'A folder with that name exists' },
			headers: new Headers(),
			status: 409
		} satisfies ApiResult);
		await submitName('  Plans ');
		expect(screen.getByText('Create New Subfolder')).toBeTruthy();
		expect(api.createSpaceFolder).toHaveBeenCalledWith('sp', { name: 'Plans', parent_id: 'p1' });
		expect(await screen.findByText('A folder with that name exists')).toBeTruthy();
		expect((screen.getByPlaceholderText('e.g., Marketing Notes') as HTMLInputElement).value).toBe(
			'  Plans '
		);
	});
});
