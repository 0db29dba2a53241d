/**
 * A note's markdown reduced to what the document exporters draw: block tokens of the page's own
 * lexer, inline spans with their styles and links, the pictures they hold, and the footnotes
 * taken out of the flow.
 */
import type { Token, Tokens } from 'marked';
import { splitFrontmatter } from '$lib/core/markdown/shared/frontmatter';
import { lexMarkdown } from '$lib/core/markdown/render/renderer';
import { isCheckedMarker } from '$lib/core/markdown/render/cellMarkers';

export interface Span {
	text: string;
	bold?: boolean;
	italic?: boolean;
	strike?: boolean;
	code?: boolean;
	math?: boolean;
	href?: string;
	/** A table-cell checkbox: text "☑" or "☐". */
	checkbox?: boolean;
	lineBreak?: true;
}

export interface ExportPicture {
	alt: string;
	src: string;
}

export interface InlineContent {
	spans: Span[];
	images: ExportPicture[];
}

export interface Footnote {
	label: string;
	text: string;
}

type SpanStyle = Omit<Span, 'text' | 'lineBreak' | 'checkbox'>;

const KEPT_LINK_PROTOCOLS = new Set(['https:', 'http:', 'mailto:']);
const FOOTNOTE = /^ {0,3}\[\^([^\]\s]+)\]:\s*([\s\S]*)$/;

function footnoteOf(raw: string): Footnote | null {
	const m = FOOTNOTE.exec(raw);
	return m ? { label: m[1]!, text: m[2]!.trim() } : null;
}

/**
 * The body's block tokens with the footnote definitions taken out, in order. A definition
 * whose text is one word or an address lexes as a link definition, not a paragraph; it is a
 * footnote all the same.
 */
export function exportTokens(markdown: string): { tokens: Token[]; footnotes: Footnote[] } {
	const { body } = splitFrontmatter(markdown);
	const tokens: Token[] = [];
	const footnotes: Footnote[] = [];
	for (const token of lexMarkdown(body)) {
		const isDefinition =
			token.type === 'paragraph' || (token.type === 'def' && String(token.tag).startsWith('^'));
		const footnote = isDefinition ? footnoteOf(token.raw.replace(/\n+$/, '')) : null;
		if (footnote) footnotes.push(footnote);
		else tokens.push(token);
	}
	return { tokens, footnotes };
}

let entityDecoder: HTMLTextAreaElement | null = null;

/** HTML character references decoded, as a browser reads them in text. */
export function decodeEntities(text: string): string {
	if (!text.includes('&')) return text;
	entityDecoder ??= document.createElement('textarea');
	entityDecoder.innerHTML = text;
	return entityDecoder.value;
}

