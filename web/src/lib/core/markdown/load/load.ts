/**
 * The load half of the round trip: a note's text becomes editor HTML plus the context that
 * remembers everything the HTML cannot carry.
 */
import { emptyEditorContext, type EditorContext } from './context';
import {
	chipParagraphs,
	type ChipParagraph,
	type ChipParagraphs,
	type DefinitionCuts,
	durableChipsHtml,
	type LexCache,
	extractDurableFencesAfter,
	extractFootnotes,
	footnoteLinesLexAsText,
	holdsFootnoteLabelLine,
	htmlBlockCuts,
	extractHtmlCommentsAfterCuts,
	linkRefCutsAfterFootnotes,
	extractLossyHtmlBlocks,
	nextDurableId,
	keptHtmlBlockLine,
	withCellChips
} from './durable';
import { detectEol, splitFrontmatter } from '../shared/frontmatter';
import { containsDurableToken, separatedTokenLines } from '../shared/tokenLines';
import { type Phases, timed } from '../shared/phases';
import {
	editorPostStepsText,
	editorTextEdits,
	inlineCommentChipsIn,
	protectSoftWrap,
	softWrapEdit,
	KeptInline,
	lexMarkdown,
	lexPassCount,
	lexStructure,
	renderMarkdownResult,
	structuralLex,
	withLexedPieces
} from '../render/renderer';
import type { TokensList } from 'marked';
import { recordSoftWraps } from '../passes/softWraps';
import { recordBlockSeparation } from '../passes/blockSeparation';
import { rememberAuthoredBlocks } from '../passes/authoredBlocks';
import { findTables, markTablesIn } from '../passes/tables';
import { stampingAllowed, stampsMatch, taskLinesFor } from './checkboxes';
import { detachedContainer, escapeHtml } from '../shared/html';
import { type TextEdit, withEdits } from '../shared/replaceMatches';
import { trimBlanksEnd } from '../shared/markdownBlanks';
import { TextFinder } from '../shared/offsets';
import { bodyLinesOf, finishByBlocks, stampChipLinesIn } from './chipLines';
import type { HtmlBlock } from '../shared/blocks';

export interface LoadResult {
	html: string;
	context: EditorContext;
	phases: Phases;
	/**
	 * True when the note could not be rendered: the HTML is the escaped text in one paragraph and
	 * the editor must open the note read-only instead of saving the stand-in back.
	 */
	renderFailed: boolean;
}

/** Everything the load's cut-out steps produce, also used by paste and the reading view. */
export interface Extracted {
	tokenText: string;
	/** The text to render, led by the cut definitions so that reference links resolve. */
	renderText: string;
	blocks: Map<number, string>;
	lossyIds: Set<number>;
	definitions: string[];
	nextId: number;
}

export interface ExtractOptions {
	phases?: Phases;
	/** The shared structure of the body (seeds the cache of the cutting steps). */
	cache?: LexCache;
	/** Cut lossy HTML blocks (off for a paste inside a line). */
	lossy?: boolean;
	/** Only footnotes and comments (the reading form of lossy blocks). */
	footnotesAndCommentsOnly?: boolean;
	/** A finder of the body, whose line starts the steps share with the load's later searches. */
	bodyFinder?: TextFinder;
}

