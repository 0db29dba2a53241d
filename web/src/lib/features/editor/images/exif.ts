/**
 * Whether a picture carries EXIF metadata (camera, place, orientation), read from its container
 * without decoding it: such a picture is always re-encoded before it is stored, so the note's
 * folder never keeps where a photo was taken.
 */

const EXIF_ID = [0x45, 0x78, 0x69, 0x66, 0x00, 0x00]; // "Exif\0\0"

function startsWith(bytes: Uint8Array, at: number, expected: number[]): boolean {
	if (at + expected.length > bytes.length) return false;
	return expected.every((b, i) => bytes[at + i] === b);
}

function ascii(bytes: Uint8Array, at: number, length: number): string {
	return String.fromCharCode(...bytes.subarray(at, at + length));
}

/** An APP1 segment starting with the EXIF identifier, before the start of scan. */
function jpegHasExif(bytes: Uint8Array): boolean {
	let at = 2;
	while (at + 4 <= bytes.length) {
		if (bytes[at] !== 0xff) return false;
		const marker = bytes[at + 1]!;
		if (marker === 0xff) {
			at += 1; // fill byte
			continue;
		}
		if (marker === 0xda || marker === 0xd9) return false; // start of scan, end of image
		if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
			at += 2; // markers without a length
			continue;
		}
		const length = (bytes[at + 2]! << 8) | bytes[at + 3]!;
		if (length < 2) return false;
		if (marker === 0xe1 && startsWith(bytes, at + 4, EXIF_ID)) return true;
		at += 2 + length;
	}
	return false;
}

/** An "eXIf" chunk before "IEND". */
function pngHasExif(bytes: Uint8Array): boolean {
	const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
	let at = 8;
	while (at + 8 <= bytes.length) {
		const length = view.getUint32(at);
		const type = ascii(bytes, at + 4, 4);
		if (type === 'eXIf') return true;
		if (type === 'IEND') return false;
		at += 12 + length;
	}
	return false;
}

/** An "EXIF" chunk in the RIFF container. */
function webpHasExif(bytes: Uint8Array): boolean {
	const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
	let at = 12;
	while (at + 8 <= bytes.length) {
		if (ascii(bytes, at, 4) === 'EXIF') return true;
		const size = view.getUint32(at + 4, true);
		at += 8 + size + (size % 2);
	}
	return false;
}

export function hasExifMetadata(bytes: Uint8Array): boolean {
	if (startsWith(bytes, 0, [0xff, 0xd8])) return jpegHasExif(bytes);
	if (startsWith(bytes, 0, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))
		return pngHasExif(bytes);
	if (ascii(bytes, 0, 4) === 'RIFF' && ascii(bytes, 8, 4) === 'WEBP') return webpHasExif(bytes);
	return false;
}
