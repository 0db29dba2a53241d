import { afterEach, describe, expect, it, vi } from 'vitest';
import { imageEnhancer } from './enhance';
import { setImageSourceResolver, type ImageResolution } from '$lib/core/render/imageSources';

const context = { mode: 'local' as const, absolutePath: '/notes/a.md' };

function note(...sources: string[]): HTMLDivElement {
	const root = document.createElement('div');
	for (const src of sources) {
		const chip = document.createElement('span');
		chip.setAttribute('data-type', 'markdownImage');
		chip.setAttribute('data-src', src);
		chip.setAttribute('data-alt', '');
		chip.textContent = `![](${src})`;
		root.appendChild(chip);
	}
	document.body.appendChild(root);
	return root;
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const shown = (root: Element) =>
	Array.from(root.querySelectorAll('img')).map((img) => img.getAttribute('src'));

afterEach(() => {
	setImageSourceResolver(undefined);
	document.body.replaceChildren();
});

describe('a note whose pictures change on disk', () => {
	it('shows the new version of a changed picture and leaves the others alone', async () => {
		const versions: Record<string, number> = { 'a.png': 1, 'b.png': 1 };
		const resolver = vi.fn(async (src: string): Promise<ImageResolution> =>
			versions[src] === undefined
				? { ok: false, reason: 'image not found' }
				: { ok: true, assetSrc: `asset://localhost/notes/${src}?v=${versions[src]}` }
		);
		setImageSourceResolver(resolver);
		const root = note('a.png', 'b.png', 'https://example.com/c.png');
		const images = imageEnhancer();
		images.run(root, context);
		await settle();
		expect(shown(root)).toEqual([
			'asset://localhost/notes/a.png?v=1',
			'asset://localhost/notes/b.png?v=1'
		]);

		versions['a.png'] = 2;
		await images.refresh(root, context);
		expect(shown(root)).toEqual([
			'asset://localhost/notes/a.png?v=2',
			'asset://localhost/notes/b.png?v=1'
		]);
		// The remote source is never handed to a resolver.
		expect(resolver.mock.calls.map(([src]) => src)).not.toContain('https://example.com/c.png');

		// A picture that cannot be resolved any more keeps what it showed.
		delete versions['b.png'];
		await images.refresh(root, context);
		expect(shown(root)[1]).toBe('asset://localhost/notes/b.png?v=1');
		images.destroy();
	});
});
