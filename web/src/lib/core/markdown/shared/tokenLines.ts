/**
 * Durable blocks' tokens in a text: whether it holds one, and the blank lines that keep a line of
 * tokens apart from the text around it. The load writes the render text with them, and the
 * restore of blank lines compares texts with them; neither needs the cutting of the blocks.
 */
import { DURABLE_WORD } from './placeholders';
import { type TextEdit, withEdits } from './replaceMatches';

export function containsDurableToken(text: string): boolean {
	return text.includes(DURABLE_WORD);
}

// A line of tokens alone, and the blanks that make a line blank, tried where a line starts.
const tokenOnlyLineAt = /[ \t]*(?:TVDURABLE\u2063\d+\u2063[ \t]*)+\r?(?=\n|$)/y;
const blanksAt = /[^\S\n]*/y;

/**
 * The render text with a blank line between a token line and a text line next to it. The cut
 * blocks (a fence, a comment, display math) ended there, but a token is plain text and would
 * join the line into one paragraph that shows the token instead of a chip. `breaks` (zero-width
 * edits of line breaks alone, in order), which make the text the render text (the lossy step's),
 * are written in the same copy of the text. Where they stand at
 * line starts, they only put blank lines between the text's lines, and the text is read with
 * them in view instead of being written, read whole and written again.
 */
export function separateTokenLines(text: string, breaks: readonly TextEdit[] = []): string {
	const pieces = separatedTokenLines(text, breaks);
	return pieces.length === 1 ? pieces[0]! : pieces.join('');
}

/**
 * `separateTokenLines` as the pieces that, joined, make it: the load writes the render text
 * once with the link definitions that lead it, instead of joining the pieces and copying the
 * long text again behind the definitions.
 */
export function separatedTokenLines(text: string, breaks: readonly TextEdit[] = []): string[] {
	if (!breaks.every((b) => b.start === 0 || text.charCodeAt(b.start - 1) === 10)) {
		text = withEdits(text, breaks);
		breaks = [];
	}
	if (!containsDurableToken(text)) return [withEdits(text, breaks)];
	// Only the lines next to a token line can change: the lines holding the word are visited,
	// and their neighbours read, without splitting a long note into its lines.
	const lineEnd = (start: number): number => {
		const end = text.indexOf('\n', start);
		return end < 0 ? text.length : end;
	};
	// Read in place: a line is not sliced out of the long text to be tested.
	const kind = (start: number, end: number): 'blank' | 'token' | 'text' => {
		blanksAt.lastIndex = start;
		blanksAt.test(text);
		if (blanksAt.lastIndex === end) return 'blank';
		tokenOnlyLineAt.lastIndex = start;
		return tokenOnlyLineAt.test(text) ? 'token' : 'text';
	};
	// Whether a break puts a blank line before the line that starts at `start`; asked in order.
	let nextBreak = 0;
	const breakAt = (start: number): boolean => {
		while (nextBreak < breaks.length && breaks[nextBreak]!.start < start) nextBreak++;
		return nextBreak < breaks.length && breaks[nextBreak]!.start === start;
	};
	// Where a blank line parts a token line from text, in order.
	const separations: number[] = [];
	for (let at = text.indexOf(DURABLE_WORD); at >= 0;) {
		const start = text.lastIndexOf('\n', at) + 1;
		const end = lineEnd(start);
		if (kind(start, end) === 'token') {
			if (
				start > 0 &&
				!breakAt(start) &&
				kind(text.lastIndexOf('\n', start - 2) + 1, start - 1) === 'text'
			)
				separations.push(start);
			if (end < text.length && !breakAt(end + 1) && kind(end + 1, lineEnd(end + 1)) === 'text')
				separations.push(end + 1);
		}
		at = text.indexOf(DURABLE_WORD, end);
	}
	if (separations.length === 0 && breaks.length === 0) return [text];
	// The breaks and the separations, all line breaks, written in one copy.
	const out: string[] = [];
	let copied = 0;
	let b = 0;
	const copyTo = (at: number, written: string): void => {
		out.push(text.slice(copied, at), written);
		copied = at;
	};
	for (const at of separations) {
		for (; b < breaks.length && breaks[b]!.start <= at; b++)
			copyTo(breaks[b]!.start, breaks[b]!.text);
		copyTo(at, '\n');
	}
	for (; b < breaks.length; b++) copyTo(breaks[b]!.start, breaks[b]!.text);
	out.push(text.slice(copied));
	return out;
}
