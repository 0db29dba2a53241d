import { describe, expect, it, vi } from 'vitest';
import {
	cloudImageSource,
	ImageSaveRefusal,
	IMAGE_UPLOADED_NOT_INSERTED,
	sanitiseAssetTitle,
	uploadCloudImage
} from './imageUpload';
import { CLOUD_NOTE_LIMIT, fitPaste, PASTE_RESERVE, pasteRoom } from './pasteRoom';

describe('paste room', () => {
	const room = CLOUD_NOTE_LIMIT - 1000 - PASTE_RESERVE;
	it.each([
		[1000, 'abc', { kind: 'whole', text: 'abc' }],
		[1000, 'x'.repeat(room), { kind: 'whole', text: 'x'.repeat(room) }],
		[1000, 'x'.repeat(room + 5), { kind: 'truncated', text: 'x'.repeat(room) }],
		[CLOUD_NOTE_LIMIT - PASTE_RESERVE, 'a', { kind: 'refused' }],
		[CLOUD_NOTE_LIMIT, 'a', { kind: 'refused' }],
		// a cut that would split an emoji keeps it out whole
		[CLOUD_NOTE_LIMIT - PASTE_RESERVE - 2, 'a😀b', { kind: 'truncated', text: 'a' }]
	])('at %i characters', (length, text, expected) => {
		expect(fitPaste(text, length)).toEqual(expected);
	});

	it('keeps a tenth back', () => {
		expect(pasteRoom(0)).toBe(737_280);
	});
});

describe('image source', () => {
	it.each([
		['Plan: a/b\\c', './Plan- a-b-c.assets/img-1.png'],
		['  tab\there\u007f ', './tab-here-.assets/img-1.png'],
		['', './Untitled.assets/img-1.png'],
		[' / ', './-.assets/img-1.png']
	])('%j', (title, src) => {
		expect(cloudImageSource(title, 'img-1.png')).toBe(src);
	});
	it('a title of only spaces is Untitled', () =>
		expect(sanitiseAssetTitle('   ')).toBe('Untitled'));
});

describe('upload', () => {
	const deps = (answer: () => Promise<Response>) => ({
		baseUrl: () => 'http://svc',
		accessToken: () => 'tok',
		fetch: vi.fn(answer) as unknown as typeof fetch,
		newId: () => 'u1'
	});
	const json = (status: number, body: unknown) => async () =>
		new Response(JSON.stringify(body), { status });

	it('posts the form with the token and answers the path beside the note', async () => {
		const d = deps(json(201, { file_name: 'img-u1.png' }));
		const src = await uploadCloudImage(d, { id: 'n 1', title: 'T' }, new Uint8Array([1]), 'png');
		expect(src).toBe('./T.assets/img-u1.png');
		const [url, init] = vi.mocked(d.fetch).mock.calls[0] as [string, RequestInit];
		expect(url).toBe('http://svc/api/prompts/n%201/assets');
		expect(init.headers).toEqual({ Authorization: 'Bearer tok' });
		const form = init.body as FormData;
		expect(form.get('file_name')).toBe('img-u1.png');
		expect((form.get('file') as File).name).toBe('img-u1.png');
	});

	it.each([
		[
			'the service message',
			json(415, { message: 'Only images can be uploaded' }),
			'Only images can be uploaded'
		],
		['its error field', json(500, { error: 'boom' }), 'boom'],
		[
			'nothing readable',
			async () => new Response('<html>', { status: 502 }),
			'Could not insert image'
		],
		['no file name', json(201, { ok: true }), IMAGE_UPLOADED_NOT_INSERTED],
		[
			'a body that is no JSON',
			async () => new Response('fine', { status: 201 }),
			IMAGE_UPLOADED_NOT_INSERTED
		],
		['no network', async () => Promise.reject(new TypeError('offline')), 'Could not insert image']
	])('refuses with %s', async (_, answer, message) => {
		const upload = uploadCloudImage(deps(answer), { id: 'n', title: 'T' }, new Uint8Array(), 'png');
		await expect(upload).rejects.toThrow(new ImageSaveRefusal(message));
	});
});
