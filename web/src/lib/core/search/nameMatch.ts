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

// Names are nearly always printable ASCII, whose characters fold one for one: their folded text is the
// name in lower case and every position maps to itself.
const ASCII = /^[ -~]*$/;

export function fold(text: string): Folded {
	if (ASCII.test(text)) {
		const origin = new Array<number>(text.length);
		for (let i = 0; i < text.length; i++) origin[i] = i;
		return { text: text.toLowerCase(), origin };
	}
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

/**
 * `fold(text).text` without the positions, which only a match needs. A caller matching the same
 * names against many queries may keep it and hand it to `nameMatch` and `nameMatches`.
 */
export function foldText(text: string): string {
	return ASCII.test(text) ? text.toLowerCase() : fold(text).text;
}

/** What matching takes from a query, worked out once per query rather than once per name. */
interface Needle {
	/** The whole query folded. */
	whole: string;
	/** Its words folded, split at white space. */
	words: string[];
	spaced: boolean;
	oneCharacter: boolean;
}

const needles = new Map<string, Needle>();

function needleOf(trimmed: string): Needle {
	let needle = needles.get(trimmed);
	if (needle) return needle;
	needle = {
		whole: foldText(trimmed),
		words: trimmed.split(/\s+/u).map(foldText),
		spaced: /\s/u.test(trimmed),
		oneCharacter: [...trimmed].length === 1
	};
	// A handful of queries are alive at once (the field's, the tree's); keep the map small.
	if (needles.size >= 32) needles.clear();
	needles.set(trimmed, needle);
	return needle;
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

/** Every position (in `name` as written) where `needle` (folded) occurs in `text` (`name` folded). */
function occurrences(name: string, text: string, needle: string): number[] {
	const found: number[] = [];
	if (needle === '') return found;
	let at = text.indexOf(needle);
	if (at === -1) return found;
	const origin = ASCII.test(name) ? null : fold(name).origin;
	for (; at !== -1; at = text.indexOf(needle, at + 1)) {
		const position = origin ? (origin[at] as number) : at;
		if (found[found.length - 1] !== position) found.push(position);
	}
	return found;
}

function stem(name: string): string {
	const dot = name.lastIndexOf('.');
	return dot > 0 ? name.slice(0, dot) : name;
}

function singleTier(name: string, text: string, needle: string): NameMatch {
	// The folded stem is a prefix of the folded name: only a name starting with the needle can
	// have it as its stem.
	if (text === needle || (text.startsWith(needle) && foldText(stem(name)) === needle))
		return { tier: 0, index: 0 };
	if (text.startsWith(needle)) return { tier: 1, index: 0 };
	const found = occurrences(name, text, needle);
	if (found.length === 0) return NO_MATCH;
	const wordStart = found.find((at) => isWordStart(name, at));
	return wordStart !== undefined
		? { tier: 2, index: wordStart }
		: { tier: 3, index: found[0] as number };
}

// Every tier needs each word of the query somewhere in the name (the whole query and the joined
// words hold them all), so a name lacking one is answered without looking for positions.
function holdsEveryWord(text: string, words: readonly string[]): boolean {
	for (const word of words) if (!text.includes(word)) return false;
	return true;
}

/**
 * A test of whether a name folded by `foldText` holds every word of `query`, which any match of
 * it needs: a caller matching many names may leave out those that fail it.
 */
export function mayMatchNames(query: string): (folded: string) => boolean {
	const trimmed = query.trim();
	if (trimmed === '') return () => false;
	const { words } = needleOf(trimmed);
	return (folded) => holdsEveryWord(folded, words);
}

/**
 * The words of `query` folded as `foldText` folds names: a folded name that lacks one of them
 * matches in no way (`mayMatchNames`). None for a blank query, which matches no name.
 */
export function nameQueryWords(query: string): readonly string[] {
	const trimmed = query.trim();
	return trimmed === '' ? [] : needleOf(trimmed).words;
}

/** `folded`: the name through `foldText`, when the caller keeps it. */
export function nameMatch(name: string, query: string, folded?: string): NameMatch {
	const trimmed = query.trim();
	if (trimmed === '') return NO_MATCH;
	const text = folded ?? foldText(name);
	const { words, whole } = needleOf(trimmed);
	if (!holdsEveryWord(text, words)) return NO_MATCH;
	if (words.length <= 1) return singleTier(name, text, whole);
	const direct = singleTier(name, text, whole);
	if (direct.tier < 4) return direct;
	const joined = singleTier(name, text, words.join(' '));
	if (joined.tier < 4) return joined;
	const positions = words.map((w) => occurrences(name, text, w)[0]);
	if (positions.every((p) => p !== undefined)) return { tier: 3.5, index: positions[0] as number };
	return NO_MATCH;
}

/** Whether a name matches: several words by tier, one character at a word start, else anywhere. */
export function nameMatches(name: string, needle: string, folded?: string): boolean {
	const trimmed = needle.trim();
	if (trimmed === '') return false;
	const { spaced, oneCharacter, whole } = needleOf(trimmed);
	if (spaced) return nameMatch(name, trimmed, folded).tier < 4;
	const text = folded ?? foldText(name);
	if (!oneCharacter) return whole !== '' && text.includes(whole);
	return occurrences(name, text, whole).some((at) => isWordStart(name, at));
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
