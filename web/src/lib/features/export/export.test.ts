import { describe, expect, it, vi } from 'vitest';
import type { Tokens } from 'marked';
import { lexMarkdown } from '$lib/core/markdown/render/renderer';
import {
	codeBlockOf,
	displayMathOf,
	ExportSaveError,
	exportInline,
	exportListItem,
	exportTokens,
	fitImageSize,
	imagePlaceholder,
	loadExportImage,
	measureImage,
	saveExportedFile,
	type ExportImageServices
} from './export';
import type { SaveServices } from './exportSave';

function inlineOf(markdown: string) {
	const paragraph = lexMarkdown(markdown)[0] as Tokens.Paragraph;
	return exportInline(paragraph.tokens);
}

describe('exportTokens', () => {
	it('takes out footnotes written as paragraphs and as link definitions, in order', () => {
		const { tokens, footnotes } = exportTokens(
			'---\ntitle: x\n---\nText[^1] and [^n].\n\n[^1]: https://example.com\n\n[^n]: word\n\n[^long]:   a whole sentence here  \n\n[ref]: https://example.com/r\n'
		);
		expect(footnotes).toEqual([
			{ label: '1', text: 'https://example.com' },
			{ label: 'n', text: 'word' },
			{ label: 'long', text: 'a whole sentence here' }
		]);
		expect(tokens.map((t) => t.type).filter((t) => t !== 'space')).toEqual(['paragraph', 'def']);
		expect(tokens[0]!.raw).not.toContain('title');
	});
});

describe('exportInline', () => {
	it('keeps styles, code, math, references and breaks', () => {
		const { spans } = inlineOf('**b *bi*** ~~s~~ `a &lt; b` $x^2$ [^3]  \nnext');
		expect(spans).toEqual([
			{ text: 'b ', bold: true },
			{ text: 'bi', bold: true, italic: true },
			{ text: ' ' },
			{ text: 's', strike: true },
			{ text: ' ' },
			{ text: 'a < b', code: true },
			{ text: ' ' },
			{ text: 'x^2', math: true },
			{ text: ' ' },
			{ text: '[3]' },
			{ text: '', lineBreak: true },
			{ text: 'next' }
		]);
	});

	it.each([
		['[a](https://x.example)', 'https://x.example'],
		['[a](http://x.example)', 'http://x.example'],
		['[a](mailto:me@x.example)', 'mailto:me@x.example'],
		['[a](notes/other.md)', undefined],
		['[a](/abs/path)', undefined],
		['[a](javascript:alert(1))', undefined],
		['[a](note://x)', undefined],
		['[a](ftp://x.example)', undefined]
	])('link %s keeps href %s', (markdown, href) => {
		const { spans } = inlineOf(markdown);
		expect(spans).toEqual([{ text: 'a', ...(href ? { href } : {}) }]);
	});

	it('collects pictures, even inside links, and gives cell checkboxes their state', () => {
		expect(inlineOf('[![alt](a.png)](https://x.example) ![](b.png)').images).toEqual([
			{ alt: 'alt', src: 'a.png' },
			{ alt: '', src: 'b.png' }
		]);
		const table = lexMarkdown('| A |\n|---|\n| [x] done |\n')[0] as Tokens.Table;
		expect(exportInline(table.rows[0]![0]!.tokens).spans[0]).toEqual({
			text: '☑',
			checkbox: true
		});
		expect(exportInline([], 'fallback').spans).toEqual([{ text: 'fallback' }]);
	});
});

describe('list items, display math and code labels', () => {
	it('splits an item into its line and its blocks, dropping a task checkbox', () => {
		const list = lexMarkdown('- [x] done\n  - nested\n')[0] as Tokens.List;
		const { content, blocks } = exportListItem(list.items[0]!);
		expect(content.spans).toEqual([{ text: 'done' }]);
		expect(blocks.map((b) => b.type)).toEqual(['list']);
	});

	it('knows a paragraph that is one display formula', () => {
		expect(displayMathOf(lexMarkdown('$$\nx^2\n$$')[0]!)).toBe('x^2');
		expect(displayMathOf(lexMarkdown('$x$')[0]!)).toBeNull();
		expect(displayMathOf(lexMarkdown('$$x$$ and')[0]!)).toBeNull();
	});

	it.each([
		['```mermaid\ngraph TD\n```', { kind: 'diagram', source: 'graph TD' }],
		['```KaTeX\nx\n```', { kind: 'code', text: 'x', label: 'math' }],
		['```ts title\nx\n```', { kind: 'code', text: 'x', label: 'ts' }],
		['```\nx\n```', { kind: 'code', text: 'x', label: null }],
		['<div>\n<!-- gone -->\n</div>', { kind: 'code', text: '<div>\n\n</div>', label: 'html' }],
		['<!-- only -->', null]
	])('%j exports as %j', (markdown, block) => {
		expect(codeBlockOf(lexMarkdown(markdown)[0]!)).toEqual(block);
	});
});

