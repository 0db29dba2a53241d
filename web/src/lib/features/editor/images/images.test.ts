import { describe, expect, it } from 'vitest';
import { hasExifMetadata } from './exif';
import { pastedImageExtension } from './imageTypes';
import {
	optimiseImage,
	scaledSize,
	type DecodedImage,
	type ImageCodec,
	type SourceImage
} from './optimiser';

const bytes = (...parts: (number[] | string)[]) =>
	new Uint8Array(
		parts.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : p))
	);
const u32be = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const u32le = (n: number) => u32be(n).reverse();

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const pngChunk = (type: string, data: number[] = []) => [
	...u32be(data.length),
	...bytes(type),
	...data,
	0,
	0,
	0,
	0
];
const png = (...chunks: number[][]) => bytes(PNG_SIGNATURE, ...chunks);
const jpegSegment = (marker: number, data: number[]) => [
	0xff,
	marker,
	...[(data.length + 2) >> 8, (data.length + 2) & 255],
	...data
];
const jpeg = (...segments: number[][]) => bytes([0xff, 0xd8], ...segments, [0xff, 0xd9]);
const exifId = [...bytes('Exif'), 0, 0];
const webpChunk = (type: string, data: number[]) => [
	...bytes(type),
	...u32le(data.length),
	...data,
	...(data.length % 2 ? [0] : [])
];
const webp = (...chunks: number[][]) => {
	const body = chunks.flat();
	return bytes('RIFF', u32le(body.length + 4), 'WEBP', body);
};

const JPEG_PLAIN = jpeg(
	jpegSegment(0xe0, [...bytes('JFIF'), 0, 1, 2]),
	jpegSegment(0xda, [1, 2, 3])
);
const JPEG_EXIF = jpeg(
	jpegSegment(0xe0, [...bytes('JFIF'), 0]),
	jpegSegment(0xe1, [...exifId, 1, 2, 3]),
	jpegSegment(0xda, [1])
);
const PNG_PLAIN = png(
	pngChunk('IHDR', new Array(13).fill(0)),
	pngChunk('IDAT', [1, 2, 3]),
	pngChunk('IEND')
);
const PNG_EXIF = png(
	pngChunk('IHDR', new Array(13).fill(0)),
	pngChunk('eXIf', [1, 2]),
	pngChunk('IEND')
);
const WEBP_PLAIN = webp(webpChunk('VP8L', [1, 2, 3]));
const WEBP_EXIF = webp(
	webpChunk('VP8X', new Array(10).fill(0)),
	webpChunk('VP8L', [1]),
	webpChunk('EXIF', [1, 2, 3])
);

describe('EXIF detection', () => {
	it.each([
		['JPEG without', JPEG_PLAIN, false],
		['JPEG with an Exif APP1', JPEG_EXIF, true],
		// An APP1 that is XMP, not EXIF.
		[
			'JPEG with an XMP APP1',
			jpeg(jpegSegment(0xe1, [...bytes('http://ns.adobe.com/xap/1.0/'), 0]), jpegSegment(0xda, [])),
			false
		],
		// After the start of scan, the bytes are image data, whatever they look like.
		[
			'JPEG with "Exif" only in the scan',
			jpeg(jpegSegment(0xda, [0xff, 0xe1, 0, 8, ...exifId])),
			false
		],
		['PNG without', PNG_PLAIN, false],
		['PNG with eXIf', PNG_EXIF, true],
		[
			'PNG with eXIf after IEND',
			png(pngChunk('IHDR', []), pngChunk('IEND'), pngChunk('eXIf', [1])),
			false
		],
		['WebP without', WEBP_PLAIN, false],
		[
			'WebP with an EXIF chunk after an odd-sized one',
			webp(webpChunk('VP8L', [1]), webpChunk('EXIF', [1])),
			true
		],
		['WebP with EXIF', WEBP_EXIF, true],
		['a truncated JPEG', JPEG_EXIF.subarray(0, 9), false],
		['not a picture', bytes('hello'), false]
	])('%s', (_name, source, expected) => {
		expect(hasExifMetadata(source)).toBe(expected);
	});
});

describe('image extensions', () => {
	it.each([
		['image/png', 'x', 'png'],
		['image/jpeg', 'photo.jpeg', 'jpg'],
		['image/svg+xml', '', 'svg'],
		['image/x-icon', '', 'ico'],
		['', 'Scan.PNG', 'png'],
		['application/octet-stream', 'drawing.webp', 'webp'],
		['image/tiff', 'scan.tiff', null],
		['text/plain', 'notes.txt', null]
	])('%s %s is %s', (type, name, expected) => {
		expect(pastedImageExtension(type, name)).toBe(expected);
	});
});

