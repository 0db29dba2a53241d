/**
 * A block of the load's finishing written as its parse would give it back, without the parse:
 * its comments made inline comment chips (as `inlineCommentChipsIn` makes them) and the rest
 * of its markup as the engine serializes it (`reserializedMarkup`). A long note's finishing
 * parses a few small blocks, and each parse there costs milliseconds: the parser's code is
 * cold by then, and a long note is opened once.
 *
 * Only blocks whose parse is a plain tree are written this way; anything else is answered
 * null, and the caller parses it.
 */
import { blanksBeforeComment, commentChipParts } from '../shared/commentChip';
import { commentSourceDataPattern } from '../shared/placeholders';
import {
	plainTagAt,
	reserializedMarkup,
	serializedAttributeValue,
	serializedTextValue
} from '../render/reserializedMarkup';

// A comment stands in the markup as an empty element of its own, which the reading without a
// parse takes wherever a comment's chip may stand in a plain tree.
const standInWord = 'data-tv-comment-stand-in';
const standIn = (k: number): string => `<span ${standInWord}="${k}"></span>`;

/**
 * The comments of the markup, each replaced by its stand-in; null where a comment may read
 * otherwise in a parse than its characters up to the first "-->" (an empty "<!-->", a "--!>"
 * that ends it, a comment opened inside it), holds the `elementWord` (which the caller counts
 * on finding in elements, and a comment leaves text), or a "<" opens neither a tag nor a
 * comment.
 */
function commentsStoodIn(
	html: string,
	elementWord: string
): { marked: string; comments: string[] } | null {
	const comments: string[] = [];
	let marked = '';
	let copied = 0;
	for (let lt = html.indexOf('<'); lt >= 0; lt = html.indexOf('<', lt + 1)) {
		if (!html.startsWith('<!--', lt)) {
			// A tag as the reading without a parse takes it is stepped over whole, so that a
			// "<!--" inside an attribute's value is no comment.
			plainTagAt.lastIndex = lt;
			if (!plainTagAt.test(html)) return null;
			lt = plainTagAt.lastIndex - 1;
			continue;
		}
		const end = html.indexOf('-->', lt + 4);
		if (end < 0) return null;
		const data = html.slice(lt + 4, end);
		if (
			data.startsWith('>') ||
			data.startsWith('->') ||
			data.includes('--!>') ||
			data.includes('<!-') ||
			data.includes(elementWord) ||
			// The parser drops NULs and turns carriage returns into line breaks.
			// eslint-disable-next-line no-control-regex
			/[\r\u0000]/.test(data)
		)
			return null;
		marked += html.slice(copied, lt) + standIn(comments.length);
		comments.push(data);
		copied = end + 3;
		lt = copied - 1;
	}
	return { marked: marked + html.slice(copied), comments };
}

/**
 * A comment's chip as the serializer writes it; null where its carried source is not whole, or
 * has blanks that start a line: inside a list item the chip's source loses them, and only the
 * parse tells whether the comment stands in one.
 */
function chipMarkup(data: string, prefix: string, suffix: string): string | null {
	const carried = commentSourceDataPattern.exec(data);
	let source: string;
	try {
		source = carried ? decodeURIComponent(carried[1]!) : '<!--' + data + '-->';
	} catch {
		return null;
	}
	if (/\n[ \t]/.test(source)) return null;
	const { attributes, text } = commentChipParts(source, prefix, suffix);
	let tag = '<span';
	for (const [name, value] of attributes) tag += ` ${name}="${serializedAttributeValue(value)}"`;
	return tag + '>' + serializedTextValue(text) + '</span>';
}

/**
 * The block as a parse, its inline comment chips and a serialization give it back; null where
 * only a parse tells. `chipsLeft`: whether block chips of the markup are still to be stamped,
 * which takes a parse. `elementWord`: a word of the markup that the caller finds again in
 * elements (the chips' stand-ins); a comment that holds it is left to the parse.
 */
export function finishedWithoutParse(
	html: string,
	chipsLeft: boolean,
	elementWord: string
): string | null {
	if (chipsLeft && html.includes('data-durable-block')) return null;
	if (!html.includes('<!--')) return reserializedMarkup(html);
	if (html.includes(standInWord)) return null;
	const stood = commentsStoodIn(html, elementWord);
	const serialized = stood && reserializedMarkup(stood.marked);
	if (!serialized) return null;
	let out = serialized;
	let from = 0;
	for (let k = 0; k < stood.comments.length; k++) {
		const data = stood.comments[k]!;
		const mark = standIn(k);
		const at = out.indexOf(mark, from);
		if (at < 0) return null;
		let written: string | null;
		let start = at;
		let end = at + mark.length;
		if (data.includes('TVDURABLE')) written = '<!--' + data + '-->';
		else {
			// The blanks that end the text before the comment and start the text after it go into
			// the chip. Serialized text holds no "<" or ">": the text nodes around the comment
			// reach to the nearest tag.
			const textBefore = out.slice(out.lastIndexOf('>', at - 1) + 1, at);
			const prefix = blanksBeforeComment.exec(textBefore)?.[0] ?? '';
			const next = out.indexOf('<', end);
			const textAfter = out.slice(end, next < 0 ? out.length : next);
			const suffix = /^[ \t]+/.exec(textAfter)?.[0] ?? '';
			written = chipMarkup(data, prefix, suffix);
			if (written === null) return null;
			start -= prefix.length;
			end += suffix.length;
		}
		out = out.slice(0, start) + written + out.slice(end);
		from = start + written.length;
	}
	return out;
}
