/**
 * Top-level blocks of editor HTML whose markdown is known without parsing them: a paragraph or
 * heading of plain text, a code block, a break, a data block, and a preserved block's or
 * comment's chip. They are a good part of a long note's blocks, and each would otherwise cost a
 * parse and a turndown walk. The answer is exactly what turndown and this system's rules write for such a block
 * between block neighbours.
 */
import { type ConversionState, rawSource, stateCheckpoint } from './conversion';
import { attributesOf, basicCharacters, basicReference } from './lightTree';
import { escapeDroppedText, escapeMarkdownText } from './textEscaping';
import {
	atxHeadingMarkdown,
	dataBlockText,
	durableBlockMarkdown,
	fencedCodeMarkdown
} from './turndownRules';

const textBlock = /^<(p|h[1-6])>([^<]*)<\/\1>$/;
const chipBlock =
	/^<div data-durable-block="" data-token-ids="([\d, ]*)"(?: (?:data-durable-label|data-durable-kind|data-comment-source-encoded|title|data-tv-task-line)="[^"<>]*")*>([^<]*)<\/div>$/;
const anyReference = /&[#\w]*;?/g;
// A code block of a code element of text, as the renderer writes it.
const codeBlock =
	/^<pre( data-tv-blank-line="true")?><code(?: class="language-([^\s"&<>]+)")?>([^<]*)<\/code><\/pre>$/;
// A data block as the renderer writes it: its configuration (and source) in attributes, its
// YAML shown as text.
const dataBlock =
	/^<div data-type="dataBlock"((?: (?:data-config|data-tv-source)="[^"<>]*")*)>([^<]*)<\/div>$/;
// Characters the parser rewrites in text.
const rewrittenCharacters = /[\r\0\f]/;
// Text the preparation or the parser would change: tabs and no-break spaces (kept as
// references at the start of a block), carriage returns and NUL.
const preparedCharacters = /[\t\r\0\u00a0]/;

/**
 * The markdown of a top-level block given as HTML source, or null when the block is not one of
 * the plain shapes (it is then converted as any other). The block's neighbours must be blocks:
 * next to inline content, turndown's white space handling reaches across.
 */
export function plainBlockMarkdown(source: string, state: ConversionState): string | null {
	const chip = chipBlock.exec(source);
	if (chip) {
		// A chip of blanks only counts as an empty block.
		const visible = /[^ \t\r\n]/.test(chip[2]!.replace(anyReference, ''));
		return visible ? durableBlockMarkdown(chip[1]!) : null;
	}
	if (source === '<hr>') return '---';
	const code = codeBlock.exec(source);
	if (code) {
		const text = decodedText(code[3]!);
		return text === null ? null : fencedCodeMarkdown(code[2] ?? '', text, code[1] !== undefined);
	}
	const data = dataBlock.exec(source);
	if (data) return dataBlockMarkdown(data[1]!, data[2]!, state);
	const block = textBlock.exec(source);
	if (!block) return null;
	const text = referencesRead(block[2]!);
	if (text === null || preparedCharacters.test(text) || /^\s*$/.test(text)) return null;
	// Turndown's white space collapsing: runs become one blank, none at the block's ends. Text
	// without a line break or two blanks in a row has no run longer than one blank.
	let collapsed = /\n| {2}/.test(text) ? text.replace(/[ \n]+/g, ' ') : text;
	if (collapsed.startsWith(' ')) collapsed = collapsed.slice(1);
	if (collapsed.endsWith(' ')) collapsed = collapsed.slice(0, -1);
	const content = escapeMarkdownText(collapsed, state);
	const markdown =
		block[1] === 'p' ? content : atxHeadingMarkdown(Number(block[1]!.charAt(1)), content);
	// Turndown trims the ends of a group's text: a block with white space there is only the
	// same as turndown's inside a group.
	return /^[^\t\r\n]/.test(markdown) && !/\s/.test(markdown.charAt(markdown.length - 1))
		? markdown
		: null;
}

/**
 * A data block's markdown: its fence, kept verbatim, as its rule writes it. Null, with the state
 * as it was, for a blank block (turndown's blank rule writes it) or a configuration that cannot
 * be written, which the other roads refuse as they always did.
 */
function dataBlockMarkdown(
	attributeSource: string,
	raw: string,
	state: ConversionState
): string | null {
	const attributes = attributesOf(attributeSource);
	const config = attributes?.get('data-config');
	const text = decodedText(raw);
	if (config === undefined || text === null || !/\S/.test(text)) return null;
	const restore = stateCheckpoint(state);
	try {
		// Before the rule stores the fence, as the walk does.
		escapeDroppedText(text, state);
		return rawSource(state, dataBlockText(config, attributes!.get('data-tv-source') ?? null));
	} catch {
		restore();
		return null;
	}
}

/**
 * HTML text `raw` with its basic references read, or null where it holds another "&". Most
 * text holds none, and is read as it is.
 */
function referencesRead(raw: string): string | null {
	if (!raw.includes('&')) return raw;
	if (raw.replace(basicReference, '').includes('&')) return null;
	return raw.replace(basicReference, (e) => basicCharacters[e]!);
}

/** The text of HTML text `raw` holding no reference but the basic ones, or null. */
function decodedText(raw: string): string | null {
	const text = referencesRead(raw);
	return text === null || rewrittenCharacters.test(text) ? null : text;
}
