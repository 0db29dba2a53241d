import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { createFindController, type FindControllerHost } from './findController';

/** A scrolling pane holding marks at the given tops, as the reading view leaves them. */
function pane(tops: number[]) {
	const container = document.createElement('div');
	let right = 800;
	Object.defineProperty(container, 'clientHeight', { value: 500 });
	Object.defineProperty(container, 'scrollHeight', { value: 3000 });
	container.getBoundingClientRect = () => new DOMRect(0, 0, right, 500);
	container.scrollTo = vi.fn() as typeof container.scrollTo;
	for (const top of tops) {
		const mark = document.createElement('mark');
		mark.className = 'search-highlight';
		mark.getBoundingClientRect = () => new DOMRect(10, top, 40, 20);
		container.append(mark);
	}
	document.body.append(container);
	return { container, resize: (width: number) => (right = width) };
}

function controllerOver(container: HTMLElement, query = 'alpha') {
	const host: FindControllerHost = {
		editor: () => null,
		isReadingMode: () => true,
		scrollContainer: () => container,
		stickyChrome: () => null,
		query: () => query,
		shouldJumpToMatch: () => false,
		findBarOpen: () => false,
		panelOwnsKeyboard: () => false,
		retireFindBar: () => {},
		rearmQueryWatch: () => {},
		stripSearchFromUrl: () => {}
	};
	return createFindController(host);
}

describe('find controller passes in the reading view', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => {
		vi.useRealTimers();
		document.body.replaceChildren();
	});

	it.each([
		{ forceJump: true, jumped: 1 },
		{ forceJump: false, jumped: 0 }
	])('a reapply forcing the jump ($forceJump) goes to the first mark', ({ forceJump, jumped }) => {
		const { container } = pane([900, 1500]);
		const find = controllerOver(container);
		find.scheduleSearchReapply(100, { forceJump });
		vi.advanceTimersByTime(269);
		expect(container.scrollTo).not.toHaveBeenCalled();
		vi.advanceTimersByTime(1);
		expect(container.scrollTo).toHaveBeenCalledTimes(jumped);
		expect(get(find).currentMatchIndex).toBe(jumped ? 0 : -1);
	});

	it('a jump waits its delay, and a new search before it cancels it', () => {
		const { container } = pane([900]);
		const find = controllerOver(container);
		find.scheduleSearchJump(50);
		vi.advanceTimersByTime(50);
		expect(get(find).currentMatchIndex).toBe(0);
		find.scheduleSearchJump(50);
		find.scheduleSearchApply();
		vi.advanceTimersByTime(1000);
		expect(container.scrollTo).toHaveBeenCalledTimes(1);
	});

	it('markers follow a resized pane while a search has a count, and not after it ended', () => {
		let observed: ResizeObserverCallback | null = null;
		vi.stubGlobal(
			'ResizeObserver',
			class {
				constructor(callback: ResizeObserverCallback) {
					observed = callback;
				}
				observe() {}
				disconnect() {}
			}
		);
		const resized = () => observed!([], {} as ResizeObserver);
		const { container, resize } = pane([900, 1500]);
		const find = controllerOver(container);
		const stop = find.followLayout([container]);
		resized();
		vi.advanceTimersByTime(200);
		expect(get(find).scrollBounds).toBeNull();

		find.reportStaticSearchMatches('alpha', 2);
		vi.advanceTimersByTime(150);
		expect(get(find).scrollBounds?.right).toBe(window.innerWidth - 800);
		expect(get(find).markers.length).toBeGreaterThan(0);
		resize(600);
		resized();
		vi.advanceTimersByTime(150);
		expect(get(find).scrollBounds?.right).toBe(window.innerWidth - 600);

		find.clearSearchHighlight();
		resize(700);
		resized();
		vi.advanceTimersByTime(150);
		expect(get(find).scrollBounds).toBeNull();
		stop();
		vi.unstubAllGlobals();
	});
});
