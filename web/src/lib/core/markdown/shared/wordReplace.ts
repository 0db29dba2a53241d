/**
 * Replacing the placeholder words of a long text. A global pattern run over a megabyte of text
 * tries every position and costs far more than looking for the word that each of its matches
 * starts with; the pattern is then tried only where the word stands.
 */

const stickyPatterns = new WeakMap<RegExp, RegExp>();

function stickyOf(pattern: RegExp): RegExp {
	let sticky = stickyPatterns.get(pattern);
	if (!sticky) {
		sticky = new RegExp(pattern.source, pattern.flags.replace('g', '') + 'y');
		stickyPatterns.set(pattern, sticky);
	}
	return sticky;
}

/**
 * `text.replace(pattern, ...)` for a global `pattern` every match of which starts with `word`
 * and is not empty: `replace` gets the match and its offset, and its result is put in as it is.
 */
export function replaceWords(
	text: string,
	pattern: RegExp,
	word: string,
	replace: (match: RegExpExecArray, offset: number) => string
): string {
	let at = text.indexOf(word);
	if (at < 0) return text;
	const sticky = stickyOf(pattern);
	let out = '';
	let cursor = 0;
	while (at >= 0) {
		sticky.lastIndex = at;
		const match = sticky.exec(text);
		if (!match) {
			at = text.indexOf(word, at + 1);
			continue;
		}
		out += text.slice(cursor, at) + replace(match, at);
		cursor = at + match[0].length;
		at = text.indexOf(word, match[0].length > 0 ? cursor : at + 1);
	}
	return cursor === 0 ? text : out + text.slice(cursor);
}
