import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
	ARRIVING_CLASS,
	beginDocumentLeave,
	documentTransition,
	endDocumentArrival,
	LEAVING_CLASS,
	noteRouteChange,
	suppressLocalArrival
} from './documentTransition';

let root: HTMLElement;
const body = () => root.querySelector('[data-document-body]') as HTMLElement;
const addTarget = () => {
	const added = document.createElement('div');
	added.className = 'tiptap';
	root.appendChild(added);
	return added;
};
const flushObservers = () => new Promise((resolve) => queueMicrotask(() => resolve(null)));

beforeEach(() => {
	vi.useFakeTimers();
	document.body.innerHTML = '<section><div data-document-body></div></section>';
	root = document.querySelector('section') as HTMLElement;
	noteRouteChange(null, null);
});
afterEach(() => vi.useRealTimers());

describe('document switch transition', () => {
	it('leaving makes the shown document inert; ready comes after 70 ms; arrival releases it', async () => {
		const action = documentTransition(root, { scope: 'local', id: 'a' });
		let ready = false;
		const leave = beginDocumentLeave('local', 'b');
		void leave.ready.then(() => (ready = true));
		expect(body().classList.contains(LEAVING_CLASS)).toBe(true);
		expect(body().hasAttribute('inert')).toBe(true);
		await vi.advanceTimersByTimeAsync(69);
		expect(ready).toBe(false);
		await vi.advanceTimersByTimeAsync(1);
		expect(ready).toBe(true);

		action.update({ scope: 'local', id: 'b' });
		expect(body().classList.contains(LEAVING_CLASS)).toBe(false);
		expect(body().hasAttribute('inert')).toBe(false);
		expect(body().classList.contains(ARRIVING_CLASS)).toBe(true);
		vi.advanceTimersByTime(160);
		expect(body().classList.contains(ARRIVING_CLASS)).toBe(false);
		action.destroy();
	});

	it('marks targets added during the arrival for 500 ms, or until the arrival is ended', async () => {
		const action = documentTransition(root, { scope: 'local', id: 'a' });
		action.update({ scope: 'local', id: 'b' });
		vi.advanceTimersByTime(300);
		const early = addTarget();
		await flushObservers();
		expect(early.classList.contains(ARRIVING_CLASS)).toBe(true);
		endDocumentArrival('local', 'b');
		const late = addTarget();
		await flushObservers();
		expect(late.classList.contains(ARRIVING_CLASS)).toBe(false);
		action.destroy();
	});

	it('shares one leave between two holders and ends it only with the last cancel', () => {
		const action = documentTransition(root, { scope: 'cloud', id: 'a' });
		const first = beginDocumentLeave('cloud', 'b');
		const second = beginDocumentLeave('cloud', 'b');
		first.cancel();
		expect(body().classList.contains(LEAVING_CLASS)).toBe(true);
		second.cancel();
		expect(body().classList.contains(LEAVING_CLASS)).toBe(false);
		// Leaving for the shown document, or with no editor of that scope, does nothing.
		beginDocumentLeave('cloud', 'a');
		beginDocumentLeave('local', 'x');
		expect(body().className).toBe('');
		action.destroy();
	});

	it('shows no arrival for a suppressed local id (a rename)', () => {
		const action = documentTransition(root, { scope: 'local', id: 'a' });
		suppressLocalArrival('a-renamed');
		action.update({ scope: 'local', id: 'a-renamed' });
		expect(body().classList.contains(ARRIVING_CLASS)).toBe(false);
		action.destroy();
	});

	it('plays the arrival of a document reached from the other editor', () => {
		noteRouteChange(new URL('app://x/edit/f1'), new URL('app://x/notes/n%201'));
		const action = documentTransition(root, { scope: 'cloud', id: null });
		action.update({ scope: 'cloud', id: 'n 1' });
		expect(body().classList.contains(ARRIVING_CLASS)).toBe(true);
		action.destroy();

		noteRouteChange(new URL('app://x/notes'), new URL('app://x/settings'));
		const plain = documentTransition(root, { scope: 'cloud', id: null });
		plain.update({ scope: 'cloud', id: 'n 1' });
		expect(body().classList.contains(ARRIVING_CLASS)).toBe(false);
		plain.destroy();
	});
});
