import { fireEvent, render } from '@testing-library/svelte';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { Version } from '$lib/core/cloud/api/endpoints';
import VersionHistory from './VersionHistory.svelte';

const version = (n: number, content = `text of ${n}`): Version => ({
	id: `v${n}`,
	version_number: n,
	content,
	created_at: '2026-03-04T09:05:00Z'
});

describe('Version History', () => {
	beforeAll(() => {
		HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
			this.setAttribute('open', '');
		};
		HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
			this.removeAttribute('open');
		};
	});

	function setUp(
		props: Partial<{ versions: Version[]; loading: boolean; hiddenIds: Set<string> }>
	) {
		const handlers = {
			onselect: vi.fn(),
			oncreate: vi.fn(),
			ondelete: vi.fn(),
			onrevert: vi.fn(),
			onclose: vi.fn()
		};
		const view = render(VersionHistory, { versions: [], loading: false, ...props, ...handlers });
		const text = () => document.body.textContent ?? '';
		const button = (name: string) =>
			[...document.body.querySelectorAll('button')].find((b) => b.textContent!.trim() === name)!;
		return { view, handlers, text, button };
	}

	it('lists newest first, numbered from 1, with a preview cut at 150 characters', () => {
		const t = setUp({ versions: [version(0), version(2, 'y'.repeat(200)), version(1)] });
		const heads = [...document.body.querySelectorAll('.row strong')].map((e) => e.textContent);
		expect(heads).toEqual(['v3', 'v2', 'v1']);
		expect(document.body.querySelector('.row .preview')!.textContent).toBe(`${'y'.repeat(150)}...`);
		expect(document.body.querySelector('.row time')!.textContent).toMatch(/^Mar 4, 2026/);
		// the latest cannot be deleted
		expect(document.body.querySelectorAll('[aria-label="Delete version"]')).toHaveLength(2);
		t.view.unmount();
	});

	it.each([
		[{ loading: true }, 'Loading versions'],
		[{}, 'No versions yet. Create your first version to preserve the current state.']
	])('shows %j', (props, expected) => {
		const t = setUp(props);
		expect(
			t.text() + (document.body.querySelector('[role=status]')?.getAttribute('aria-label') ?? '')
		).toContain(expected);
		t.view.unmount();
	});

	it('selects on a click, creates, and deletes or reverts only after the question', async () => {
		const t = setUp({ versions: [version(0), version(1)] });
		await fireEvent.click(document.body.querySelectorAll('.row')[1]!);
		expect(t.handlers.onselect).toHaveBeenCalledWith(expect.objectContaining({ id: 'v0' }));
		await fireEvent.click(t.button('Create Version'));
		expect(t.handlers.oncreate).toHaveBeenCalledOnce();

		await fireEvent.click(document.body.querySelector('[aria-label="Delete version"]')!);
		expect(t.text()).toContain(
			'Are you sure you want to delete version v1? Remaining versions will be renumbered.'
		);
		await fireEvent.click(t.button('Cancel'));
		expect(t.handlers.ondelete).not.toHaveBeenCalled();
		await fireEvent.click(document.body.querySelector('[aria-label="Delete version"]')!);
		await fireEvent.click(t.button('Delete'));
		expect(t.handlers.ondelete).toHaveBeenCalledWith(expect.objectContaining({ id: 'v0' }));

		await fireEvent.click(t.button('Revert to Previous Version'));
		expect(t.text()).toContain(
			"This will replace the current content with v2's content and remove v2 from version history."
		);
		await fireEvent.click(t.button('Revert'));
		expect(t.handlers.onrevert).toHaveBeenCalledWith(expect.objectContaining({ id: 'v1' }));
		t.view.unmount();
	});

	it('leaves out versions whose delete is waiting on its undo', () => {
		const t = setUp({ versions: [version(0), version(1)], hiddenIds: new Set(['v0']) });
		expect(document.body.querySelectorAll('.row')).toHaveLength(1);
		t.view.unmount();
	});
});
