import { fireEvent, render, screen } from '@testing-library/svelte';
import { expect, it, vi } from 'vitest';
import { fieldChips } from '$lib/core/search/chips';
import FieldFilterChips from './FieldFilterChips.svelte';

it('shows a chip per field filter, marks an unknown key and removes by click', async () => {
	const onremove = vi.fn();
	const stats = new Map([
		['status', { docCount: 1, valueCounts: new Map(), distinctCount: 1, occurrences: 1 }]
	]);
	render(FieldFilterChips, { chips: fieldChips('status:draft due:<today x', stats), onremove });
	const unknown = screen.getByRole('button', {
		name: 'Remove filter due: < today; no document has the due field'
	});
	expect(unknown.title).toBe('No document has the due field');
	await fireEvent.click(screen.getByRole('button', { name: 'Remove filter status: draft' }));
	expect(onremove).toHaveBeenCalledWith(0);
});
