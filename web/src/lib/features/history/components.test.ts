import { fireEvent, render } from '@testing-library/svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CompareOption } from '$lib/core/versions/compare';
import type { VersionRailEntry } from '$lib/core/versions/rail';
import DiffViewer from './DiffViewer.svelte';
import VersionHistorySidebar from './VersionHistorySidebar.svelte';
import { sideBySideRows } from './sideBySide';

vi.mock('$lib/platform/bridge', async (original) => ({
	...(await original<typeof import('$lib/platform/bridge')>()),
	isDesktopApp: () => true
}));

const options = (n: number): CompareOption[] =>
	Array.from({ length: n }, (_, i) => ({ key: n - i, label: String(n - i), title: `v${n - i}` }));

function viewer(props: Record<string, unknown> = {}) {
	const handlers = { onSelectLeft: vi.fn(), onSelectRight: vi.fn(), onClose: vi.fn() };
	const view = render(DiffViewer, {
		title: 'Compare Versions',
		fileName: 'a.md',
		leftOptions: options(12).slice(1),
		rightOptions: options(12),
		selectedLeft: 11,
		selectedRight: 12,
		segments: [
			{ type: 0, text: 'same\n' },
			{ type: -1, text: 'old\n' },
			{ type: 1, text: 'new\n' }
		],
		additions: 1,
		deletions: 1,
		loading: false,
		...handlers,
		...props
	});
	return { view, ...handlers };
}

const chips = (view: { container: HTMLElement }, row: 'left' | 'right') =>
	Array.from(
		view.container.ownerDocument.querySelectorAll(`[data-chip-row="${row}"] button[data-chip]`)
	);

describe('compare viewer', () => {
	beforeEach(() => localStorage.clear());

	it('pages the chips and widens to show a selection further down', async () => {
		const { view } = viewer();
		expect(chips(view, 'left')).toHaveLength(5);
		expect(view.getByRole('button', { name: 'Show older versions' })).toBeTruthy();
		await view.rerender({ selectedLeft: 4 });
		expect(chips(view, 'left')).toHaveLength(8);
		await fireEvent.click(view.getByRole('button', { name: 'Show older versions to compare to' }));
		expect(chips(view, 'right')).toHaveLength(10);
	});

	it('marks the latest, keeps the oldest off the newer side without an empty older side', () => {
		const { view } = viewer();
		expect(view.getByRole('button', { name: 'Compare to v12' }).textContent).toContain('Latest');
		expect(view.getByRole('button', { name: 'Compare to v12' }).getAttribute('aria-pressed')).toBe(
			'true'
		);
		const withEmpty = viewer({ rightOptions: options(3), allowEmptyOlderSide: true, pageSize: 0 });
		expect(
			(withEmpty.view.getAllByRole('button', { name: 'Compare to v1' })[0] as HTMLButtonElement)
				.disabled
		).toBe(false);
	});

	it('keeps the layout under its new key and drops the old key', async () => {
		localStorage.setItem('diff-view-layout', 'split');
		const first = viewer();
		expect(localStorage.getItem('diff-view-layout')).toBeNull();
		await fireEvent.click(first.view.getByRole('button', { name: 'Side-by-side' }));
		expect(localStorage.getItem('diff-view-layout-v2')).toBe('side-by-side');
		first.view.unmount();
		const again = viewer();
		expect(
			again.view.getByRole('button', { name: 'Side-by-side' }).getAttribute('aria-pressed')
		).toBe('true');
		again.view.unmount();
		localStorage.setItem('diff-view-layout-v2', 'unified-render');
		const noRender = viewer({ renderLayoutAvailable: false });
		expect(noRender.view.queryByRole('button', { name: 'Unified render' })).toBeNull();
		expect(
			noRender.view.getByRole('button', { name: 'Unified' }).getAttribute('aria-pressed')
		).toBe('true');
	});

	it('closes on Escape and on a backdrop click that began there, and gives focus back', async () => {
		const opener = document.createElement('button');
		document.body.append(opener);
		opener.focus();
		const { view, onClose } = viewer();
		expect(document.activeElement?.getAttribute('aria-label')).toBe('Close diff viewer');
		const backdrop = view.container.querySelector('.diff-backdrop')!;
		await fireEvent.pointerDown(view.getByRole('dialog'));
		await fireEvent.click(backdrop);
		expect(onClose).not.toHaveBeenCalled();
		await fireEvent.pointerDown(backdrop);
		await fireEvent.click(backdrop);
		expect(onClose).toHaveBeenCalledTimes(1);
		await fireEvent.keyDown(view.getByRole('dialog'), { key: 'Escape' });
		expect(onClose).toHaveBeenCalledTimes(2);
		view.unmount();
		expect(document.activeElement).toBe(opener);
	});

	it('shows a binary diff as empty with zero counts and the note', () => {
		const { view } = viewer({
			segments: [],
			additions: 0,
			deletions: 0,
			note: 'Binary file — no text diff available',
			selectedLeft: ''
		});
		expect(view.getByText('+0')).toBeTruthy();
		expect(view.getByText('-0')).toBeTruthy();
		expect(view.getByText('Binary file — no text diff available')).toBeTruthy();
	});

	it('side by side pairs removed and added lines and stops at the cap', () => {
		const { rows } = sideBySideRows([
			{ type: -1, text: 'a\nb\n' },
			{ type: 1, text: 'x\ny\nz\n' }
		]);
		expect(rows.map((r) => [r.left, r.right])).toEqual([
			['a', 'x'],
			['b', 'y'],
			[null, 'z']
		]);
		const big = sideBySideRows([{ type: 1, text: 'row\n'.repeat(5000) }]);
		expect(big.rows).toHaveLength(2000);
		expect(big.capped).toBe(true);
	});
});

