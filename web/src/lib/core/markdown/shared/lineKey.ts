/**
 * The key a soft wrap's restore finds a line by: its words with emphasis delimiters and escapes
 * left out, which canonical writing changes. A long note's save meets tens of thousands of lines
 * and few of them have a record; the number of a key's first characters, read from the line
 * without writing the key, passes most of them by.
 */

/**
 * A line's words with emphasis delimiters and escapes left out, which canonical writing changes:
 * its words, each without them, joined by one blank.
 */
export function lineKey(text: string): string {
	let key = text.trim();
	// Blanks left alone where each is already one space.
	if (/\s\s|[^\S ]/.test(key)) key = key.replace(/\s+/g, ' ');
	return key.replace(/[*_\\]/g, '');
}

/** Whether a character is white space to `trim` and `\s`. */
export function isWhiteSpace(c: number): boolean {
	if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
	if (c < 160) return false;
	return (
		c === 160 ||
		c === 0x1680 ||
		(c >= 0x2000 && c <= 0x200a) ||
		c === 0x2028 ||
		c === 0x2029 ||
		c === 0x202f ||
		c === 0x205f ||
		c === 0x3000 ||
		c === 0xfeff
	);
}

/**
 * Whether a line is blank (to `trim`): a line that starts with a visible ASCII character is not,
 * and most lines of a note do, so that few are trimmed.
 */
export function isBlankLine(line: string): boolean {
	if (line.length === 0) return true;
	const c = line.charCodeAt(0);
	return !(c > 32 && c < 127) && line.trim() === '';
}

/** Whether a character is left out of a word's key: an emphasis delimiter or a backslash. */
export const outOfKey = (c: number): boolean => c === 42 || c === 95 || c === 92;

// Enough characters to tell most lines apart, few enough that reading them costs less than the
// native hash of the whole line.
const prefixLength = 8;

// Folds a character into a prefix's number, which stays a small integer (a cheap Set member).
const fold = (hash: number, c: number): number => (hash * 31 + c) & 0x3fffffff;

/** The number of a key's first characters. */
export function keyPrefix(key: string): number {
	let hash = 0;
	const end = Math.min(key.length, prefixLength);
	for (let i = 0; i < end; i++) hash = fold(hash, key.charCodeAt(i));
	return hash;
}

/**
 * `keyPrefix(lineKey(text))`, read from `text` as `lineKey` would write the key: white space
 * trimmed at both ends and each run of it one blank (before the delimiters go, so that a blank
 * beside a lone delimiter stays), delimiters and escapes left out.
 */
export function lineKeyPrefix(text: string): number {
	let hash = 0;
	let taken = 0;
	let blank = false;
	let i = 0;
	while (i < text.length && isWhiteSpace(text.charCodeAt(i))) i++;
	for (; i < text.length && taken < prefixLength; i++) {
		const c = text.charCodeAt(i);
		if (isWhiteSpace(c)) {
			blank = true;
			continue;
		}
		if (blank) {
			// A run of white space is a blank only when more of the line follows it.
			blank = false;
			hash = fold(hash, 32);
			if (++taken === prefixLength) break;
		}
		if (outOfKey(c)) continue;
		hash = fold(hash, c);
		taken++;
	}
	return hash;
}
