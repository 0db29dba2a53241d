import { afterEach, describe, expect, it } from 'vitest';
import {
	resolveImageSource,
	setImageSourceResolver,
	type ImageResolveContext
} from './imageSources';

const context: ImageResolveContext = { mode: 'local', absolutePath: '/notes/a.md', extraRoots: [] };

afterEach(() => setImageSourceResolver(undefined));

describe('pictures asked for by a note', () => {
	it('makes one call for a picture asked for again while its answer is on its way, and a new one after', async () => {
		const calls: string[] = [];
		setImageSourceResolver(async (src) => {
			calls.push(src);
			await new Promise((r) => setTimeout(r, 5));
			return { ok: true, assetSrc: `asset://localhost/${src}?v=${calls.length}` };
		});
		const [a, b, c] = await Promise.all([
			resolveImageSource('logo.png', context),
			resolveImageSource('logo.png', context),
			resolveImageSource('other.png', context)
		]);
		expect(calls).toEqual(['logo.png', 'other.png']);
		expect(a).toEqual(b);
		expect(c).not.toEqual(a);
		// A picture changed on disk since gets a fresh answer, with its new version.
		expect(await resolveImageSource('logo.png', context)).toEqual({
			ok: true,
			assetSrc: 'asset://localhost/logo.png?v=3'
		});
	});
});
