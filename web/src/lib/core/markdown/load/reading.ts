/**
 * The reading form of a note: the whole note rendered for reading (front matter dropped,
 * footnotes and comments shown as chips, task lines stamped), and the reading form of the
 * editor's HTML, in which lossy HTML blocks are rendered instead of shown as chips.
 */
import {
	blockStartsIn,
	cellStampsFor,
	labelCellCheckboxes,
	stampingAllowed,
	stampsMatch,
	taskLinesFor
} from './checkboxes';
import { durableChipsHtml, inlineDurableChipsHtml } from './durable';
import { durableDisplay, durableLabel } from '../shared/labels';
import { splitFrontmatter } from '../shared/frontmatter';
import { detachedContainer, normalizeLinkLabel } from '../shared/html';
import { extractAll } from './load';
import {
	editorPostSteps,
	lexMarkdown,
	renderMarkdownResult,
	stripLeading
} from '../render/renderer';

export interface NoteHtmlOptions {
	/** Line of the text's first line in the file; task items are stamped when given. */
	sourceLineOffset?: number;
	/** The file text that cell checkboxes are stamped against. */
	cellSource?: string;
	/** Where the text starts in `cellSource` (line breaks read as "\n"); 0 by default. */
	cellSourceStart?: number;
}

function setCellLabels(html: string): string {
	if (!html.includes('cellCheckbox')) return html;
	const root = detachedContainer(html);
	labelCellCheckboxes(root);
	return root.innerHTML;
}

/** The HTML of a whole note for reading. */
export function renderNoteHtml(text: string, options: NoteHtmlOptions = {}): string {
	const normalised = text.replace(/\r\n/g, '\n');
	const { frontmatter, body } = splitFrontmatter(normalised);
	const extracted = extractAll(body, 0, { footnotesAndCommentsOnly: true });
	const source = stripLeading(extracted.renderText);
	const stripped = extracted.renderText.length - source.length;
	let tokens;
	try {
		tokens = lexMarkdown(source);
	} catch {
		tokens = null;
	}
	const offset = options.sourceLineOffset;
	const wantTasks =
		typeof offset === 'number' &&
		/\[[ xX]\]/.test(body) &&
		stampingAllowed(source) &&
		tokens !== null;
	const taskLines = wantTasks ? taskLinesFor(body, tokens!, offset) : null;
	const cellStamps =
		options.cellSource !== undefined && tokens
			? cellStampsFor(
					options.cellSource,
					source,
					tokens,
					(options.cellSourceStart ?? 0) + frontmatter.length + stripped
				)
			: null;
	const render = (
		withTasks: boolean,
		withCells: boolean
	): ReturnType<typeof renderMarkdownResult> =>
		renderMarkdownResult(source, {
			tokenSource: tokens ? { source, tokens } : undefined,
			taskLines: withTasks ? (taskLines ?? undefined) : undefined,
			cellStamps: withCells ? (cellStamps ?? undefined) : undefined
		});
	let result = render(!!taskLines, !!cellStamps);
	if (cellStamps && result.html.split('data-tv-cell-offset').length - 1 !== result.cellStamps)
		result = render(!!taskLines, false);
	if (taskLines && !stampsMatch(result.html, result.taskStamps))
		result = render(false, !!cellStamps);
	let html = editorPostSteps(result.html);
	html = durableChipsHtml(html, extracted.blocks, extracted.lossyIds);
	html = inlineDurableChipsHtml(html, extracted.blocks);
	return setCellLabels(html);
}

/** A link label, or a piece of one, compared as references find their definitions. */
function comparableLabel(label: string): string {
	// Sigma lowercases by its place in a word; either form stands for both here.
	return normalizeLinkLabel(label).replace(/ς/g, 'σ');
}

