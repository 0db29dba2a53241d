/**
 * `text.replace(pattern, replacer)` for a global pattern, with the match handed over whole. A
 * replacement by a function builds a new copy of the text even where it changes a few places,
 * and on a long note's HTML the copy costs more than the search: here the text is copied only
 * where a match is replaced by something else, and the pieces are joined once.
 */
export function replaceMatches(
	text: string,
	pattern: RegExp,
	replacer: (match: RegExpExecArray) => string
): string {
	const pieces: string[] = [];
	let copied = 0;
	pattern.lastIndex = 0;
	for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
		const end = m.index + m[0].length;
		if (m[0] === '') pattern.lastIndex = nextIndex(text, pattern, pattern.lastIndex);
		const replacement = replacer(m);
		if (replacement === m[0]) continue;
		pieces.push(text.slice(copied, m.index), replacement);
		copied = end;
	}
	if (pieces.length === 0) return text;
	pieces.push(text.slice(copied));
	return pieces.join('');
}

/** Where a search goes on after an empty match: one character on (a whole pair under "u"). */
function nextIndex(text: string, pattern: RegExp, at: number): number {
	const unicode = pattern.unicode || pattern.unicodeSets;
	const code = text.charCodeAt(at);
	const next = text.charCodeAt(at + 1);
	return unicode && code >= 0xd800 && code <= 0xdbff && next >= 0xdc00 && next <= 0xdfff
		? at + 2
		: at + 1;
}

/** A stretch of a text, from `start` to `end`, to be written as `text`. */
export interface TextEdit {
	start: number;
	end: number;
	text: string;
}

/**
 * The text with its edits made, which are in order and apart. The pieces are added one after
 * the other, which the engine keeps as a tree until the text is first read, and then copies
 * once: a join of many short pieces of a long text costs about twice as much.
 */
export function withEdits(text: string, edits: readonly TextEdit[]): string {
	if (edits.length === 0) return text;
	let out = '';
	let copied = 0;
	for (const edit of edits) {
		out += text.slice(copied, edit.start) + edit.text;
		copied = edit.end;
	}
	return out + text.slice(copied);
}
