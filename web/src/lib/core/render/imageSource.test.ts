import { afterEach, describe, expect, it, vi } from 'vitest';
import {
	IMAGE_REASONS,
	isRemoteImageSource,
	publicAssetUrl,
	resolveImageSource,
	withAssetVersion,
	type ImageSourceServices
} from './imageSource';

const ORIGIN = 'https://cloud.example';

function services(overrides: Partial<ImageSourceServices> = {}): ImageSourceServices {
	return {
		resolveImageAsset: vi.fn(async (args) => ({ path: args.path, version: '1a-2b' })),
		assetUrl: (path) => `asset://localhost/${encodeURIComponent(path)}`,
		cloudOrigin: () => ORIGIN,
		accessToken: () => 'tok',
		fetch: vi.fn(async () => new Response(new Blob(['png']), { status: 200 })),
		createObjectURL: () => 'blob:tv/1',
		...overrides
	};
}

afterEach(() => {
	vi.useRealTimers();
});

describe('isRemoteImageSource', () => {
	it.each([
		'https://x.org/a.png',
		'  http://127.0.0.1:8123/x.png  ',
		'HTTP://X.ORG/A.PNG',
		'//cdn.example/a.png',
		'\\\\server\\share\\a.png',
		'/\\server/a.png',
		'\\??\\C:\\a.png',
		'/??/C:/a.png',
		'data:image/png;base64,AAAA',
		'file:///etc/passwd',
		'svn+ssh://host/a.png',
		'%68ttps://x.org/a.png',
		'%2F%2Fcdn.example/a.png'
	])('%j is remote', (src) => {
		expect(isRemoteImageSource(src)).toBe(true);
	});

	it.each([
		'C:\\pics\\a.png',
		'C:/pics/a.png',
		'pics/a.png',
		'./a.png',
		'/home/me/a.png',
		'a%20b.png',
		'%E0%A4%A.png',
		'?/x.png',
		'/?/x.png'
	])('%j is not remote', (src) => {
		expect(isRemoteImageSource(src)).toBe(false);
	});
});

describe('withAssetVersion and publicAssetUrl', () => {
	it.each([
		['asset://localhost/%2Fa.png', '1a-2b', 'asset://localhost/%2Fa.png?v=1a-2b'],
		['asset://localhost/%2Fa.png?x=1', '1a', 'asset://localhost/%2Fa.png?x=1&v=1a'],
		['asset://localhost/%2Fa.png', 'a b&c', 'asset://localhost/%2Fa.png?v=a%20b%26c'],
		['asset://localhost/%2Fa.png', '', 'asset://localhost/%2Fa.png']
	])('%s with version %j', (address, version, expected) => {
		expect(withAssetVersion(address, version)).toBe(expected);
	});

	it('encodes the asset name as one component', () => {
		expect(publicAssetUrl('n1', 'a b/c?.png', ORIGIN)).toBe(
			`${ORIGIN}/api/shared/n1/assets/a%20b%2Fc%3F.png`
		);
	});
});

describe('resolveImageSource, local notes', () => {
	const note = { mode: 'local' as const, absolutePath: '/notes/day/today.md' };

	it.each([
		['pics/a.png', '/notes/day/pics/a.png'],
		['my%20pics/a%20b.png', '/notes/day/my pics/a b.png'],
		['a%2520b.png', '/notes/day/a%20b.png'],
		['../shared/a.png', '/notes/day/../shared/a.png'],
		['%E0%A4%A.png', '/notes/day/%E0%A4%A.png'],
		['/srv/img/a.png', '/srv/img/a.png'],
		['%2Fsrv%2Fa.png', '/srv/a.png'],
		['C:\\img\\a.png', 'C:\\img\\a.png'],
		['  pics/a.png\t', '/notes/day/pics/a.png']
	])('%j asks for a grant of %j', async (src, path) => {
		const fake = services();
		const result = await resolveImageSource(src, note, fake);
		expect(fake.resolveImageAsset).toHaveBeenCalledWith({
			path,
			roots: ['/notes/day']
		});
		expect(result).toEqual({
			ok: true,
			assetSrc: `asset://localhost/${encodeURIComponent(path)}?v=1a-2b`
		});
	});

	it('uses the answered path and version, and adds the extra roots after the folder', async () => {
		const fake = services({
			resolveImageAsset: vi.fn(async () => ({ path: '/real/a.png', version: 'ff-10' }))
		});
		const result = await resolveImageSource(
			'link/a.png',
			{ ...note, extraRoots: ['/srv/img', '/more'] },
			fake
		);
		expect(fake.resolveImageAsset).toHaveBeenCalledWith({
			path: '/notes/day/link/a.png',
			roots: ['/notes/day', '/srv/img', '/more']
		});
		expect(result).toEqual({ ok: true, assetSrc: 'asset://localhost/%2Freal%2Fa.png?v=ff-10' });
	});

	it('gives a rewritten picture a new address', async () => {
		let version = '100-4';
		const fake = services({
			resolveImageAsset: async () => ({ path: '/notes/day/a.png', version })
		});
		const before = await resolveImageSource('a.png', note, fake);
		version = '200-8';
		const after = await resolveImageSource('a.png', note, fake);
		expect(before.ok && after.ok && before.assetSrc !== after.assetSrc).toBe(true);
	});

	it('takes a file directly in "/" as living in "/"', async () => {
		const fake = services();
		await resolveImageSource('a.png', { mode: 'local', absolutePath: '/top.md' }, fake);
		expect(fake.resolveImageAsset).toHaveBeenCalledWith({
			path: '/a.png',
			roots: ['/']
		});
	});

	it.each([
		['', note, IMAGE_REASONS.empty],
		['  ', note, IMAGE_REASONS.empty],
		['https://x.org/a.png', note, IMAGE_REASONS.remote],
		['//x.org/a.png', note, IMAGE_REASONS.remote],
		['a.png', { mode: 'local' as const, absolutePath: '' }, IMAGE_REASONS.noLocalFile],
		['a.png', { mode: 'local' as const, absolutePath: 'today.md' }, IMAGE_REASONS.noDirectory]
	])('%j is refused before any grant', async (src, context, reason) => {
		const fake = services();
		expect(await resolveImageSource(src, context, fake)).toEqual({ ok: false, reason });
		expect(fake.resolveImageAsset).not.toHaveBeenCalled();
		expect(fake.fetch).not.toHaveBeenCalled();
	});

	it.each([
		['a message', 'path is outside the allowed roots', 'path is outside the allowed roots'],
		['a command error', { error_type: 'io', message: 'No such file' }, 'No such file'],
		['an exception', new Error('bridge gone'), 'bridge gone'],
		['anything else', 42, '42']
	])('passes on the refusal of %s word for word', async (_kind, rejection, reason) => {
		const fake = services({ resolveImageAsset: () => Promise.reject(rejection) });
		expect(await resolveImageSource('a.png', note, fake)).toEqual({ ok: false, reason });
	});

	it('never throws outside the desktop program', async () => {
		const result = await resolveImageSource('a.png', note);
		expect(result.ok).toBe(false);
	});
});

