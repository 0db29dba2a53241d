/** How a preserved (durable) block is named and shown on its chip. */
import { fenceLanguage } from './fence';

/**
 * Block-level tags of CommonMark that the editor cannot represent; an HTML block that starts
 * with one of them is kept verbatim.
 */
export const preservedBlockTags: ReadonlySet<string> = new Set(
	(
		'address article aside base basefont body center details dialog dir div dl dd dt fieldset ' +
		'figcaption figure footer form frame frameset head header html iframe legend link main menu ' +
		'menuitem meta nav noframes optgroup option param search section summary title track'
	).split(' ')
);

const firstTag = /^ {0,3}<\/?([A-Za-z][A-Za-z0-9-]*)[\s/>]/;
const footnoteDefinition = /^ {0,3}\[\^[^\]\s]+\]:/;
const linkDefinition = /^ {0,3}\[[^\n]*\]:/;

/** Whether a source's first tag belongs to the preserved block set. */
export function startsWithPreservedTag(source: string): boolean {
	const m = firstTag.exec(source);
	return !!m && preservedBlockTags.has(m[1]!.toLowerCase());
}

export function durableLabel(source: string, lossy = false): string {
	// A block kept for a construct the editor cannot hold that is no HTML (a link inside a
	// link) is named for what it is.
	if (lossy) return /<\/?[A-Za-z]/.test(source) ? 'HTML block' : 'Preserved block';
	if (/^\s*<!--/.test(source)) return 'HTML comment';
	if (startsWithPreservedTag(source)) return 'HTML block';
	if (footnoteDefinition.test(source)) return 'Footnote';
	if (linkDefinition.test(source)) return 'Link reference';
	const language = fenceLanguage(source);
	if (language === 'mermaid') return 'Mermaid diagram';
	if (language === 'math' || language === 'katex') return 'Math equation';
	if (language === 'html_dashboard') return 'HTML dashboard';
	if (language !== '') return 'Code block (' + language + ')';
	return 'Preserved block';
}

export function preservedText(label: string): string {
	return '🔒 ' + label + ' (preserved)';
}

export type DurableKind =
	'html-block' | 'comment' | 'comment-begin' | 'comment-end' | 'footnote' | 'generic';

export interface DurableDisplay {
	text: string;
	full: string;
	kind: DurableKind;
}

const wholeComment = /^\s*<!--([\s\S]*)-->\s*$/;
const footnoteParts = /^ {0,3}\[\^([^\]\s]+)\]:([\s\S]*)$/;

function shorten(full: string, kind: DurableKind): DurableDisplay {
	const text = full.length > 80 ? full.slice(0, 79) + '…' : full;
	return { text, full, kind };
}

const collapse = (text: string): string => text.replace(/\s+/g, ' ');

export function durableDisplay(source: string, lossy = false): DurableDisplay {
	if (lossy) return shorten(collapse(source), 'html-block');
	const comment = wholeComment.exec(source);
	if (comment) {
		const inner = collapse(comment[1]!).trim();
		const kind = /^begin\b/i.test(inner)
			? 'comment-begin'
			: /^end\b/i.test(inner)
				? 'comment-end'
				: 'comment';
		return shorten(inner === '' ? '(empty comment)' : inner, kind);
	}
	if (startsWithPreservedTag(source)) return shorten(collapse(source), 'html-block');
	const footnote = footnoteParts.exec(source);
	if (footnote) {
		const body = collapse(footnote[2]!).trim();
		return shorten('[' + footnote[1] + '] ' + (body === '' ? '(empty)' : body), 'footnote');
	}
	return shorten(preservedText(durableLabel(source, false)), 'generic');
}
