/**
 * The markdown round trip between a note's text and the editor: load, save, paste and the
 * normalisations used to compare texts. A note opened and saved without an edit comes back with
 * the same bytes, apart from the documented normalisations; an edit changes only what it touches.
 */
import { cloneEditorContext, emptyEditorContext, type EditorContext } from './load/context';
import { canonicalForm } from './save/canonical';
import { commentChipElement, wholeCommentPattern } from './shared/commentChip';
import {
	definedLinkLabels,
	durableChipsHtml,
	nextDurableId,
	refusedLinkLabels,
	restoreDurableBlocks
} from './load/durable';
import { joinFrontmatter } from './shared/frontmatter';
import { containsDurableToken } from './shared/tokenLines';
import { isWhiteSpace } from './shared/lineKey';
import { restoreAuthoredBlocks } from './passes/authoredBlocks';
import { nextEmptyItemWord } from './shared/placeholders';
import { detachedContainer, knownElements } from './shared/html';
import {
	type ConvertedRoot,
	HtmlToMarkdownConversionError,
	TokenLinkageError,
	htmlToMarkdown,
	markEmptyListItems,
	prepareHtml
} from './save/htmlToMarkdown';
import { extractAll, markdownToEditorHtml } from './load/load';
import type { ShownAs } from './save/untouched';
import { editorPostSteps, lexMarkdown, renderMarkdown } from './render/renderer';
import { restoreSoftWraps } from './passes/softWraps';
import {
	noBlockSeparation,
	recordBlockSeparation,
	restoreBlockSeparation
} from './passes/blockSeparation';
import {
	findTables,
	markTables,
	protectTableBlocks,
	protectTables,
	type ShieldCache,
	type TableSchema
} from './passes/tables';

export { HtmlToMarkdownConversionError, TokenLinkageError, type ConvertedRoot };
export { imageMarkdown } from './save/turndownRules';
export { markdownToEditorHtml } from './load/load';
export {
	keepUntouched,
	untouchedBaseline,
	type ShownAs,
	type UntouchedBaseline
} from './save/untouched';
export { cloneEditorContext, emptyEditorContext, type EditorContext };
export {
	splitFrontmatter,
	joinFrontmatter,
	frontmatterYaml,
	buildFrontmatter,
	detectEol
} from './shared/frontmatter';

/** The editor schema, as far as the save needs it. */
export type EditorSchema = TableSchema;

const chipIdsAttribute = 'data-token-ids="';

function chipIds(html: string): number[] {
	const ids: number[] = [];
	if (!html.includes('data-durable-block')) return ids;
	// Each attribute's value runs to the next quote; looking for the attribute's name costs far
	// less than a pattern run over the whole document.
	for (let at = html.indexOf(chipIdsAttribute); at >= 0;) {
		const start = at + chipIdsAttribute.length;
		const end = html.indexOf('"', start);
		if (end < 0) break;
		// Each part between commas that is digits with white space around is an id, read in
		// place: a long note's HTML holds thousands of chips.
		for (let from = start; from <= end;) {
			let to = from;
			while (to < end && html.charCodeAt(to) !== 44 /* , */) to++;
			if (isIdAt(html, from, to)) ids.push(Number(html.slice(from, to)));
			from = to + 1;
		}
		at = html.indexOf(chipIdsAttribute, end + 1);
	}
	return ids;
}

/** Whether `html`'s [`from`, `to`) is digits with white space around them. */
function isIdAt(html: string, from: number, to: number): boolean {
	while (from < to && isWhiteSpace(html.charCodeAt(from))) from++;
	while (to > from && isWhiteSpace(html.charCodeAt(to - 1))) to--;
	if (from === to) return false;
	for (let i = from; i < to; i++) {
		const c = html.charCodeAt(i);
		if (c < 48 || c > 57) return false;
	}
	return true;
}

function definitionsOf(context: EditorContext): string[] {
	return [...context.durableBlocks.values()].filter((s) => /^ {0,3}\[[^\n^]*\]:/.test(s));
}

function refusedLabelsOf(context: EditorContext): Set<string> {
	return refusedLinkLabels(definitionsOf(context));
}

function utf8Length(text: string): number {
	return new TextEncoder().encode(text).length;
}

/**
 * What the editor's incremental serializer hands the save: the document's HTML already
 * prepared (`serializerHooks().prepare`, empty items marked) and its top-level elements, each
 * with the text it converted to at an earlier save while it stays unchanged.
 */
