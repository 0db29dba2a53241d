/**
 * Matching a file or folder name against what the user typed: a tier that says how well the
 * name matches (0 exact … 4 none) and where. Case is folded per character and every position is
 * mapped back to the name as written, so characters whose lower case is longer still line up.
 */

export type NameTier = 0 | 1 | 2 | 3 | 3.5 | 4;

export interface NameMatch {
	tier: NameTier;
	/** Where the match starts in the name as written; null without a match. */
	index: number | null;
}

const NO_MATCH: NameMatch = { tier: 4, index: null };
const WORD_SEPARATORS = new Set(['-', '_', ' ', '.', '/', '\\']);

export interface Folded {
	text: string;
	/** For each code unit of `text`, the position of its character in the original. */
	origin: number[];
}

export function fold(text: string): Folded {
	let out = '';
	const origin: number[] = [];
	let i = 0;
	for (const char of text) {
		const lower = char.toLowerCase();
		out += lower;
		for (let k = 0; k < lower.length; k++) origin.push(i);
		i += char.length;
	}
	return { text: out, origin };
}

const isLower = (c: string) => c !== c.toUpperCase() && c === c.toLowerCase();
const isUpper = (c: string) => c !== c.toLowerCase() && c === c.toUpperCase();

function charBefore(text: string, at: number): string {
	const unit = text.charCodeAt(at - 1);
	return unit >= 0xdc00 && unit <= 0xdfff && at >= 2 ? text.slice(at - 2, at) : text.charAt(at - 1);
}

/** Whether position `at` of `name` starts a word. */
export function isWordStart(name: string, at: number): boolean {
	if (at === 0) return true;
	const prev = charBefore(name, at);
	if (WORD_SEPARATORS.has(prev)) return true;
	return isLower(prev) && isUpper(String.fromCodePoint(name.codePointAt(at) ?? 0));
}

/** Every position (in `name` as written) where `needle` (lower case) occurs. */
function occurrences(name: string, folded: Folded, needle: string): number[] {
	const found: number[] = [];
	if (needle === '') return found;
	for (let at = folded.text.indexOf(needle); at !== -1; at = folded.text.indexOf(needle, at + 1)) {
		const origin = folded.origin[at] as number;
		if (found[found.length - 1] !== origin) found.push(origin);
	}
	return found;
}

function stem(name: string): string {
	const dot = name.lastIndexOf('.');
	return dot > 0 ? name.slice(0, dot) : name;
}

function singleTier(name: string, folded: Folded, needle: string): NameMatch {
	if (folded.text === needle || fold(stem(name)).text === needle) return { tier: 0, index: 0 };
	if (folded.text.startsWith(needle)) return { tier: 1, index: 0 };
	const found = occurrences(name, folded, needle);
	if (found.length === 0) return NO_MATCH;
	const wordStart = found.find((at) => isWordStart(name, at));
	return wordStart !== undefined
		? { tier: 2, index: wordStart }
		: { tier: 3, index: found[0] as number };
}

export function nameMatch(name: string, query: string): NameMatch {
	const trimmed = query.trim();
	if (trimmed === '') return NO_MATCH;
	const folded = fold(name);
	const words = trimmed.split(/\s+/u).map((w) => fold(w).text);
	const whole = fold(trimmed).text;
	if (words.length <= 1) return singleTier(name, folded, whole);
	const direct = singleTier(name, folded, whole);
	if (direct.tier < 4) return direct;
	const joined = singleTier(name, folded, words.join(' '));
	if (joined.tier < 4) return joined;
	const positions = words.map((w) => occurrences(name, folded, w)[0]);
	if (positions.every((p) => p !== undefined)) return { tier: 3.5, index: positions[0] as number };
	return NO_MATCH;
}

/** Whether a name matches: several words by tier, one character at a word start, else anywhere. */
export function nameMatches(name: string, needle: string): boolean {
	const trimmed = needle.trim();
	if (trimmed === '') return false;
	if (/\s/u.test(trimmed)) return nameMatch(name, trimmed).tier < 4;
	const folded = fold(name);
	const found = occurrences(name, folded, fold(trimmed).text);
	if ([...trimmed].length === 1) return found.some((at) => isWordStart(name, at));
	return found.length > 0;
}

/** Orders two name matches by tier, then position (none last), then the given tie-break. */
export function compareNameMatches(a: NameMatch, b: NameMatch, tieBreak = 0): number {
	if (a.tier !== b.tier) return a.tier - b.tier;
	if (a.index !== b.index) {
		if (a.index === null) return 1;
		if (b.index === null) return -1;
		return a.index - b.index;
	}
	return tieBreak;
}
