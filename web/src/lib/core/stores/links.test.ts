import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge } from '$lib/platform/bridge/fake-bridge';
import { classifyLink, isRelativeLink, normalizeExternalUrl, openExternalLink } from './links';
import { toastStore } from './toastStore';

describe('classifyLink', () => {
	it.each<[string, ReturnType<typeof classifyLink>]>([
		['  NOTE://abc \n', { kind: 'note-link', noteId: 'abc' }],
		['note://', { kind: 'note-link', noteId: null }],
		['JavaScript:alert(1)', { kind: 'blocked', href: 'JavaScript:alert(1)' }],
		['java\tscript:alert(1)', { kind: 'blocked', href: 'javascript:alert(1)' }],
		['file:///etc/passwd', { kind: 'blocked', href: 'file:///etc/passwd' }],
		['data:text/html,x', { kind: 'blocked', href: 'data:text/html,x' }],
		['\\\\evil.example/x', { kind: 'open-external', href: '\\\\evil.example/x' }],
		['https://example.com', { kind: 'open-external', href: 'https://example.com' }],
		['HTTP:\\\\example.com', { kind: 'open-external', href: 'HTTP:\\\\example.com' }],
		['mailto:a@b.c', { kind: 'open-external', href: 'mailto:a@b.c' }],
		['tel:+123', { kind: 'open-external', href: 'tel:+123' }],
		['docs/setup.md', { kind: 'maybe-internal', href: 'docs/setup.md' }],
		['/settings', { kind: 'maybe-internal', href: '/settings' }]
	])('%j', (href, expected) => {
		expect(classifyLink(href)).toEqual(expected);
	});

	it.each<[string, string]>([
		['HTTP:\\\\Example.com/A', 'http://Example.com/A'],
		['//example.com', 'https://example.com'],
		['\\\\example.com', 'https://example.com']
	])('normalises %j for the system browser', (href, url) => {
		expect(normalizeExternalUrl(href)).toBe(url);
	});

	it.each<[string, boolean]>([
		['', false],
		['#top', false],
		['javascript:x', false],
		['MAILTO:x', false],
		['note://x', false],
		['images/a.png', true],
		['../b.md', true]
	])('isRelativeLink(%j) → %s', (href, expected) => {
		expect(isRelativeLink(href)).toBe(expected);
	});
});

describe('openExternalLink', () => {
	afterEach(() => {
		delete (globalThis as Record<string, unknown>).__TEVRA_IPC__;
		toastStore.dismissAll();
		vi.restoreAllMocks();
	});

	it('hands a web address to the system browser and refuses anything else with the failure toast', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const fake = createFakeBridge();
		Object.defineProperty(globalThis, '__TEVRA_IPC__', { value: fake.bridge, configurable: true });
		await openExternalLink('HTTPS://example.com/a');
		await openExternalLink('javascript:alert(1)');
		expect(fake.invocations.map((call) => [call.cmd, call.args])).toEqual([
			['plugin:opener|open_url', { url: 'https://example.com/a' }]
		]);
		expect(get(toastStore).toasts.map((t) => [t.type, t.message])).toEqual([
			['error', 'Failed to open the link. Please try again.']
		]);
	});

	it('shows the failure toast when the opener refuses', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const fake = createFakeBridge();
		fake.answer = () => {
			throw 'Not allowed to open url';
		};
		Object.defineProperty(globalThis, '__TEVRA_IPC__', { value: fake.bridge, configurable: true });
		await openExternalLink('https://example.com');
		expect(get(toastStore).toasts).toHaveLength(1);
	});
});