/** Runs the six cut-out steps in order, numbering blocks on from `firstId`. */
export function extractAll(body: string, firstId: number, options: ExtractOptions = {}): Extracted {
	const { phases } = options;
	const cache = options.cache ?? { lex: null };
	const blocks = new Map<number, string>();
	let text = body;
	let id = firstId;
	const add = (r: { text: string; blocks: Map<number, string>; nextId: number }): void => {
		text = r.text;
		for (const [k, v] of r.blocks) blocks.set(k, v);
		id = r.nextId;
	};
	const footnotes = timed(phases, 'footnotes', () => extractFootnotes(text, id, cache.body));
	add(footnotes);
	let definitions: string[] = [];
	// The comment step reads the definitions' cuts as made, and writes the text once with both.
	let refs: DefinitionCuts = {
		edits: [],
		blocks: new Map(),
		nextId: id,
		definitions,
		editsBefore: []
	};
	if (!options.footnotesAndCommentsOnly) {
		const cuts = timed(phases, 'linkRefs', () =>
			linkRefCutsAfterFootnotes(body, footnotes, id, cache)
		);
		definitions = cuts.definitions;
		for (const [k, v] of cuts.blocks) blocks.set(k, v);
		refs = cuts;
	}
	const bodyStarts = options.bodyFinder && (() => options.bodyFinder!.lineStarts());
	const comments = timed(phases, 'htmlComments', () =>
		extractHtmlCommentsAfterCuts(body, text, footnotes, refs, bodyStarts)
	);
	add(comments);
	let renderText = text;
	// The lossy step's line breaks, written with the token lines' separation.
	let renderBreaks: readonly TextEdit[] = [];
	const lossyIds = new Set<number>();
	if (!options.footnotesAndCommentsOnly) {
		// The fence step reads the HTML blocks' cuts as made, and writes the text once with both.
		const html = timed(phases, 'htmlBlocks', () => htmlBlockCuts(text, id, cache));
		for (const [k, v] of html.blocks) blocks.set(k, v);
		add(
			timed(phases, 'durableBlocks', () =>
				extractDurableFencesAfter(text, html, comments.fenceLines)
			)
		);
		renderText = text;
		if (options.lossy !== false) {
			const lossy = timed(phases, 'lossyHtmlBlocks', () =>
				extractLossyHtmlBlocks(text, id, blocks, cache)
			);
			for (const absorbed of lossy.absorbedIds) blocks.delete(absorbed);
			add(lossy);
			renderText = lossy.text;
			renderBreaks = lossy.renderBreaks;
			for (const lossyId of lossy.lossyIds) lossyIds.add(lossyId);
		}
	}
	// The long text is written once for the lossy step's breaks, the token lines' separation and
	// the definitions that lead it.
	const pieces = separatedTokenLines(renderText, renderBreaks);
	if (definitions.length > 0) renderText = withDefinitionsFirst(pieces, definitions);
	else renderText = pieces.length === 1 ? pieces[0]! : pieces.join('');
	return { tokenText: text, renderText, blocks, lossyIds, definitions, nextId: id };
}

/**
 * The render text, given as the pieces that make it, led by the cut definitions, so that
 * reference links resolve. They go before the text, not after it: a fence or a raw HTML block
 * left open at the end would take them in as its content, and a line break after the last line
 * would let a fence or a tag there open a block that the note has as the end of a paragraph.
 * Before the text, a blank line after them is all the text's first block sees, as at the start
 * of a note. The text's leading breaks are taken away first, as the rendering takes them away
 * from the start of the render text.
 */
function withDefinitionsFirst(pieces: readonly string[], definitions: readonly string[]): string {
	const out = [definitions.join('\n\n'), '\n\n'];
	let k = 0;
	// The leading breaks may run over several pieces: the separation's breaks come as pieces.
	for (; k < pieces.length; k++) {
		const piece = pieces[k]!;
		const lead = cleanLeading.exec(piece)?.[0].length ?? 0;
		if (lead === piece.length) continue;
		out.push(lead === 0 ? piece : piece.slice(lead));
		k++;
		break;
	}
	for (; k < pieces.length; k++) out.push(pieces[k]!);
	return out.join('');
}

// A leading no-break space is text the author wrote, and stays.
const cleanLeading = /^[\n\r\u200B]+/;

/**
 * The work the markdown library spends on nesting: it lexes the content of each list item and
 * quote again, so a line costs its length once per container it stands in. Thousands of
 * nested lists cost the cube of their depth and exhaust the page's memory.
 */