function decodeCodeEntities(text: string): string {
	return text
		.replace(/&lt;/g, '<')
		.replace(/&gt;/g, '>')
		.replace(/&quot;/g, '"')
		.replace(/&#39;/g, "'")
		.replace(/&amp;/g, '&');
}

/** Whether a link's target is kept: an absolute http, https or mailto address. */
export function keptLinkHref(href: string): boolean {
	if (!/^[^/?#]*:/.test(href)) return false;
	try {
		return KEPT_LINK_PROTOCOLS.has(new URL(href, location.href).protocol);
	} catch {
		return false;
	}
}

function withoutComments(html: string): string {
	return html.replace(/<!--[\s\S]*?(?:-->|$)/g, '');
}

function pushText(out: InlineContent, text: string, style: SpanStyle): void {
	const lines = text.split(/\r?\n/);
	lines.forEach((line, i) => {
		if (i > 0) out.spans.push({ text: '', lineBreak: true });
		if (line !== '') out.spans.push({ text: line, ...style });
	});
}

function walk(tokens: readonly Token[], style: SpanStyle, out: InlineContent): void {
	const holdsCheckbox = tokens.some((t) => t.type === 'cellCheckbox');
	for (const token of tokens) {
		const children = (token as { tokens?: Token[] }).tokens;
		switch (token.type) {
			case 'cellCheckbox': {
				const checked = isCheckedMarker(String(token.marker));
				out.spans.push({ text: checked ? '☑' : '☐', checkbox: checked });
				break;
			}
			case 'strong':
				walk(children ?? [], { ...style, bold: true }, out);
				break;
			case 'em':
				walk(children ?? [], { ...style, italic: true }, out);
				break;
			case 'del':
				walk(children ?? [], { ...style, strike: true }, out);
				break;
			case 'codespan':
				pushText(out, decodeCodeEntities((token as Tokens.Codespan).text), {
					...style,
					code: true
				});
				break;
			case 'link': {
				const link = token as Tokens.Link;
				const linked = keptLinkHref(link.href) ? { ...style, href: link.href } : style;
				const before = out.spans.length;
				walk(children ?? [], linked, out);
				if (out.spans.length === before) pushText(out, link.text, linked);
				break;
			}
			case 'image':
				out.images.push({ alt: (token as Tokens.Image).text, src: (token as Tokens.Image).href });
				break;
			case 'br':
				out.spans.push({ text: '', lineBreak: true });
				break;
			case 'escape':
			case 'entityTagText':
				pushText(out, String(token.text), style);
				break;
			case 'inlineMath': {
				const tex = String((token.math as { tex: string }).tex).trim();
				if (tex !== '') out.spans.push({ text: tex, ...style, math: true });
				break;
			}
			case 'footnoteReference':
				pushText(out, `[${String(token.label)}]`, style);
				break;
			case 'wikiLink':
				pushText(out, String(token.display || token.target || ''), style);
				break;
			case 'html':
				if (holdsCheckbox && /^<br\s*\/?>$/i.test(token.raw.trim()))
					out.spans.push({ text: '', lineBreak: true });
				else pushText(out, withoutComments(token.raw), style);
				break;
			default:
				if (children && children.length > 0) walk(children, style, out);
				else if (typeof (token as { text?: unknown }).text === 'string')
					pushText(out, decodeEntities((token as { text: string }).text), style);
		}
	}
}

/** Inline tokens as spans and pictures; with no tokens, the fallback text as one span. */
export function exportInline(tokens: readonly Token[] | undefined, fallback = ''): InlineContent {
	const out: InlineContent = { spans: [], images: [] };
	if (!tokens || tokens.length === 0) {
		if (fallback !== '') pushText(out, fallback, {});
		return out;
	}
	walk(tokens, {}, out);
	return out;
}

/** A list item's own line (its text and first paragraph) and the blocks below it. */
export function exportListItem(item: Tokens.ListItem): { content: InlineContent; blocks: Token[] } {
	const inline: Token[] = [];
	const blocks: Token[] = [];
	let paragraphTaken = false;
	for (const token of item.tokens) {
		if (token.type === 'checkbox') continue;
		if (token.type === 'text') inline.push(token);
		else if (token.type === 'paragraph' && !paragraphTaken) {
			paragraphTaken = true;
			inline.push(token);
		} else blocks.push(token);
	}
	const content = exportInline(inline);
	if (content.spans.length === 0 && content.images.length === 0 && blocks.length === 0)
		return { content: exportInline(undefined, item.text), blocks };
	return { content, blocks };
}

/** The TeX of a paragraph that is one display formula, else null. */
export function displayMathOf(paragraph: Token): string | null {
	const tokens = ((paragraph as { tokens?: Token[] }).tokens ?? []).filter(
		(t) => !(t.type === 'text' && String((t as Tokens.Text).text).trim() === '')
	);
	if (tokens.length !== 1 || tokens[0]!.type !== 'inlineMath') return null;
	const math = tokens[0]!.math as { tex: string; display: boolean };
	return math.display ? math.tex.trim() : null;
}

export type CodeBlock =
	{ kind: 'diagram'; source: string } | { kind: 'code'; text: string; label: string | null };

/** What a code or HTML block exports as; null for an HTML block with nothing left. */
export function codeBlockOf(token: Token): CodeBlock | null {
	if (token.type === 'html') {
		const text = withoutComments(token.raw).trimEnd();
		return text === '' ? null : { kind: 'code', text, label: 'html' };
	}
	const code = token as Tokens.Code;
	const word = (code.lang ?? '').trim().split(/\s+/)[0] ?? '';
	const lower = word.toLowerCase();
	if (lower === 'mermaid') return { kind: 'diagram', source: code.text };
	if (lower === 'math' || lower === 'katex')
		return { kind: 'code', text: code.text, label: 'math' };
	return { kind: 'code', text: code.text, label: word || null };
}

/** The plain text of inline content (headings, measuring table cells). */
export function plainText(content: InlineContent): string {
	return content.spans.map((s) => (s.lineBreak ? '\n' : s.text)).join('');
}