export interface IncrementalInput {
	prepare(): { html: string; placeholder?: string; text: string };
	roots: readonly ConvertedRoot[];
}

/**
 * The shielded checkbox tables of one context's saves, by schema: the incremental save meets
 * the same unchanged tables at every keystroke.
 */
const shieldCaches = new WeakMap<object, WeakMap<object, ShieldCache>>();

function shieldCacheOf(context: EditorContext, schema: EditorSchema | undefined): ShieldCache {
	const tables = context.checkboxTables ?? context.preservedTables ?? context;
	let bySchema = shieldCaches.get(tables);
	if (!bySchema) shieldCaches.set(tables, (bySchema = new WeakMap()));
	const key = schema ?? shieldCaches;
	let cache = bySchema.get(key);
	if (!cache) bySchema.set(key, (cache = new Map()));
	return cache;
}

/**
 * The context a save writes with when it keeps nothing of the author's form: no loaded text to
 * keep blocks from, no soft wraps, no blank lines as written. What it writes for a block depends
 * on that block and its neighbours' kinds alone, so two of its writings differ only where the
 * document does.
 */
export function writerContext(context: EditorContext): EditorContext {
	return {
		...context,
		tokenText: '',
		softWrappedParagraphs: new Map(),
		softWrappedListItems: new Map(),
		softWrappedBlockquotes: new Map(),
		authoredBlockSeparation: noBlockSeparation
	};
}

/**
 * What the editor shows of a stretch of the note: the text read as the editor reads a note
 * (with the note's link definitions, which its reference links need), given to `shown`, which
 * leaves out how the author spelled it, and the verbatim blocks it holds.
 */
export function shownAsIn(context: EditorContext, shown: (html: string) => string): ShownAs {
	const definitions = definitionsOf(context).join('\n\n');
	return (text) => {
		const read = markdownToEditorHtml(definitions ? `${text}\n\n${definitions}\n` : text);
		return shown(read.html) + JSON.stringify([...read.context.durableBlocks.values()]);
	};
}

/** Editor HTML back to the note's text; throws instead of writing something that may lose content. */
export function editorHtmlToMarkdown(
	html: string,
	context: EditorContext = emptyEditorContext(),
	schema?: EditorSchema,
	incremental?: IncrementalInput
): string {
	const ids = chipIds(html);
	for (const id of ids)
		if (!context.durableBlocks.has(id)) throw new HtmlToMarkdownConversionError();
	let markdown: string;
	try {
		const tables = [...(context.checkboxTables ?? []), ...(context.preservedTables ?? [])];
		const definitions = definitionsOf(context);
		const options = {
			refusedLabels: refusedLinkLabels(definitions),
			definedLabels: definedLinkLabels(definitions.join('\n\n'))
		};
		const convert = (h: string): string => htmlToMarkdown(h, options);
		if (incremental) {
			// Each unchanged block keeps its text; only the changed ones are converted. A block
			// that holds a checkbox table is converted each time: its table's source comes back
			// with the current checkbox states.
			const prepared = incremental.prepare();
			const shield = protectTableBlocks(
				incremental.roots.map((r) => r.html),
				prepared.html,
				tables,
				convert,
				schema,
				shieldCacheOf(context, schema)
			);
			const roots = incremental.roots.map((root, i) => {
				if (!root.html.includes('data-tv-checkbox-source')) return root;
				const shielded = shield.blocks[i]!;
				const tag = /^<([a-zA-Z][a-zA-Z0-9]*)/.exec(shielded)?.[1]?.toLowerCase() ?? root.tag;
				return { ...root, tag, html: shielded, cached: null, capture: () => {} };
			});
			markdown = htmlToMarkdown(prepared.html, { ...options, roots, tables: shield });
		} else {
			const shield = protectTables(html, tables, convert, schema);
			markdown = htmlToMarkdown(shield.html, {
				...options,
				blocks: shield.blocks,
				pieces: shield.pieces,
				tables: shield
			});
		}
	} catch (error) {
		if (error instanceof TokenLinkageError) throw error;
		console.error('[markdown] HTML-to-Markdown conversion failed; refusing to serialize', {
			htmlBytes: utf8Length(html)
		});
		throw new HtmlToMarkdownConversionError();
	}
	markdown = restoreSoftWraps(markdown, {
		paragraphs: context.softWrappedParagraphs,
		listItems: context.softWrappedListItems,
		blockquotes: context.softWrappedBlockquotes
	});
	markdown = restoreBlockSeparation(
		markdown,
		context.authoredBlockSeparation,
		context.durableBlocks,
		context.lossyHtmlBlockIds
	);
	markdown = restoreAuthoredBlocks(
		markdown,
		context.tokenText,
		definitionsOf(context).join('\n\n')
	);
	markdown = restoreDurableBlocks(markdown, context.durableBlocks, ids).text;
	let text = joinFrontmatter(context.frontmatter, markdown);
	if (text === '') return '';
	// The text ends as the body does, unless it is the front matter alone: the text joined from
	// them, read, is copied whole, and a long note's is a megabyte.
	const endsWithBreak = (text === context.frontmatter ? text : markdown).endsWith('\n');
	if (context.endsWithNewline) {
		if (!endsWithBreak) text += '\n';
	} else if (endsWithBreak) text = text.replace(/\n+$/, '');
	if (context.eol === '\r\n') text = text.replace(/\r?\n/g, '\r\n');
	return text;
}