const entry = (
	id: number | string,
	label: string,
	kind: VersionRailEntry['kind'] = 'version'
): VersionRailEntry => ({
	id,
	kind,
	label,
	tooltip: `tip ${label}`,
	timestamp: 0
});

describe('version rail', () => {
	const twelve = Array.from({ length: 12 }, (_, i) => entry(12 - i, String(12 - i)));

	it('shows five versions, more on demand, and enough to show the selection', async () => {
		const view = render(VersionHistorySidebar, {
			localMode: true,
			localSnapshots: twelve,
			localHistoryFileId: 'a'
		});
		expect(view.getAllByRole('button', { name: /^Show version/ })).toHaveLength(5);
		expect(view.getByRole('button', { name: 'Current file' }).textContent).toBe('13');
		await view.rerender({ selectedSnapshotId: 4 });
		expect(view.getAllByRole('button', { name: /^Show version/ })).toHaveLength(9);
		await view.rerender({ localHistoryFileId: 'b', selectedSnapshotId: null });
		expect(view.getAllByRole('button', { name: /^Show version/ })).toHaveLength(5);
	});

	it('git: the uncommitted dot comes first and is pressed while nothing is selected', () => {
		const rail = [
			entry('uncommitted', 'Uncommitted', 'uncommitted'),
			entry('c2', '2'),
			entry('c1', '1')
		];
		const view = render(VersionHistorySidebar, {
			localMode: true,
			localSnapshots: rail,
			localHistoryEngine: 'git'
		});
		expect(view.getByText('git')).toBeTruthy();
		const dot = view.getByRole('button', { name: 'Uncommitted changes' });
		expect(dot.getAttribute('aria-pressed')).toBe('true');
		expect(
			view.getByRole('button', { name: 'Show version 2 — tip 2' }).getAttribute('aria-pressed')
		).toBe('false');
		expect(view.queryByRole('button', { name: 'Delete local version' })).toBeNull();
	});

	it.each([
		[{ selectedSnapshotId: 12 }, 'Delete version 12', false],
		[{ selectedSnapshotId: null }, 'The current file cannot be deleted from version history', true],
		[
			{ selectedSnapshotId: 12, localHistoryRailIsCurrent: false },
			'Versions are still loading',
			true
		]
	])('delete tooltip for %o', (props, tooltip, disabled) => {
		const view = render(VersionHistorySidebar, {
			localMode: true,
			localSnapshots: twelve,
			...props
		});
		const button = view.getByRole('button', { name: 'Delete local version' }) as HTMLButtonElement;
		expect(button.title).toBe(tooltip);
		expect(button.disabled).toBe(disabled);
		// The page's own icon: an emoji shows as an empty box where no emoji font is installed.
		expect([button.textContent?.trim(), !!button.querySelector('svg path')]).toEqual(['', true]);
	});

	it('the last-changes toggle flips the stored preference', async () => {
		const view = render(VersionHistorySidebar, { localMode: true, localSnapshots: twelve });
		const toggle = view.getByRole('button', { name: 'View last changes in document' });
		const before = toggle.getAttribute('aria-pressed');
		await fireEvent.click(toggle);
		expect(toggle.getAttribute('aria-pressed')).not.toBe(before);
		expect(localStorage.getItem('desktop-show-version-diff-highlight')).toBe(
			before === 'true' ? 'false' : 'true'
		);
	});
});
