/**
 * File names that are not UTF-8. The native side carries each byte UTF-8 cannot hold as one
 * code point of a private range (U+10FF80 for byte 0x80 up to U+10FFFF for 0xFF), so that the
 * name leads back to that file and no other. The page keeps such a name exactly as it came for
 * every command; these helpers only decide how it is shown and what a rename offers instead.
 */

const BYTE_BASE = 0x10ff00;
const FIRST_ESCAPE = BYTE_BASE + 0x80;

export const NOT_UTF8_TIP = 'This name is not valid UTF-8 text; rename it to a valid name';

function escapedByte(codePoint: number | undefined): number | null {
	return codePoint !== undefined && codePoint >= FIRST_ESCAPE && codePoint <= 0x10ffff
		? codePoint - BYTE_BASE
		: null;
}

/** Whether the name holds a byte that is not UTF-8 text. */
export function hasEscapedBytes(name: string): boolean {
	for (const c of name) if (escapedByte(c.codePointAt(0)) !== null) return true;
	return false;
}

function mapBytes(name: string, byte: (value: number) => string): string {
	let out = '';
	for (const c of name) {
		const value = escapedByte(c.codePointAt(0));
		out += value === null ? c : byte(value);
	}
	return out;
}

/** The name for people: each such byte written as \xHH. */
export function readableName(name: string): string {
	return mapBytes(name, (value) => `\\x${value.toString(16).toUpperCase()}`);
}

// Windows-1252's characters for 0x80..0x9F (its five unassigned bytes kept as their C1 code
// points); every other byte above 0x7F is the Latin-1 character of its value. Written out, as a
// web view's TextDecoder may read the label as plain Latin-1.
const WINDOWS_1252_C1 = [
	0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030, 0x160, 0x2039, 0x152,
	0x8d, 0x17d, 0x8f, 0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x2dc, 0x2122,
	0x161, 0x203a, 0x153, 0x9d, 0x17e, 0x178
];

function windows1252(value: number): string {
	return String.fromCodePoint(value < 0xa0 ? (WINDOWS_1252_C1[value - 0x80] ?? value) : value);
}

/**
 * A valid name to offer in its place: names that are not UTF-8 are mostly Latin-1 or Windows
 * code pages, so each byte is read as Windows-1252 ("caf\xE9.md" becomes "café.md").
 */
export function suggestedValidName(name: string): string {
	return mapBytes(name, windows1252);
}