export function nestingWork(text: string): number {
	let work = 0;
	let lineStart = 0;
	while (lineStart < text.length) {
		let end = text.indexOf('\n', lineStart);
		if (end < 0) end = text.length;
		let depth = 0;
		let column = 0;
		for (let i = lineStart; i < end; i++) {
			const c = text.charCodeAt(i);
			if (c === 62 /* > */) depth++;
			else if (c === 32) column++;
			else if (c === 9) column += 4;
			else break;
		}
		work += (end - lineStart) * (depth + (column >> 1));
		lineStart = end + 1;
	}
	return work;
}

/** Above this much nesting work a note opens read-only instead of loading for minutes. */
export const maxNestingWork = 200_000_000;

export function markdownToEditorHtml(fileText: string): LoadResult {
	if (fileText === '')
		return { html: '', context: emptyEditorContext(), phases: {}, renderFailed: false };
	const phases: Phases = {};
	const lexBefore = lexPassCount();
	try {
		if (nestingWork(fileText) > maxNestingWork)
			throw new RangeError('the note nests lists or quotes too deeply to be rendered');
		const result = withLexedPieces(() => load(fileText, phases));
		phases.lexCount = lexPassCount() - lexBefore;
		return result;
	} catch (error) {
		console.error('Error converting markdown to HTML:', error);
		const context = emptyEditorContext();
		context.eol = detectEol(fileText);
		context.endsWithNewline = /[\r\n]$/.test(fileText);
		return {
			html: '<p>' + escapeHtml(fileText) + '</p>',
			context,
			phases,
			renderFailed: true
		};
	}
}

/**
 * The edits with the chip paragraphs in place: a soft wrap inside a chip's paragraph goes with
 * it. Null where another edit meets a chip's paragraph.
 */
function withChipParagraphs(
	edits: readonly TextEdit[],
	chips: readonly ChipParagraph[]
): readonly TextEdit[] | null {
	if (chips.length === 0) return edits;
	const merged: TextEdit[] = [];
	let e = 0;
	for (const chip of chips) {
		for (; e < edits.length && edits[e]!.start < chip.end; e++) {
			const edit = edits[e]!;
			if (edit.end <= chip.start) merged.push(edit);
			else if (edit.start < chip.start || edit.end > chip.end || !softWrapEdit(edit)) return null;
		}
		merged.push({ start: chip.start, end: chip.end, text: chip.chip });
	}
	for (; e < edits.length; e++) merged.push(edits[e]!);
	return merged;
}

/**
 * Whether the HTML with its edits (`edits`, then the chips' paragraphs) made holds a token:
 * what the edits and the chips write is asked, and the HTML's own tokens, which only the
 * chips take away (`chips`: whether one stands outside their paragraphs); the other edits
 * write blanks and line breaks between tags and in code, where no token stands.
 */
function tokenAfterEdits(edits: readonly TextEdit[], chips: ChipParagraphs): boolean {
	if (chips.tokenOutside || chips.chipHoldsWord) return true;
	// A soft wrap's edit writes one blank: only the longer ones can write a token.
	return edits.some((edit) => edit.text.length > 1 && containsDurableToken(edit.text));
}

/**
 * The rendered HTML with its soft wraps protected, the post-steps made and the paragraphs of
 * tokens as block chips, as the three steps one after the other make it: where their changes
 * keep apart, the long note's HTML is copied once for all of them instead of once for each.
 * Where nothing is left for the table cells, the edits are answered still to make, so that
 * the load makes them together with its own last changes.
 */
function finishing(
	html: string,
	blocks: ReadonlyMap<number, string>,
	lossy: ReadonlySet<number>
): { edits: readonly TextEdit[] } | { html: string } {
	const edits = editorTextEdits(html);
	const chips = edits && chipParagraphs(html, blocks, lossy);
	const merged = edits && chips && withChipParagraphs(edits, chips.found);
	if (merged) {
		if (!tokenAfterEdits(edits!, chips!)) return { edits: merged };
		// Tokens left over stand in table cells, chipped on the text the edits made.
		const text = withEdits(html, merged);
		return { html: containsDurableToken(text) ? withCellChips(text, blocks, lossy) : text };
	}
	return { html: durableChipsHtml(editorPostStepsText(protectSoftWrap(html)), blocks, lossy) };
}

