import { render } from '@testing-library/svelte';
import { beforeAll, describe, expect, it } from 'vitest';
import NativeConfirm from '$lib/core/ui/DangerConfirm.svelte';
import SidebarConfirm from '$lib/core/ui/ConfirmDialog.svelte';
import { bodyScrollLocks, lockBodyScroll } from './scrollLock';

const question = { title: 'Q', message: 'Sure?', confirmLabel: 'Yes' };
const noop = () => {};

describe('modals over each other share the body scroll lock', () => {
	beforeAll(() => {
		HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
			this.setAttribute('open', '');
		};
	});

	it.each([
		['the outer one closes first', ['outer', 'inner']],
		['the inner one closes first', ['inner', 'outer']]
	] as const)('keeps the page locked until the last closes: %s', (_case, order) => {
		document.body.style.overflow = 'auto';
		const before = bodyScrollLocks();
		const shown = {
			outer: render(SidebarConfirm, { ...question, onconfirm: noop, oncancel: noop }),
			inner: render(NativeConfirm, { ...question, onconfirm: noop, oncancel: noop })
		};
		expect(bodyScrollLocks()).toBe(before + 2);
		expect(document.body.style.overflow).toBe('hidden');
		shown[order[0]].unmount();
		expect(bodyScrollLocks()).toBe(before + 1);
		expect(document.body.style.overflow).toBe('hidden');
		shown[order[1]].unmount();
		expect(bodyScrollLocks()).toBe(before);
		expect(document.body.style.overflow).toBe('auto');
		document.body.style.overflow = '';
	});
});

describe('a wheel turn while a modal is open', () => {
	/** An element that scrolls, with `before` pixels above its view and `after` below. */
	function scroller(
		parent: Element,
		{ before, after }: { before: number; after: number }
	): HTMLElement {
		const el = document.createElement('div');
		el.style.overflowY = 'auto';
		Object.defineProperties(el, {
			clientHeight: { value: 100 },
			scrollHeight: { value: 100 + before + after }
		});
		el.scrollTop = before;
		parent.append(el);
		return el;
	}
	const turn = (target: Element, deltaY: number) => {
		const event = new WheelEvent('wheel', { deltaY, bubbles: true, cancelable: true });
		target.dispatchEvent(event);
		return event.defaultPrevented ? 'refused' : 'scrolls';
	};

	it.each([
		['the pane behind the modal', 'behind', 120, 'refused'],
		['the modal itself, which cannot scroll', 'modal', 120, 'refused'],
		['a list inside the modal with room below', 'inside', 120, 'scrolls'],
		['the same list turned up, with room above', 'inside', -120, 'scrolls'],
		['a list inside the modal at its end, which would chain behind', 'insideAtEnd', 120, 'refused']
	] as const)('%s: %s', (_case, where, deltaY, expected) => {
		const behind = scroller(document.body, { before: 300, after: 3000 });
		const modal = document.createElement('div');
		behind.append(modal);
		const targets = {
			behind,
			modal,
			inside: scroller(modal, { before: 50, after: 50 }),
			insideAtEnd: scroller(modal, { before: 50, after: 0 })
		};
		const release = lockBodyScroll(modal);
		try {
			expect(turn(targets[where], deltaY)).toBe(expected);
		} finally {
			release();
		}
		// Closed, the page scrolls as before.
		expect(turn(targets[where], deltaY)).toBe('scrolls');
		behind.remove();
	});
});