export interface PasteResult {
	html: string;
	context: EditorContext;
}

/** Pasted markdown as editor HTML, with a context that holds the paste's preserved blocks. */
export function pasteMarkdownToHtml(
	markdown: string,
	context: EditorContext,
	blockLevel = true
): PasteResult {
	const text = markdown.replace(/\r\n/g, '\n');
	let first = 0;
	for (const id of context.durableBlocks.keys()) first = Math.max(first, id + 1);
	first = nextDurableId(text, first);
	const extracted = extractAll(text, first, { lossy: blockLevel });
	const renderText = extracted.renderText;
	let html = renderMarkdown(renderText, { preserveLeadingIndent: true, authoredEscapes: true });
	html = durableChipsHtml(editorPostSteps(html), extracted.blocks, extracted.lossyIds);
	const root = detachedContainer(html);
	const walker = root.ownerDocument.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
	const blanks: Text[] = [];
	for (let n = walker.nextNode(); n; n = walker.nextNode()) {
		const parent = n.parentElement;
		if (
			(n.textContent ?? '').trim() === '' &&
			parent &&
			Array.from(parent.children).some(isBlockElement)
		)
			blanks.push(n as Text);
	}
	for (const n of blanks) n.remove();
	for (const el of Array.from(root.querySelectorAll('[data-tv-list-gap]')))
		el.removeAttribute('data-tv-list-gap');
	html = root.innerHTML;
	const tables = renderText.includes('|') ? findTables(lexMarkdown(renderText)) : [];
	const checkboxTables = tables.filter((t) => t.offsets.length > 0);
	if (checkboxTables.length > 0) html = markTables(html, tables);
	const separation = recordBlockSeparation(extracted.tokenText);
	if (extracted.blocks.size === 0 && checkboxTables.length === 0 && separation.size === 0)
		return { html, context };
	const next = cloneEditorContext(context);
	for (const [id, source] of extracted.blocks) next.durableBlocks.set(id, source);
	if (extracted.lossyIds.size > 0)
		next.lossyHtmlBlockIds = new Set([...(next.lossyHtmlBlockIds ?? []), ...extracted.lossyIds]);
	if (checkboxTables.length > 0)
		next.checkboxTables = [...(next.checkboxTables ?? []), ...checkboxTables];
	if (separation.size > 0)
		next.authoredBlockSeparation = next.authoredBlockSeparation.with(separation);
	return { html, context: next };
}

const blockTagNames = new Set([
	'P',
	'DIV',
	'UL',
	'OL',
	'LI',
	'TABLE',
	'THEAD',
	'TBODY',
	'TR',
	'TD',
	'TH',
	'BLOCKQUOTE',
	'PRE',
	'H1',
	'H2',
	'H3',
	'H4',
	'H5',
	'H6',
	'HR'
]);

function isBlockElement(el: Element): boolean {
	return blockTagNames.has(el.nodeName);
}

const markdownLine =
	/^#{1,6}\s|^\*\*|^\*|^-\s|^\d+\.\s|^!?\[.*\]\(.*\)|^ {0,3}\[\^[^\]\s]+\]:|^>|^(?:`{3,}|~{3,})/m;
const voidTags = new Set(['img', 'br', 'hr', 'input', 'source', 'wbr']);