/** `finishing` with its edits made. */
export function finishedText(
	html: string,
	blocks: ReadonlyMap<number, string>,
	lossy: ReadonlySet<number>
): string {
	const finished = finishing(html, blocks, lossy);
	return 'html' in finished ? finished.html : withEdits(html, finished.edits);
}

function load(fileText: string, phases: Phases): LoadResult {
	const context = emptyEditorContext();
	let text = fileText;
	timed(phases, 'eol', () => {
		context.eol = detectEol(text);
		if (context.eol === '\r\n') text = text.replace(/\r\n/g, '\n');
		// A file of lone "\r" line breaks that ends with one ends with a line break too.
		context.endsWithNewline = /[\r\n]$/.test(text);
	});
	const { frontmatter, body } = timed(phases, 'splitFrontmatter', () => splitFrontmatter(text));
	context.frontmatter = frontmatter;
	const firstId = timed(phases, 'nextDurableBlockId', () => nextDurableId(body));
	const shared = timed(phases, 'structuralLex', () => {
		// A note whose footnote lines lex as text is lexed once for the footnote step and the
		// lossy step alike (which puts every cut block back, and so comes to the body again).
		if (holdsFootnoteLabelLine(body))
			return footnoteLinesLexAsText(body) ? lexStructure(body) : null;
		return body.includes(']:') || (!body.includes('<!--') && keptHtmlBlockLine(body))
			? structuralLex(body)
			: null;
	});
	const cache: LexCache = { lex: shared, body: shared };
	// The body is searched for block sources by the task lines and the chip lines alike, and
	// its line starts serve the comment step too.
	const bodyFinder = new TextFinder(body);
	const extracted = extractAll(body, firstId, { phases, cache, bodyFinder });
	// The steps' map is the load's alone: the context takes it instead of a copy of it.
	context.durableBlocks = extracted.blocks;
	// What the converter writes uses "\n" whatever the file's line endings; only the front matter
	// and the durable blocks keep theirs.
	context.tokenText = extracted.tokenText.replace(/\r\n?/g, '\n');
	if (extracted.lossyIds.size > 0) context.lossyHtmlBlockIds = extracted.lossyIds;
	const renderText = extracted.renderText;
	const stripped = timed(phases, 'cleanMarkdown', () => renderText.replace(cleanLeading, ''));
	const onlyBreaksStripped = /^[\n\r]*$/.test(
		renderText.slice(0, renderText.length - stripped.length)
	);
	let tokens: TokensList | null = null;
	// The load's tokens are only read (the rendering marks lists, blocks the lex made its own):
	// a repeated inline text shares its tokens.
	const readOnly = true;
	// The inline texts the lex meets: the first save's renderings of the note's blocks meet
	// most of them again.
	const inline = new KeptInline();
	const last = cache.lex;
	if (last && last.source === renderText && onlyBreaksStripped) {
		tokens = timed(phases, 'inlineLex', () => last.finishInline(inline));
		phases.sharedLexCount = 1;
	} else if (onlyBreaksStripped && trimBlanksEnd(stripped) !== '') {
		tokens = timed(phases, 'sharedLexer', () => lexMarkdown(stripped, readOnly, inline));
		phases.sharedLexCount = 1;
	}
	const wrapTokens =
		tokens ??
		(trimBlanksEnd(stripped) === ''
			? null
			: timed(phases, 'softWrapLexer', () => lexMarkdown(renderText, readOnly)));
	if (wrapTokens) {
		const maps = timed(phases, 'softWrapRecord', () => recordSoftWraps(wrapTokens));
		context.softWrappedParagraphs = maps.paragraphs;
		context.softWrappedListItems = maps.listItems;
		context.softWrappedBlockquotes = maps.blockquotes;
	}
	const tables =
		wrapTokens && body.includes('|')
			? timed(phases, 'checkboxTables', () => findTables(wrapTokens))
			: [];
	const taskLines =
		tokens && /\[[ xX]\]/.test(body) && stampingAllowed(body)
			? timed(phases, 'taskLines', () => taskLinesFor(body, tokens!, 0, bodyFinder))
			: null;
	const lossyIds = extracted.lossyIds;
	const render = (withTasks: boolean): ReturnType<typeof renderMarkdownResult> =>
		renderMarkdownResult(stripped, {
			preserveLeadingIndent: true,
			phases,
			tokenSource: tokens ? { source: stripped, tokens } : undefined,
			taskLines: withTasks ? (taskLines ?? undefined) : undefined,
			authoredEscapes: true,
			softWrapsLeft: true
		});
	let rendered = timed(phases, 'markdownToHtml', () => render(!!taskLines));
	let stamped = !!taskLines && rendered.taskStamps > 0;
	if (
		taskLines &&
		!timed(phases, 'stampGuard', () =>
			stampsMatch(rendered.html, rendered.taskStamps, rendered.ownTags)
		)
	) {
		// The note's own text produced something that looks like a stamp: render it plainly.
		rendered = timed(phases, 'markdownToHtml', () => render(false));
		phases.taskStampRerenderCount = 1;
		stamped = false;
	}
	// The finishing edits wait for the blocks' finishing where it comes, to copy the HTML once.
	const finished = timed(phases, 'placeholders', () =>
		rendered.failed
			? {
					html: durableChipsHtml(
						editorPostStepsText(rendered.html),
						context.durableBlocks,
						lossyIds
					)
				}
			: finishing(rendered.html, context.durableBlocks, lossyIds)
	);
	const edits = 'edits' in finished ? finished.edits : null;
	let html = 'html' in finished ? finished.html : rendered.html;
	// The needles the HTML lacks without its edits: the blocks' finishing need not seek them again.
	const missing: string[] = [];
	const holds = (needle: string): boolean => {
		if (html.includes(needle)) return true;
		missing.push(needle);
		return !!edits && edits.some((edit) => edit.text.includes(needle));
	};
	context.authoredBlockSeparation = timed(phases, 'authoredSeparation', () =>
		recordBlockSeparation(extracted.tokenText)
	);
	timed(phases, 'authoredBlocks', () => rememberAuthoredBlocks(context.tokenText, inline));
	const markTablesNow = tables.length > 0 && !rendered.failed && holds('<table');
	const stampChips = stamped && holds('data-durable-block');
	if (!holds('<!--') && !stampChips && !markTablesNow) {
		if (edits) html = timed(phases, 'placeholders', () => withEdits(html, edits));
	} else {
		html = timed(phases, 'dom', () => {
			const lines = bodyLinesOf(body, bodyFinder);
			const finish = (
				text: string,
				left: readonly TextEdit[],
				lacks: readonly string[],
				known: readonly HtmlBlock[]
			): string | null =>
				finishByBlocks(
					text,
					lines,
					context.durableBlocks,
					stampChips,
					markTablesNow ? tables : [],
					left,
					lacks,
					known
				);
			// The edits are still to make on the rendered HTML, whose blocks the rendering knows.
			const byEdits = edits ? finish(html, edits, missing, rendered.blocks) : null;
			if (byEdits !== null) return byEdits;
			const made = edits !== null;
			if (edits) html = withEdits(html, edits);
			// What the edits wrote is not known to be missing.
			const byBlocks = finish(html, [], made ? [] : missing, []);
			if (byBlocks !== null) return byBlocks;
			// One parse of the HTML serves the comment chips, the chip lines and the table marks.
			const root = detachedContainer(html);
			inlineCommentChipsIn(root);
			if (stampChips) stampChipLinesIn(root, lines, context.durableBlocks);
			if (markTablesNow) markTablesIn(root, tables);
			return root.innerHTML;
		});
	}
	if (markTablesNow) {
		const checkbox = tables.filter((t) => t.offsets.length > 0);
		const plain = tables.filter((t) => t.offsets.length === 0);
		if (checkbox.length > 0) context.checkboxTables = checkbox;
		if (plain.length > 0) context.preservedTables = plain;
	}
	return { html, context, phases, renderFailed: rendered.failed };
}