describe('pictures', () => {
	it.each([
		['a cat', 'x/y.png', '[image: a cat]'],
		['  ', 'dir/pic.png?v=1#f', '[image: pic.png]'],
		['', 'https://x.example/', '[image: https://x.example/]'],
		['', '', '[image: image]']
	])('placeholder of %j and %j', (alt, src, text) => {
		expect(imagePlaceholder(alt, src)).toBe(text);
	});

	it.each([
		[2000, 1000, 624, { width: 624, height: 312 }],
		[100, 50, 624, { width: 100, height: 50 }],
		[0, 50, 624, { width: 0, height: 0 }],
		[100, 50, 0, { width: 0, height: 0 }]
	])('fits %i x %i into %i', (w, h, max, size) => {
		expect(fitImageSize(w, h, max)).toEqual(size);
	});

	const png = (w: number, h: number) => {
		const b = new Uint8Array(24);
		b.set([137, 80, 78, 71, 13, 10, 26, 10]);
		new DataView(b.buffer).setUint32(16, w);
		new DataView(b.buffer).setUint32(20, h);
		return b;
	};
	const gif = new Uint8Array([71, 73, 70, 56, 57, 97, 3, 1, 2, 0]);
	const bmp = (() => {
		const b = new Uint8Array(26);
		b.set([66, 77]);
		new DataView(b.buffer).setInt32(18, 640, true);
		new DataView(b.buffer).setInt32(22, -480, true);
		return b;
	})();
	// An EXIF segment (APP1) stands before the frame header and must be skipped by its length.
	const jpeg = new Uint8Array([
		255, 216, 255, 225, 0, 8, 69, 120, 105, 102, 0, 0, 255, 192, 0, 11, 8, 1, 44, 2, 88, 3, 1, 34,
		0, 0, 0, 0
	]);

	it.each([
		['PNG', png(300, 200), { type: 'png', width: 300, height: 200 }],
		['GIF', gif, { type: 'gif', width: 259, height: 2 }],
		['BMP (bottom-up height)', bmp, { type: 'bmp', width: 640, height: 480 }],
		['JPEG after EXIF', jpeg, { type: 'jpg', width: 600, height: 300 }],
		['text', new TextEncoder().encode('not a picture at all, really'), null]
	])('measures %s', (_name, bytes, size) => {
		expect(measureImage(bytes)).toEqual(size);
	});

	function services(bytes: Uint8Array, resolved: string | null = 'asset://localhost/a.png') {
		const fetched: string[] = [];
		const fake: ExportImageServices = {
			fetch: async (url) => {
				fetched.push(url);
				return new Response(bytes as BodyInit, { headers: { 'content-type': 'image/png' } });
			},
			resolve: vi.fn(async () => resolved),
			rasterise: vi.fn(async () => ({ bytes: png(7, 5), width: 7, height: 5 }))
		};
		return { fake, fetched };
	}
	const local = { mode: 'local', absolutePath: '/notes/n.md' } as const;

	it('uses a measured picture as it is and draws one declaring 0 x 0', async () => {
		const measured = services(png(10, 20));
		expect(await loadExportImage(' a.png ', local, measured.fake)).toMatchObject({
			type: 'png',
			width: 10,
			height: 20,
			pixelRatio: 1
		});
		const empty = services(png(0, 0));
		expect(await loadExportImage('a.png', local, empty.fake)).toMatchObject({
			type: 'png',
			width: 7,
			height: 5
		});
		expect(empty.fake.rasterise).toHaveBeenCalledWith(
			expect.stringMatching(/^data:image\/png;base64,/),
			1
		);
	});

	it('fetches web pictures itself and refuses other schemes and unresolved paths', async () => {
		const web = services(png(1, 1));
		expect(await loadExportImage('https://x.example/p.png', null, web.fake)).not.toBeNull();
		expect(web.fetched).toEqual(['https://x.example/p.png']);
		expect(web.fake.resolve).not.toHaveBeenCalled();
		expect(await loadExportImage('ftp://x.example/p.png', local, web.fake)).toBeNull();
		expect(await loadExportImage('file:///etc/p.png', local, web.fake)).toBeNull();
		expect(await loadExportImage('a.png', null, web.fake)).toBeNull();
		expect(
			await loadExportImage('../outside.png', local, services(png(1, 1), null).fake)
		).toBeNull();
	});
});

