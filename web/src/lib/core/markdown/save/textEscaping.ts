/**
 * The escaping of the text of the editor's HTML (it replaces turndown's own): as few backslashes
 * as keep the meaning, with the characters whose escaping depends on their neighbours left as
 * placeholders for the passes over the result, and whatever the renderer showed as literal
 * source (tags that are no elements, refused links) kept verbatim.
 */
import { type ConversionState, rawSource } from './conversion';
import {
	autolinkGlobal,
	detachedContainer,
	escapeHtml,
	inlineTagGlobal,
	isAllowedHref,
	isElementTag,
	isNonElementTag,
	normalizeLinkLabel
} from '../shared/html';
import { mathAt, mathStart } from '../shared/math';
import {
	BARE_MARKER_CLOSE,
	BARE_MARKER_OPEN,
	CLOSE_BRACKET,
	INTRAWORD_UNDERSCORE,
	LITERAL_ASTERISK,
	LITERAL_BACKSLASH,
	LITERAL_BACKTICK,
	LITERAL_TILDE,
	LITERAL_UNDERSCORE,
	OPEN_BRACKET,
	SEPARATOR
} from '../shared/placeholders';

const inlineLinkInText = /(?<!!)\[([^[\]]*)\]\(([^()]*)\)/g;
const referenceLinkInText = /(?<!!)\[([^[\]]*)\]\[([^[\]]*)\]/g;

/**
 * Turndown's escapes of a text that holds none of the characters it escapes anywhere (they
 * stand as words by then): only its escapes at the start of the text can apply, and the first
 * character says which. A "~" opens no block without three of them, which are words too.
 */
