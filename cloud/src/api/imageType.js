// The type of an uploaded image, read from its first bytes: a name or a client's claim says
// nothing about what a browser would make of the bytes.

const startsWith = (data, bytes, at = 0) =>
	data.length >= at + bytes.length && bytes.every((b, i) => data[at + i] === b);

const ascii = (text) => [...text].map((c) => c.charCodeAt(0));

const SVG_HEAD = /^(?:\s|<\?xml[^>]*\?>|<!--[\s\S]*?-->|<!DOCTYPE[^>]*>)*<svg[\s>]/i;

/** The image type of the bytes, or null when they are no image this service keeps. */
export function imageTypeOf(data) {
	if (startsWith(data, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return 'image/png';
	if (startsWith(data, [0xff, 0xd8, 0xff])) return 'image/jpeg';
	if (startsWith(data, ascii('GIF87a')) || startsWith(data, ascii('GIF89a'))) return 'image/gif';
	if (startsWith(data, ascii('RIFF')) && startsWith(data, ascii('WEBP'), 8)) return 'image/webp';
	if (startsWith(data, ascii('ftyp'), 4) && (startsWith(data, ascii('avif'), 8) || startsWith(data, ascii('avis'), 8)))
		return 'image/avif';
	if (startsWith(data, ascii('BM')) && data.length >= 26) return 'image/bmp';
	let head = data.subarray(0, 4096).toString('utf8');
	if (head.charCodeAt(0) === 0xfeff) head = head.slice(1);
	if (SVG_HEAD.test(head)) return 'image/svg+xml';
	return null;
}
