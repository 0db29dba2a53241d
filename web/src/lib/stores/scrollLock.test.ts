import { render } from '@testing-library/svelte';
import { beforeAll, describe, expect, it } from 'vitest';
import NativeConfirm from '$lib/edit/ConfirmDialog.svelte';
import SidebarConfirm from '$lib/sidebar/dialogs/ConfirmDialog.svelte';
import { bodyScrollLocks } from './scrollLock';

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
