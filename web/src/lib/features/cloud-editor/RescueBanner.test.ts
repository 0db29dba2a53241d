import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import RescueBanner from './RescueBanner.svelte';

describe('RescueBanner', () => {
	it('says the text is not saved, shows "Saving…" while the save runs and ignores a second click', async () => {
		let finish: () => void = () => {};
		const onsave = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
		render(RescueBanner, { onsave, oncopy: vi.fn(), ondiscard: vi.fn() });
		expect(screen.getByRole('alert').textContent).toContain('Your changes below are not saved.');
		await fireEvent.click(screen.getByRole('button', { name: 'Save as new note' }));
		const busy = screen.getByRole('button', { name: 'Saving…' });
		await fireEvent.click(busy);
		expect(onsave).toHaveBeenCalledTimes(1);
		finish();
		await vi.waitFor(() => screen.getByRole('button', { name: 'Save as new note' }));
	});
});
