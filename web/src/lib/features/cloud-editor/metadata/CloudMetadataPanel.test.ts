import { fireEvent, render } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import CloudMetadataPanel from './CloudMetadataPanel.svelte';

describe('cloud metadata panel', () => {
	beforeEach(() => {
		localStorage.setItem('cloud-metadata-expanded', 'true');
		vi.useFakeTimers();
	});
	afterEach(() => {
		vi.useRealTimers();
		localStorage.clear();
	});

	async function setUp(metadata: Record<string, unknown> | null = { tags: ['a'] }) {
		const onsavefrontmatter = vi.fn();
		const ondescriptionchange = vi.fn();
		const view = render(CloudMetadataPanel, {
			description: 'about',
			metadata,
			onsavefrontmatter,
			ondescriptionchange
		});
		const tab = [...view.container.querySelectorAll('[role=tab]')].find(
			(t) => t.textContent === 'YAML'
		)!;
		await fireEvent.click(tab);
		const yaml = view.container.querySelector('textarea') as HTMLTextAreaElement;
		const type = (text: string) => fireEvent.input(yaml, { target: { value: text } });
		const alert = () => view.container.querySelector('[role=alert]')?.textContent ?? null;
		return { view, yaml, type, alert, onsavefrontmatter, ondescriptionchange };
	}

	it('saves a valid mapping 500 ms after the last change', async () => {
		const t = await setUp();
		expect(t.yaml.value).toBe('tags:\n  - a\n');
		await t.type('tags: [a, b]');
		await vi.advanceTimersByTimeAsync(300);
		await t.type('tags: [a, b, c]');
		await vi.advanceTimersByTimeAsync(499);
		expect(t.onsavefrontmatter).not.toHaveBeenCalled();
		await vi.advanceTimersByTimeAsync(1);
		expect(t.onsavefrontmatter).toHaveBeenCalledExactlyOnceWith({ tags: ['a', 'b', 'c'] });
	});

	it('drops a waiting save once the text stops reading as a mapping', async () => {
		const t = await setUp();
		await t.type('a: 1');
		await t.type('- a');
		expect(t.alert()).toBe('Invalid YAML: must be an object');
		await t.type('a: [');
		expect(t.alert()).toBe('Invalid YAML syntax');
		await vi.advanceTimersByTimeAsync(2000);
		expect(t.onsavefrontmatter).not.toHaveBeenCalled();
		await t.type('');
		await vi.advanceTimersByTimeAsync(500);
		expect(t.alert()).toBeNull();
		expect(t.onsavefrontmatter).toHaveBeenCalledExactlyOnceWith(null);
	});
});