/** Whether pasted plain text reads as markdown (and should be rendered rather than inserted). */
export function looksLikeMarkdown(text: string, clipboardHtml = '', blockLevel = true): boolean {
	if (markdownLine.test(text)) return true;
	if (clipboardHtml !== '' || !blockLevel) return false;
	for (const m of text.matchAll(/<([A-Za-z][A-Za-z0-9-]*)\b[^>]*>/g)) {
		const name = m[1]!.toLowerCase();
		if (!knownElements.has(name)) continue;
		if (voidTags.has(name)) return true;
		if (new RegExp('</' + name + '\\s*>', 'i').test(text.slice(m.index + m[0].length))) return true;
	}
	if (text.includes('<!--')) {
		const html = editorPostSteps(renderMarkdown(text, { authoredEscapes: true }));
		if (html.includes('data-inline-html-comment') || html.includes('<!--')) return true;
	}
	return false;
}

/** The editor HTML of a clipboard slice that is one comment, as an inline chip; otherwise null. */
export function commentOnlySliceHtml(clipboardHtml: string): string | null {
	if (!clipboardHtml.includes('data-pm-slice')) return null;
	const root = detachedContainer(clipboardHtml);
	const slice = root.querySelector('[data-pm-slice]');
	if (!slice || slice.childNodes.length !== 1 || slice.firstChild!.nodeType !== 8) return null;
	const source = '<!--' + (slice.firstChild as Comment).data + '-->';
	if (!wholeCommentPattern.test(source)) return null;
	return commentChipElement(root.ownerDocument, source, '', '').outerHTML;
}

function outsideFences(text: string, fn: (line: string) => string): string {
	const lines = text.split('\n');
	let fence: string | null = null;
	return lines
		.map((line) => {
			const t = line.trim();
			if (fence) {
				if (t.length >= fence.length && [...t].every((c) => c === fence![0])) fence = null;
				return line;
			}
			const open = /^\s*(`{3,}|~{3,})/.exec(line);
			if (open) {
				fence = open[1]!;
				return line;
			}
			return fn(line);
		})
		.join('\n');
}

const blankReferences = (line: string): string =>
	line
		.replace(/&#x0*20;|&#0*32;/gi, ' ')
		.replace(/&#x0*9;|&#0*9;/gi, '\t')
		.replace(/&#x0*a0;|&#0*160;|&nbsp;/gi, '\u00A0');

/** The normalisation applied before a three-way merge. */
export function normalizeForMerge(markdown: string): string {
	if (markdown === '') return '';
	let text = markdown.replace(/\r\n?/g, '\n');
	text = outsideFences(text, (line) => blankReferences(line).replace(/^(\s*)[*+](?=\s)/, '$1-'));
	text = text.replace(/[ \t]+$/gm, '');
	text = text.replace(/\n{3,}/g, '\n\n');
	text = text.replace(/\u200B[ \t]+$/gm, '\u200B');
	text = text.replace(/(?:^\u200B\n){2,}/gm, '\u200B\n');
	text = text.replace(/(?:\n[ \t\u200B]*)+$/, '');
	return text.trim();
}

/** The normalisation that decides whether two texts differ in substance. */
export function normalizeForComparison(markdown: string): string {
	if (markdown === '') return '';
	let text = canonicalForm(markdown, { decodeBlankReferences: true });
	text = text.replace(/\u200B/g, '');
	text = text.replace(/^[ \t]*([*-])(?:[ \t]*\1){2,}[ \t]*$/gm, '---');
	text = text.replace(/\|[ \t]*-[- \t]*/g, '|---').replace(/[ \t]*-[- \t]*\|/g, '---|');
	text = text.replace(/^(\s*)[-*+][ \t]+/gm, '$1- ');
	text = text.replace(/^(\s*)(\d+)\.[ \t]+/gm, '$1$2. ');
	text = text.replace(/[ \t]+$/gm, '');
	text = text.replace(/\n(?:[ \t]*\n)+/g, '\n');
	return text.trim();
}

function emptyPlaceholder(html: string): string {
	return nextEmptyItemWord(html)(0);
}

/** What the editor's incremental serializer uses of this module. */
export function serializerHooks(): {
	prepare: (html: string, asElement?: boolean) => string | HTMLDivElement;
	markEmpty: (input: string | Element) => string | Element;
	emptyPlaceholder: (html: string) => string;
	refusedLabels: (context: EditorContext) => Set<string>;
} {
	return {
		prepare: (html, asElement = false) => {
			const root = prepareHtml(html);
			return asElement ? root : root.innerHTML;
		},
		markEmpty: (input) => {
			if (typeof input === 'string') {
				const root = detachedContainer(input);
				markEmptyListItems(root);
				return root.innerHTML;
			}
			markEmptyListItems(input);
			return input;
		},
		emptyPlaceholder,
		refusedLabels: refusedLabelsOf
	};
}

export { containsDurableToken };