function escapedBlockStart(text: string): string {
	const c = text.charCodeAt(0);
	// "-", "=" (a run of them) and ">" are escaped whatever follows.
	if (c === 45 || c === 61 || c === 62) return '\\' + text;
	if (c === 43) return text.startsWith('+ ') ? '\\' + text : text;
	if (c === 35) return text.replace(/^(#{1,6}) /, '\\$1 ');
	if (c >= 48 && c <= 57) return text.replace(/^(\d+)\. /, '$1\\. ');
	return text;
}

/** Splits a text into math and other pieces, so that math is never escaped. */
function splitMath(text: string): Array<{ math: boolean; text: string }> {
	const pieces: Array<{ math: boolean; text: string }> = [];
	let rest = text;
	let plain = '';
	while (rest !== '') {
		const at = mathStart(rest);
		if (at < 0) break;
		const math = mathAt(rest.slice(at));
		if (math) {
			plain += rest.slice(0, at);
			if (plain) pieces.push({ math: false, text: plain });
			plain = '';
			pieces.push({ math: true, text: math.consumed });
			rest = rest.slice(at + math.consumed.length);
		} else {
			plain += rest.slice(0, at + 1);
			rest = rest.slice(at + 1);
		}
	}
	plain += rest;
	if (plain) pieces.push({ math: false, text: plain });
	return pieces;
}

// Text that spells a character reference ("&lt;", "&#42;") must keep its "&" escaped, or the
// saved file would show the character instead of the text the user sees.
const characterReference = /&#?\w+;/g;
const decodesCache = new Map<string, boolean>();

function decodesAsReference(reference: string): boolean {
	let decodes = decodesCache.get(reference);
	if (decodes === undefined) {
		decodes = detachedContainer(reference).textContent !== reference;
		if (decodesCache.size < 4096) decodesCache.set(reference, decodes);
	}
	return decodes;
}

function escapeTextPiece(text: string, state: ConversionState): string {
	let out = text;
	if (out.includes('&'))
		out = out.replace(characterReference, (ref) =>
			decodesAsReference(ref) ? '&amp;' + ref.slice(1) : ref
		);
	// 1. Tags: no-element tags are kept verbatim, element tags written with entities.
	if (out.includes('<')) {
		out = out.replace(inlineTagGlobal, (tag) => {
			if (isNonElementTag(tag)) return rawSource(state, tag);
			if (isElementTag(tag) || tag.startsWith('<!--')) return escapeHtml(tag);
			return tag;
		});
	}
	// 2 and 3. Links the renderer refused and showed as text go back verbatim.
	if (out.includes('](')) {
		out = out.replace(inlineLinkInText, (all, label: string, href: string) =>
			label.trim() === '' ||
			href.replace(/^\s*<([^<>]*)>\s*$/, '$1').trim() === '' ||
			!isAllowedHref(href.trim())
				? rawSource(state, all)
				: all
		);
	}
	if (out.includes('][') && state.refused.size > 0) {
		out = out.replace(referenceLinkInText, (all, text: string, label: string) =>
			state.refused.has(normalizeLinkLabel(label === '' ? text : label))
				? rawSource(state, all)
				: all
		);
	}
	// A shortcut or collapsed reference to a refused definition was shown as its source too.
	if (out.includes('[') && state.refused.size > 0) {
		out = out.replace(/(?<![!\\\]])\[([^[\]]+)\](?:\[\])?(?![[(:])/g, (all, label: string) =>
			state.refused.has(normalizeLinkLabel(label)) ? rawSource(state, all) : all
		);
	}
	// 4. Autolinks: allowed ones would become links, so they are written with entities.
	if (out.includes('<')) {
		out = out.replace(autolinkGlobal, (all, target: string, at: string | undefined) => {
			const url = at === '@' ? 'mailto:' + target : target;
			return isAllowedHref(url) ? escapeHtml(all) : rawSource(state, all);
		});
	}
	// 6. Characters whose escaping is decided later by comparing meanings. Most texts hold few
	// of them: each replacement runs only where its character occurs.
	const underscores = out.includes('_');
	const brackets = out.includes('[') || out.includes(']');
	if (underscores) out = out.replace(/(?<=[\p{L}\p{N}])_(?=[\p{L}\p{N}])/gu, INTRAWORD_UNDERSCORE);
	if (out.includes('\\')) out = out.replace(/\\/g, LITERAL_BACKSLASH);
	if (brackets) out = out.replace(/\[/g, OPEN_BRACKET).replace(/\]/g, CLOSE_BRACKET);
	if (out.includes('`')) out = out.replace(/`/g, LITERAL_BACKTICK);
	if (out.includes('*')) out = out.replace(/\*/g, LITERAL_ASTERISK);
	if (underscores) out = out.replace(/_/g, LITERAL_UNDERSCORE);
	if (out.includes('~')) out = out.replace(/~/g, LITERAL_TILDE);
	// What turndown escapes anywhere in a text is now held by the words above: only its
	// escapes at the start of the text can apply.
	if (blockStartCode(out.charCodeAt(0))) {
		out = escapedBlockStart(out);
		// Turndown leaves these at the start of a line, where they would open a block: an ordered
		// item with ")", and a bare "#", "+", "N." or "N)" (an empty heading or list item), which
		// is only known once the line is written.
		out = out
			.replace(/^(\d+)\)(?= )/, '$1\\)')
			.replace(/^(#{1,6}|\+|\d+[.)])$/, (m) => BARE_MARKER_OPEN + m + BARE_MARKER_CLOSE);
	}
	// Each word is put back only where it stands: most texts that hold a word hold one kind.
	if (out.includes(SEPARATOR)) {
		if (out.includes(INTRAWORD_UNDERSCORE)) out = out.split(INTRAWORD_UNDERSCORE).join('_');
		if (out.includes(OPEN_BRACKET)) out = out.split(OPEN_BRACKET).join('[');
		if (out.includes(CLOSE_BRACKET)) out = out.split(CLOSE_BRACKET).join(']');
	}
	// 7. Bracket pairs that would read as link syntax.
	if (out.includes('[')) {
		out = out.replace(/\[([^[\]]*)\]\[([^[\]]*)\]/g, (all, a: string, b: string) =>
			b.startsWith('^') || (b === '' && a.startsWith('^')) ? all : `\\[${a}\\]\\[${b}\\]`
		);
		out = out.replace(/\[([^[\]]*)\]\(/g, '\\[$1\\](');
		if (state.defined.size > 0)
			out = out.replace(/(?<!\\)\[([^[\]]+)\](?!\()/g, (all, a: string) =>
				state.defined.has(normalizeLinkLabel(a)) ? `\\[${a}\\]` : all
			);
		// Typed at the start of a line, "[a]: b" would turn into an invisible definition.
		out = out.replace(/^\[([^[\]]*)\]:/, '\\[$1\\]:');
	}
	return out;
}

// The characters that the steps above rewrite wherever they stand. The others they escape only
// at the start of the text ("-", "+", "=", "#", ">", a digit): a text holding neither kind there
// is left as it is, and most text of a note (prose with its hyphens) is such text.
const escapedAnywhere = /[&<[\]\\`*_~$]/;
const escapedAtStartOnly = /[#+\-=>]/;

/** Whether a text's first character may open a block: turndown's escapes anchored at the start. */
function blockStartCode(c: number): boolean {
	return (
		(c >= 48 && c <= 57) || c === 45 || c === 43 || c === 61 || c === 35 || c === 62 || c === 126
	);
}

/** Whether the steps above may change `text`: it holds a character they rewrite anywhere, or opens with one they escape there. */
function mayNeedEscaping(text: string): boolean {
	if (blockStartCode(text.charCodeAt(0)) || escapedAnywhere.test(text)) return true;
	// The last step puts a placeholder's word back as its character wherever the text holds one,
	// which a text holding any of the characters above has always been given.
	return text.includes(SEPARATOR) && escapedAtStartOnly.test(text);
}

/**
 * Escapes the text of a block whose rule then drops it (a chip, a data block), as the walk does
 * with the block's white space collapsed: the escaping may store verbatim texts all the same,
 * and the texts stored after them are numbered in step with the walk's.
 */
export function escapeDroppedText(text: string, state: ConversionState): void {
	let collapsed = text.replace(/[ \r\n\t]+/g, ' ');
	if (collapsed.startsWith(' ')) collapsed = collapsed.slice(1);
	if (collapsed.endsWith(' ')) collapsed = collapsed.slice(0, -1);
	if (collapsed !== '') escapeMarkdownText(collapsed, state);
}

/** The escaping of every text node (replaces turndown's own). */
export function escapeMarkdownText(text: string, state: ConversionState): string {
	if (!mayNeedEscaping(text)) return text;
	// Math opens with "$" or a backslash: a text of neither is one piece.
	if (!text.includes('$') && !text.includes('\\')) return escapeTextPiece(text, state);
	return splitMath(text)
		.map((piece) => (piece.math ? piece.text : escapeTextPiece(piece.text, state)))
		.join('');
}