describe('saveExportedFile', () => {
	const request = {
		bytes: new Uint8Array([1, 2, 3]),
		filename: 'plan-2024-05-01.pdf',
		mime: 'application/pdf',
		extension: 'pdf',
		formatLabel: 'PDF document'
	};
	function desktop(path: string | null, write: SaveServices['writeExportFile']) {
		return {
			isDesktop: () => true,
			defaultPath: async (name: string) => `/home/u/Downloads/${name}`,
			chooseSavePath: vi.fn(async () => path),
			writeExportFile: vi.fn(write),
			exists: vi.fn<SaveServices['exists']>(async () => false),
			confirmReplace: vi.fn<SaveServices['confirmReplace']>(async () => false),
			download: vi.fn()
		} satisfies SaveServices;
	}

	it('asks with the download folder and the format, and writes the chosen path', async () => {
		const fake = desktop('/tmp/x.pdf', async () => null);
		expect(await saveExportedFile(request, fake)).toBe('saved');
		expect(fake.chooseSavePath).toHaveBeenCalledWith({
			defaultPath: '/home/u/Downloads/plan-2024-05-01.pdf',
			filters: [{ name: 'PDF document', extensions: ['pdf'] }]
		});
		expect(fake.writeExportFile).toHaveBeenCalledWith('/tmp/x.pdf', request.bytes);
	});

	it.each([
		['a name typed without the extension gets it', '/tmp/report', '/tmp/report.pdf'],
		['an extension in another case is kept', '/tmp/Report.PDF', '/tmp/Report.PDF'],
		['another document extension stays as chosen', '/tmp/r.docx', '/tmp/r.docx'],
		['a name ending in another extension gets it', '/tmp/notes.md', '/tmp/notes.md.pdf'],
		['a dot inside the folder name does not count', '/tmp/v1.pdf/report', '/tmp/v1.pdf/report.pdf']
	])('%s', async (_case, chosen, written) => {
		const fake = desktop(chosen, async () => null);
		expect(await saveExportedFile(request, fake)).toBe('saved');
		expect(fake.writeExportFile).toHaveBeenCalledWith(written, request.bytes);
		expect(fake.confirmReplace).not.toHaveBeenCalled();
	});

	it.each([
		[false, 'cancelled', 0],
		[true, 'saved', 1]
	] as const)(
		'asks before replacing a file the completed name finds (replace: %s)',
		async (replace, outcome, writes) => {
			const fake = desktop('/tmp/report', async () => null);
			fake.exists.mockResolvedValue(true);
			fake.confirmReplace.mockResolvedValue(replace);
			expect(await saveExportedFile(request, fake)).toBe(outcome);
			expect(fake.exists).toHaveBeenCalledWith('/tmp/report.pdf');
			expect(fake.confirmReplace).toHaveBeenCalledWith('/tmp/report.pdf');
			expect(fake.writeExportFile).toHaveBeenCalledTimes(writes);
		}
	);

	it('writes nothing when the dialog is cancelled', async () => {
		const fake = desktop(null, async () => null);
		expect(await saveExportedFile(request, fake)).toBe('cancelled');
		expect(fake.writeExportFile).not.toHaveBeenCalled();
	});

	it('turns a refused write into ExportSaveError with the refusal', async () => {
		const fake = desktop('/ro/x.pdf', async () => {
			throw 'Permission denied (os error 13)';
		});
		const error = await saveExportedFile(request, fake).catch((e: unknown) => e);
		expect(error).toBeInstanceOf(ExportSaveError);
		expect(error).toMatchObject({
			name: 'ExportSaveError',
			message: 'Permission denied (os error 13)'
		});
	});

	it('downloads in a browser', async () => {
		const fake = { ...desktop(null, async () => null), isDesktop: () => false };
		expect(await saveExportedFile(request, fake)).toBe('saved');
		expect(fake.download).toHaveBeenCalledWith(request.bytes, request.filename, 'application/pdf');
	});
});