describe('resolveImageSource, cloud notes', () => {
	it.each([
		['pics/sub/a%20b.png', `${ORIGIN}/api/shared/n1/assets/a%20b.png`],
		['a.png', `${ORIGIN}/api/shared/n1/assets/a.png`],
		['C:\\pics\\a.png', `${ORIGIN}/api/shared/n1/assets/a.png`],
		['back\\slash.png', `${ORIGIN}/api/shared/n1/assets/back%5Cslash.png`]
	])('on the public page %j is the public asset %s', async (src, assetSrc) => {
		const fake = services();
		const result = await resolveImageSource(
			src,
			{ mode: 'cloud', promptId: 'n1', public: true },
			fake
		);
		expect(result).toEqual({ ok: true, assetSrc });
		expect(fake.fetch).not.toHaveBeenCalled();
	});

	it('signed in, fetches the asset with the token and answers an object URL', async () => {
		const fake = services();
		const result = await resolveImageSource('img/a b.png', { mode: 'cloud', promptId: 'n1' }, fake);
		expect(result).toEqual({ ok: true, assetSrc: 'blob:tv/1' });
		const [url, init] = vi.mocked(fake.fetch).mock.calls[0]!;
		expect(url).toBe(`${ORIGIN}/api/prompts/n1/assets/a%20b.png`);
		expect(init.headers).toEqual({ Authorization: 'Bearer tok' });
	});

	it.each([
		['no prompt id', 'a.png', { promptId: '' }, {}, IMAGE_REASONS.noPromptId],
		['no file name', 'pics/', { promptId: 'n1' }, {}, IMAGE_REASONS.noAssetName],
		['no token', 'a.png', { promptId: 'n1' }, { accessToken: () => null }, IMAGE_REASONS.noToken],
		[
			'a 404',
			'a.png',
			{ promptId: 'n1' },
			{ fetch: async () => new Response('', { status: 404 }) },
			'asset request failed with status 404'
		],
		[
			'a network failure',
			'a.png',
			{ promptId: 'n1' },
			{ fetch: () => Promise.reject(new TypeError('Failed to fetch')) },
			'Failed to fetch'
		]
	])('%s gives its reason', async (_case, src, context, overrides, reason) => {
		const result = await resolveImageSource(
			src,
			{ mode: 'cloud', ...context },
			services(overrides as Partial<ImageSourceServices>)
		);
		expect(result).toEqual({ ok: false, reason });
	});

	it('gives up on an asset request after 10 s', async () => {
		vi.useFakeTimers();
		const fetch = vi.fn(
			(_url: string, init: RequestInit) =>
				new Promise<Response>((_resolve, reject) => {
					init.signal!.addEventListener('abort', () => reject(new Error('aborted')));
				})
		);
		const pending = resolveImageSource(
			'a.png',
			{ mode: 'cloud', promptId: 'n1' },
			services({ fetch })
		);
		await vi.advanceTimersByTimeAsync(9_999);
		expect(fetch.mock.calls[0]![1].signal!.aborted).toBe(false);
		await vi.advanceTimersByTimeAsync(1);
		expect(await pending).toEqual({ ok: false, reason: 'aborted' });
	});
});
