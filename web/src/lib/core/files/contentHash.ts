/**
 * The content hash the native side answers for a text it read: SipHash-1-3 under a zero key over
 * the text's UTF-8 bytes followed by one byte 0xFF, as 16 lowercase hexadecimal digits. A guarded
 * save names the text it expects on disk by this hash, so the page computes it for a text it
 * holds without asking for the file again.
 */

const encoder = new TextEncoder();

/** SipHash-1-3 (zero key) of the bytes, as 16 lowercase hexadecimal digits. */
export function siphash13Hex(bytes: Uint8Array): string {
	// Each 64-bit lane is two 32-bit halves (h: high, l: low) in locals, so the rounds run in
	// registers; the zero key leaves the state at the published constants.
	let h0 = 0x736f6d65, l0 = 0x70736575, h1 = 0x646f7261, l1 = 0x6e646f6d; // prettier-ignore
	let h2 = 0x6c796765, l2 = 0x6e657261, h3 = 0x74656462, l3 = 0x79746573; // prettier-ignore
	const whole = bytes.length - (bytes.length % 8);
	const words = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
	// The last word holds the remaining bytes, with the length's low byte at the top.
	let lastLo = 0;
	let lastHi = (bytes.length & 0xff) << 24;
	for (let i = whole; i < bytes.length; i++) {
		const shift = (i - whole) * 8;
		const byte = bytes[i] ?? 0;
		if (shift < 32) lastLo |= byte << shift;
		else lastHi |= byte << (shift - 32);
	}
	// One round per word, one for the last word, then three to finish (after v2 ^= 0xff).
	const rounds = whole / 8 + 4;
	let mh = 0;
	let ml = 0;
	let s = 0;
	let t = 0;
	for (let r = 0, i = 0; r < rounds; r++, i += 8) {
		const message = r <= whole / 8;
		if (i < whole) {
			ml = words.getInt32(i, true);
			mh = words.getInt32(i + 4, true);
		} else if (message) {
			ml = lastLo;
			mh = lastHi;
		} else {
			ml = 0;
			mh = 0;
			if (r === whole / 8 + 1) l2 ^= 0xff;
		}
		h3 ^= mh;
		l3 ^= ml;
		// v0 += v1; v1 = rotl(v1, 13) ^ v0; v0 = rotl(v0, 32)
		s = (l0 + l1) >>> 0;
		h0 = (h0 + h1 + (s < l0 >>> 0 ? 1 : 0)) | 0;
		l0 = s;
		t = h1;
		h1 = ((h1 << 13) | (l1 >>> 19)) ^ h0;
		l1 = ((l1 << 13) | (t >>> 19)) ^ l0;
		t = h0;
		h0 = l0;
		l0 = t;
		// v2 += v3; v3 = rotl(v3, 16) ^ v2
		s = (l2 + l3) >>> 0;
		h2 = (h2 + h3 + (s < l2 >>> 0 ? 1 : 0)) | 0;
		l2 = s;
		t = h3;
		h3 = ((h3 << 16) | (l3 >>> 16)) ^ h2;
		l3 = ((l3 << 16) | (t >>> 16)) ^ l2;
		// v0 += v3; v3 = rotl(v3, 21) ^ v0
		s = ((l0 >>> 0) + (l3 >>> 0)) >>> 0;
		h0 = (h0 + h3 + (s < l0 >>> 0 ? 1 : 0)) | 0;
		l0 = s;
		t = h3;
		h3 = ((h3 << 21) | (l3 >>> 11)) ^ h0;
		l3 = ((l3 << 21) | (t >>> 11)) ^ l0;
		// v2 += v1; v1 = rotl(v1, 17) ^ v2; v2 = rotl(v2, 32)
		s = ((l2 >>> 0) + (l1 >>> 0)) >>> 0;
		h2 = (h2 + h1 + (s < l2 >>> 0 ? 1 : 0)) | 0;
		l2 = s;
		t = h1;
		h1 = ((h1 << 17) | (l1 >>> 15)) ^ h2;
		l1 = ((l1 << 17) | (t >>> 15)) ^ l2;
		t = h2;
		h2 = l2;
		l2 = t;
		h0 ^= mh;
		l0 ^= ml;
	}
	return hex8(h0 ^ h1 ^ h2 ^ h3) + hex8(l0 ^ l1 ^ l2 ^ l3);
}

const hex8 = (n: number) => (n >>> 0).toString(16).padStart(8, '0');

/** The UTF-8 bytes of a text followed by 0xFF, the form the content hash covers. */
function hashedBytes(text: string): { bytes: Uint8Array; size: number } {
	const buffer = new Uint8Array(text.length * 3 + 1);
	const { written } = encoder.encodeInto(text, buffer);
	buffer[written] = 0xff;
	return { bytes: buffer.subarray(0, written + 1), size: written };
}

// The fingerprints the native side answered for the texts it read or saved last, so that a
// guarded save of a long note does not hash it again on the page's thread. Few entries: the open
// note's last read and last save are what the next save asks for.
const KNOWN_LIMIT = 4;
const known: { text: string; hash: string; size: number | null }[] = [];

/** Keeps the hash (and size) the native side answered for a text it read or saved. */
export function rememberFingerprint(text: string, hash: string, size: number | null = null): void {
	const at = known.findIndex((entry) => entry.text === text);
	if (at >= 0) known.splice(at, 1);
	known.unshift({ text, hash, size });
	known.length = Math.min(known.length, KNOWN_LIMIT);
}

/**
 * What a guarded save expects to find on disk for `text`: its content hash and, when known, its
 * size in bytes (a text read with replaced bytes has another size on disk than its own).
 */
export function contentFingerprint(text: string): { hash: string; size: number | null } {
	const hit = known.find((entry) => entry.text === text);
	if (hit) return { hash: hit.hash, size: hit.size };
	const { bytes, size } = hashedBytes(text);
	return { hash: siphash13Hex(bytes), size };
}

/** The content hash of a text (the native side's `content_hash_hex`). */
export function contentHashHex(text: string): string {
	return siphash13Hex(hashedBytes(text).bytes);
}