/** A codec that draws nothing and answers encodings of the given sizes. */
function fakeCodec(options: {
	width: number;
	height: number;
	webp?: boolean;
	transparent?: boolean;
	encodedSize?: number;
	failDecode?: boolean;
	failEncode?: boolean;
}) {
	const calls: { drawn?: [number, number]; encoded: string[] } = { encoded: [] };
	const codec: ImageCodec = {
		async decode() {
			if (options.failDecode) return null;
			const image: DecodedImage = {
				width: options.width,
				height: options.height,
				close: () => {},
				draw(width, height) {
					calls.drawn = [width, height];
					return {
						hasTransparency: () => !!options.transparent,
						async encode(type) {
							calls.encoded.push(type);
							if (options.failEncode) return null;
							const written = type === 'image/webp' && options.webp === false ? 'image/png' : type;
							return { bytes: new Uint8Array(options.encodedSize ?? 10), mimeType: written };
						}
					};
				}
			};
			return image;
		}
	};
	return { codec, calls };
}

const source = (
	extension: string,
	data: Uint8Array,
	mimeType = `image/${extension}`
): SourceImage => ({
	bytes: data,
	mimeType,
	extension
});
const big = (data: Uint8Array) => {
	const out = new Uint8Array(1000);
	out.set(data);
	return out;
};

describe('image optimisation', () => {
	it.each([
		[4000, 3000, 2560, 1920],
		[3000, 4000, 1920, 2560],
		[800, 600, 800, 600],
		[100000, 10, 2560, 1],
		[2560, 2560, 2560, 2560]
	])('%i x %i is stored at %i x %i', (w, h, sw, sh) => {
		expect(scaledSize(w, h)).toEqual({ width: sw, height: sh });
	});

	it.each([
		['a photo shrinks to WebP', { webp: true }, 'reencoded-webp', ['image/webp'], 'webp'],
		[
			'no WebP encoder, opaque: JPEG',
			{ webp: false },
			'reencoded-jpeg',
			['image/webp', 'image/jpeg'],
			'jpg'
		],
		[
			'no WebP encoder, transparent: PNG',
			{ webp: false, transparent: true },
			'reencoded-png',
			['image/webp', 'image/png'],
			'png'
		]
	] as const)('%s', async (_name, over, verdict, encoded, extension) => {
		const { codec, calls } = fakeCodec({ width: 4000, height: 3000, encodedSize: 200, ...over });
		const result = await optimiseImage(source('png', big(PNG_PLAIN)), codec);
		expect(result.verdict).toBe(verdict);
		expect(result.extension).toBe(extension);
		expect(result.bytes.length).toBe(200);
		expect(calls.drawn).toEqual([2560, 1920]);
		expect(calls.encoded).toEqual(encoded);
	});

	it.each([
		['GIF', source('gif', bytes('GIF89a')), {}],
		['SVG', source('svg', bytes('<svg/>'), 'image/svg+xml'), {}],
		['WebP', source('webp', WEBP_EXIF), {}],
		['AVIF', source('avif', bytes('....ftypavif')), {}],
		['an undecodable PNG', source('png', big(PNG_PLAIN)), { failDecode: true }],
		['a failed encoding', source('png', big(PNG_PLAIN)), { failEncode: true }],
		// A small screenshot whose re-encoding would be larger stays as it is.
		['a larger re-encoding', source('png', PNG_PLAIN), { encodedSize: 5000 }],
		['an equal re-encoding', source('png', big(PNG_PLAIN)), { encodedSize: 1000 }]
	])('keeps %s as it is', async (_name, input, over) => {
		const { codec } = fakeCodec({ width: 10, height: 10, ...over });
		const result = await optimiseImage(input, codec);
		expect(result).toEqual({ ...input, verdict: 'passthrough' });
	});

	it.each([
		['JPEG', source('jpg', JPEG_EXIF, 'image/jpeg')],
		['PNG', source('png', PNG_EXIF)]
	])('always re-encodes a %s with EXIF, even when larger', async (_name, input) => {
		const { codec } = fakeCodec({ width: 10, height: 10, encodedSize: 5000 });
		const result = await optimiseImage(input, codec);
		expect(result.verdict).toBe('reencoded-webp');
		expect(result.bytes.length).toBe(5000);
	});
});