/** The reading form of editor HTML: lossy blocks rendered, other chips relabelled. */
export function expandDurableChips(
	html: string,
	blocks: ReadonlyMap<number, string>,
	lossyIds: ReadonlySet<number>,
	documentText = ''
): string {
	const root = detachedContainer(html);
	for (const code of Array.from(root.querySelectorAll('code[data-code-space-only="true"]'))) {
		code.textContent = (code.textContent ?? '').replace(/\uE000/g, ' ');
		code.removeAttribute('data-code-space-only');
	}
	// A rendered block takes the definitions it may refer to: those whose label's start (up to
	// its first "]") its text holds, as a reference holds the label. Rendering every definition
	// with each block made a long note's reading form cost the square of its length.
	// A definition written again word for word defines nothing more (the first one counts), so
	// each is taken once: a note that repeats its sections would hand every block each copy.
	const definitions = [...new Set(blocks.values())]
		.filter((s) => /^ {0,3}\[[^\n^]*\]:/.test(s))
		.map((s) => ({ source: s, label: comparableLabel(/^ {0,3}\[([^\]\n]*)/.exec(s)![1]!) }));
	const chips = Array.from(root.querySelectorAll('[data-durable-block]')).map((chip) => {
		const ids = (chip.getAttribute('data-token-ids') ?? '')
			.split(',')
			.filter((s) => /^\d+$/.test(s.trim()))
			.map(Number);
		const known = ids.length > 0 && ids.every((id) => blocks.has(id));
		const rendered = known && ids.every((id) => lossyIds.has(id));
		const source = rendered ? ids.map((id) => blocks.get(id)!).join('\n') : '';
		return { chip, ids, known, rendered, source, cells: /\[[ xX]\]|[☐☑☒]/.test(source) };
	});
	// A block's checkbox cells are stamped with their place in the file, so the block's own
	// place must be known: blocks holding cell markers are found in the file text.
	const withCells = documentText ? chips.filter((c) => c.cells) : [];
	const starts =
		withCells.length > 0
			? blockStartsIn(
					documentText,
					withCells.map((c) => c.source.replace(/\r\n/g, '\n'))
				)
			: [];
	const startOf = new Map(withCells.map((c, n) => [c, starts[n] ?? null]));
	for (const entry of chips) {
		const { chip, ids, known, rendered } = entry;
		if (!known) continue;
		if (rendered) {
			let source = entry.source;
			const text = source.includes('[') ? comparableLabel(source) : '';
			const used = text === '' ? [] : definitions.filter((d) => text.includes(d.label));
			// The blank line stays where definitions were: it ends a raw HTML block as before.
			if (definitions.length > 0) source += '\n\n' + used.map((d) => d.source).join('\n\n');
			const line = chip.getAttribute('data-tv-task-line');
			const start = startOf.get(entry) ?? null;
			const html = renderNoteHtml(source, {
				sourceLineOffset: ids.length === 1 && line !== null ? Number(line) : undefined,
				cellSource: start !== null ? documentText : undefined,
				cellSourceStart: start ?? undefined
			});
			const frag = detachedContainer(html);
			chip.replaceWith(...Array.from(frag.childNodes));
			continue;
		}
		const displays = ids.map((id) => durableDisplay(blocks.get(id)!, lossyIds.has(id)));
		const kinds = new Set(displays.map((d) => d.kind));
		chip.setAttribute(
			'data-durable-label',
			ids.map((id) => durableLabel(blocks.get(id)!, lossyIds.has(id))).join(' + ')
		);
		if (kinds.size === 1 && !kinds.has('generic'))
			chip.setAttribute('data-durable-kind', [...kinds][0]!);
		else chip.removeAttribute('data-durable-kind');
		chip.textContent = displays.map((d) => d.text).join(' · ');
	}
	for (const span of Array.from(root.querySelectorAll('span[data-tv-escape]')))
		span.replaceWith(...Array.from(span.childNodes));
	for (const chip of Array.from(
		root.querySelectorAll('[data-inline-html-comment][data-comment-source]')
	)) {
		const source = chip.getAttribute('data-comment-source')!;
		chip.setAttribute('data-comment-source-encoded', encodeURIComponent(source));
		chip.removeAttribute('data-comment-source');
	}
	return root.innerHTML;
}
