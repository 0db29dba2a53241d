import { render, screen } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import WorkspaceFrame from './WorkspaceFrame.svelte';
import { uiStore } from '$lib/core/stores/uiStore';
import { swipeTracker } from './swipeToClose';

type Point = [x: number, y: number];

function touch(target: Element, type: string, points: Point[]): Event {
	const event = new Event(type, { bubbles: true, cancelable: true });
	const touches = points.map(([clientX, clientY]) => ({ clientX, clientY }));
	Object.defineProperty(event, 'touches', { value: touches });
	target.dispatchEvent(event);
	return event;
}

/** Runs one finger along the points on the panel; answers the last move's event. */
function drag(target: Element, [first, ...rest]: Point[], fingers = 1): Event | null {
	touch(
		target,
		'touchstart',
		Array.from({ length: fingers }, () => first as Point)
	);
	let last: Event | null = null;
	for (const point of rest) last = touch(target, 'touchmove', [point]);
	touch(target, 'touchend', []);
	return last;
}

beforeEach(() => {
	localStorage.clear();
	uiStore.setNarrowLayout(true, false);
	uiStore.openSidebar();
});

describe('swiping the narrow sidebar away', () => {
	it('closes the panel on a swipe to the left and keeps the touch from doing anything else', async () => {
		render(WorkspaceFrame);
		const panel = screen.getByRole('complementary');
		const move = drag(panel, [
			[240, 300],
			[220, 305],
			[180, 320]
		]);
		expect(move?.defaultPrevented).toBe(true);
		await Promise.resolve();
		expect(screen.queryByRole('complementary')).toBeNull();
		expect(screen.queryByRole('button', { name: 'Close sidebar' })).toBeNull();
		// A narrow window's closing is not the stored preference.
		expect(localStorage.getItem('sidebar-open')).not.toBe('false');
	});

	it.each([
		[
			'a short move',
			[
				[240, 300],
				[195, 300]
			],
			1
		],
		[
			'a move to the right',
			[
				[100, 300],
				[220, 300]
			],
			1
		],
		[
			'a move that strays 100 px down first',
			[
				[240, 300],
				[230, 400],
				[120, 400]
			],
			1
		],
		[
			'two fingers',
			[
				[240, 300],
				[120, 300]
			],
			2
		]
	] as [string, Point[], number][])(
		'leaves the panel open after %s',
		async (_, points, fingers) => {
			render(WorkspaceFrame);
			const move = drag(screen.getByRole('complementary'), points, fingers);
			expect(move?.defaultPrevented).toBe(false);
			await Promise.resolve();
			expect(get(uiStore).sidebarOpen).toBe(true);
		}
	);

	it('does nothing beside the page in a wide window', async () => {
		uiStore.setNarrowLayout(false, false);
		render(WorkspaceFrame);
		drag(screen.getByRole('complementary'), [
			[240, 300],
			[100, 300]
		]);
		await Promise.resolve();
		expect(screen.getByRole('complementary')).toBeTruthy();
	});

	it('closes at most once per 300 ms, even when the panel is opened again at once', () => {
		let clock = 1000;
		let closed = 0;
		const tracker = swipeTracker({ active: () => true, close: () => closed++, now: () => clock });
		const swipe = () => {
			tracker.start(240, 300, 1);
			const done = tracker.move(100, 300);
			tracker.end();
			return done;
		};
		expect([swipe(), (clock += 299) && swipe(), (clock += 1) && swipe()]).toEqual([
			true,
			false,
			true
		]);
		expect(closed).toBe(2);
	});
});
