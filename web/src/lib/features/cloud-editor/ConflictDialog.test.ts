import { fireEvent, render, screen } from '@testing-library/svelte';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import ConflictDialog from './ConflictDialog.svelte';
import type { ConflictState } from '$lib/core/cloud/editing/cloudSaveController';

beforeAll(() => {
	HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
		this.setAttribute('open', '');
	};
});

function show(fields: Partial<ConflictState> = {}) {
	const handlers = { onuseserver: vi.fn(), onkeepmine: vi.fn(), onclose: vi.fn() };
	const conflict: ConflictState = {
		serverContent: 'The red fox jumps.',
		localContent: 'The quick red fox leaps.',
		serverSaveCount: 7,
		localSaveCount: 5,
		resolving: false,
		notSaved: null,
		...fields
	};
	render(ConflictDialog, { conflict, ...handlers });
	return handlers;
}

describe('ConflictDialog', () => {
	it('counts the characters each side adds and removes, with both save counts', () => {
		show();
		expect(screen.getByText('⚠️ Overlapping Edits')).toBeTruthy();
		// "quick " and "leaps" come in; "jumps" goes.
		expect(screen.getByText('11 chars added')).toBeTruthy();
		expect(screen.getByText('5 chars removed')).toBeTruthy();
		expect(screen.getByText('Server: v7 → Your: v5')).toBeTruthy();
	});

	it('says "No text changes (formatting only)" when only whitespace differs', () => {
		show({ serverContent: 'One  two\nthree', localContent: 'One two three' });
		expect(screen.getByText('No text changes (formatting only)')).toBeTruthy();
	});

	it('ignores a second click while the first choice runs', async () => {
		const handlers = show();
		await fireEvent.click(screen.getByRole('button', { name: /Keep My Changes/ }));
		expect(screen.queryByRole('button', { name: /Use Server Version/ })).toBeNull();
		expect(screen.getByText('Resolving conflict...')).toBeTruthy();
		expect(handlers.onkeepmine).toHaveBeenCalledTimes(1);
		expect(handlers.onuseserver).not.toHaveBeenCalled();
	});

	it('keeps the choices and says so when the text could not be kept anywhere', () => {
		show({ notSaved: 'Your text could not be kept.' });
		expect(screen.getByRole('alert').textContent).toBe('Your text could not be kept.');
		expect(screen.getByRole('button', { name: /Keep My Changes/ })).toBeTruthy();
	});
});
