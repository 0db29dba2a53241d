/**
 * Top-level lists and quotes written straight from their HTML source: bullet and numbered lists
 * and task lists, tight or loose, and quotes, whose items and quotes hold inline content (the
 * inline writer, inlineBlocks.ts, writes it), paragraphs, code blocks, chips, quotes and lists.
 * They are most of a note's blocks that hold blocks; the scanned tree's walk (lightTurndown.ts)
 * asked every node of them which rule fits and what flags it has, while here each block's text
 * is made by the helpers the service's rules use, joined as turndown joins them. Any other shape
 * (a heading or break in an item, an attribute these rules do not read, a blank block) is
 * refused, and the block takes the road it took before.
 */
import type TurndownService from 'turndown';
import { stateCheckpoint, type ConversionState } from './conversion';
import { inlineRunMarkdown, writtenBlockMarkdown } from './inlineBlocks';
import { attributesOf, decodedText } from './lightTree';
import { readTag } from './tagReader';
import { Output, withoutEdgeBreaks } from './lightTurndown';
import { LOOSE_ITEM_GAP } from '../shared/placeholders';
import { escapeDroppedText } from './textEscaping';
import { keepShapes } from '../shared/keptShapes';
import {
	durableBlockMarkdown,
	fencedCodeMarkdown,
	gapBeforeNestedList,
	orderedItemPrefix,
	plainItemMarkdown,
	soleListBullet,
	taskBox,
	taskItemMarkdown,
	taskItemText,
	tightItemBody
} from './turndownRules';

/** The attributes each list may carry, as the renderer writes them. */
const listAttributes = {
	ul: new Set(['data-type', 'data-tv-loose']),
	ol: new Set(['start', 'data-tv-list-delimiter', 'data-tv-loose'])
};
const plainItemAttributes: ReadonlySet<string> = new Set(['data-tv-number']);
const taskItemAttributes: ReadonlySet<string> = new Set([
	'data-type',
	'data-tv-number',
	'data-checked',
	'data-tv-task-marker',
	'data-tv-task-line'
]);
/** What opens a task item's block: its box, which the walk writes as nothing. */
const taskItemOpening =
	/<label><input type="checkbox"(?: checked="(?:checked)?")?><span><\/span><\/label><div>/y;
/** A code block of a code element of text, as the renderer writes it. */
const codeBlock =
	/<pre( data-tv-blank-line="true")?><code(?: class="language-([^\s"&<>]+)")?>([^<]*)<\/code><\/pre>/y;
/** A preserved block's or comment's chip, as the renderer writes it. */
const chipBlock =
	/<div data-durable-block="" data-token-ids="([\d, ]*)"(?: (?:data-durable-label|data-durable-kind|data-comment-source-encoded|title|data-tv-task-line)="[^"<>]*")*>([^<]*)<\/div>/y;
/** Blocks a list item or quote may open with, written by `flow`. */
const flowNames = new Set(['p', 'pre', 'div', 'blockquote', 'ul', 'ol']);
const visibleCharacter = /\S/;

interface Tag {
	closing: boolean;
	name: string;
	attributes: ReadonlyMap<string, string>;
	end: number;
}

/** The tag that starts at `at`, or null when none does or its attributes cannot be read. */
function tagAt(source: string, at: number): Tag | null {
	const tag = readTag(source, at);
	if (!tag || tag.selfClosing) return null;
	const attributes = attributesOf(source, tag.attributesStart, tag.attributesEnd);
	if (!attributes) return null;
	return { closing: tag.closing, name: tag.name, attributes, end: tag.end };
}

/** Past the white space turndown drops between blocks (the scanner's blanks, tabs and line breaks). */
function skipBlanks(source: string, at: number): number {
	for (let c = source.charCodeAt(at); c === 32 || c === 10 || c === 9; c = source.charCodeAt(++at));
	return at;
}

function onlyAllowed(
	attributes: ReadonlyMap<string, string>,
	allowed: ReadonlySet<string>
): boolean {
	if (attributes.size === 0) return true;
	for (const name of attributes.keys()) if (!allowed.has(name)) return false;
	return true;
}

/** Whether `source` holds `text` at `at`, read by its characters: most are a few. */
function holdsAt(source: string, at: number, text: string): boolean {
	for (let k = 0; k < text.length; k++)
		if (source.charCodeAt(at + k) !== text.charCodeAt(k)) return false;
	return true;
}

/**
 * The first of the tags that end an item's inline content ("</li>", a list's "<ul" or "<ol"),
 * or -1: met among the run's own tags, since a search for each would read the rest of a long
 * list at every item.
 */
function inlineRunEnd(source: string, at: number): number {
	for (let lt = source.indexOf('<', at); lt >= 0; lt = source.indexOf('<', lt + 1)) {
		const c = source.charCodeAt(lt + 1);
		if (
			c === 47
				? holdsAt(source, lt + 2, 'li>')
				: (c === 117 || c === 111) && source.charCodeAt(lt + 2) === 108
		)
			return lt;
	}
	return -1;
}

/** Turndown's quote: its content's lines marked, the line breaks at its ends dropped. */
function quoteMarkdown(content: string): string {
	return '\n\n' + quoteBody(content) + '\n\n';
}

/** A quote's lines, without the blank lines its rule writes around them. */
function quoteBody(content: string): string {
	return withoutEdgeBreaks(content).replace(/^/gm, '> ');
}

/** Written content, where its source ends, and whether it holds visible text (turndown's blankness). */
interface Written {
	content: string;
	end: number;
	visible: boolean;
}

class ContainerWriter {
	constructor(
		private readonly source: string,
		private readonly service: TurndownService,
		private readonly state: ConversionState
	) {}

	/**
	 * The content of the blocks from `at` to the tag `close` (a quote's, an item's or a task
	 * item's block's), joined as turndown joins them. In an item (`inItem`), a list that ends it
	 * is written on the next line. In an item or a task item's block (`itemBlocks`), a list after
	 * a paragraph may need its blank line held (see `gapBeforeNestedList`).
	 */
	flow(at: number, close: string, inItem: boolean, itemBlocks = inItem): Written | null {
		const out = new Output();
		let visible = false;
		// The bullet of the previous element when it is a bullet list: the next takes the other.
		let bulletBefore = '';
		// The name of the previous element.
		let nameBefore = '';
		let cursor = skipBlanks(this.source, at);
		while (!holdsAt(this.source, cursor, close)) {
			const tag = tagAt(this.source, cursor);
			if (!tag || tag.closing || !flowNames.has(tag.name)) return null;
			// A block's text, written between blank lines, or a list's replacement as it stands.
			let block: string | null = null;
			let replacement = '';
			let end: number;
			let bullet = '';
			if (tag.name === 'p') {
				if (tag.attributes.size > 0) return null;
				const runEnd = this.source.indexOf('</p>', tag.end);
				if (runEnd < 0) return null;
				const run = inlineRunMarkdown(this.source, tag.end, runEnd, this.service, this.state);
				if (run === null) return null;
				block = run;
				end = runEnd + 4;
				visible = true;
			} else if (tag.name === 'pre') {
				codeBlock.lastIndex = cursor;
				const code = codeBlock.exec(this.source);
				const text = code && decodedText(code[3]!);
				if (!code || text === null) return null;
				block = fencedCodeMarkdown(code[2] ?? '', text, code[1] !== undefined);
				end = codeBlock.lastIndex;
				visible ||= visibleCharacter.test(text);
			} else if (tag.name === 'div') {
				chipBlock.lastIndex = cursor;
				const chip = chipBlock.exec(this.source);
				const text = chip && decodedText(chip[2]!);
				// A chip of blanks only counts as an empty block.
				if (!chip || text === null || !/[^ \t\r\n]/.test(text)) return null;
				escapeDroppedText(text, this.state);
				block = durableBlockMarkdown(chip[1]!);
				end = chipBlock.lastIndex;
				visible ||= visibleCharacter.test(text);
			} else if (tag.name === 'blockquote') {
				if (tag.attributes.size > 0) return null;
				const quote = this.flow(tag.end, '</blockquote>', false);
				if (!quote || !quote.visible) return null;
				block = quoteBody(quote.content);
				end = quote.end;
				visible = true;
			} else {
				bullet = tag.name === 'ul' && bulletBefore === '-' ? '*' : '-';
				const list = this.list(cursor, bullet);
				if (!list) return null;
				const last = inItem && holdsAt(this.source, skipBlanks(this.source, list.end), close);
				const gap = itemBlocks && nameBefore === 'p' ? gapBeforeNestedList(list.content) : null;
				if (gap !== null) replacement = gap + list.content + '\n\n';
				else replacement = last ? '\n' + list.content : '\n\n' + list.content + '\n\n';
				end = list.end;
				visible = true;
			}
			if (block !== null) out.joinBlock(block);
			else out.join(replacement);
			nameBefore = tag.name;
			bulletBefore = tag.name === 'ul' ? bullet : '';
			cursor = skipBlanks(this.source, end);
		}
		return { content: out.text(), end: cursor + close.length, visible };
	}

	/** The content of the list opening at `at` (its items' texts joined), whose bullet is `bullet`. */
	list(at: number, bullet: string): Written | null {
		const open = tagAt(this.source, at);
		if (!open || open.closing || !(open.name === 'ul' || open.name === 'ol')) return null;
		const allowed = open.name === 'ul' ? listAttributes.ul : listAttributes.ol;
		if (!onlyAllowed(open.attributes, allowed)) return null;
		const kind = open.attributes.get('data-type');
		if (kind !== undefined && kind !== 'taskList') return null;
		const start = open.attributes.get('start') ?? null;
		if (start !== null && !/^\d{1,9}$/.test(start)) return null;
		const loose = open.attributes.get('data-tv-loose') === 'true';
		const items: Array<{ content: string; tag: Tag }> = [];
		let cursor = skipBlanks(this.source, open.end);
		for (;;) {
			const tag = tagAt(this.source, cursor);
			if (!tag) return null;
			if (tag.closing) {
				if (tag.name !== open.name || items.length === 0) return null;
				cursor = tag.end;
				break;
			}
			if (tag.name !== 'li') return null;
			const item = tag.attributes.has('data-type') ? this.taskItem(tag) : this.plainItem(tag);
			if (!item || !item.visible) return null;
			items.push({ content: item.content, tag });
			cursor = skipBlanks(this.source, item.end);
		}
		// Each item's text opens with its marker and ends with its separator's line breaks (at most
		// two), none of its own: turndown's joins would leave them end to end, and joined so they
		// are not each read for their line breaks, which copied every item once more.
		let content = '';
		const gap = loose ? '\n\n' + LOOSE_ITEM_GAP + '\n\n' : '\n';
		const numberOf = (tag: Tag, index: number): string =>
			orderedItemPrefix(
				start,
				index,
				open.attributes.get('data-tv-list-delimiter') ?? null,
				tag.attributes.get('data-tv-number') ?? null
			);
		items.forEach((item, index) => {
			const tag = item.tag;
			const separator = index === items.length - 1 ? '' : gap;
			const edges = withoutEdgeBreaks(item.content);
			if (tag.attributes.has('data-type')) {
				let text = taskItemText(edges);
				if (!loose && text.includes('\n\n')) text = tightItemBody(text);
				const box = taskBox(
					tag.attributes.get('data-checked') === 'true',
					tag.attributes.get('data-tv-task-marker') ?? null
				);
				const marker = open.name === 'ol' ? numberOf(tag, index).trimEnd() : bullet;
				content += taskItemMarkdown(marker, box, text, separator || '\n', separator);
				return;
			}
			const prefix = open.name === 'ol' ? numberOf(tag, index) : bullet + '   ';
			const body = !loose && edges.includes('\n\n') ? tightItemBody(edges) : edges;
			content += plainItemMarkdown(prefix, body, separator);
		});
		return { content, end: cursor, visible: true };
	}

	/**
	 * A plain item's content: its blocks, or its inline run and the list that may end it.
	 */
	private plainItem(tag: Tag): Written | null {
		if (!onlyAllowed(tag.attributes, plainItemAttributes)) return null;
		const first = skipBlanks(this.source, tag.end);
		// The first tag's name tells blocks from an inline run: the writer that takes them reads
		// it whole (a block's tag it cannot read refuses the item on either road).
		const opening = this.source.charCodeAt(first) === 60 ? readTag(this.source, first) : null;
		if (opening && !opening.closing && flowNames.has(opening.name))
			return this.flow(tag.end, '</li>', true);
		const runEnd = inlineRunEnd(this.source, tag.end);
		if (runEnd < 0) return null;
		const run = inlineRunMarkdown(this.source, tag.end, runEnd, this.service, this.state);
		if (run === null || run.startsWith('\n')) return null;
		if (holdsAt(this.source, runEnd, '</li>'))
			return { content: run, end: runEnd + 5, visible: true };
		const nested = this.list(runEnd, '-');
		if (!nested) return null;
		const close = skipBlanks(this.source, nested.end);
		if (!holdsAt(this.source, close, '</li>')) return null;
		// The list is the item's last element: its rule writes it on the next line.
		const out = new Output();
		out.join(run);
		out.join('\n' + nested.content);
		return { content: out.text(), end: close + 5, visible: true };
	}

	/**
	 * A task item's content: its box's label (written as nothing), then its block (turndown's
	 * default for a block element).
	 */
	private taskItem(tag: Tag): Written | null {
		const attributes = tag.attributes;
		if (attributes.get('data-type') !== 'taskItem') return null;
		if (!onlyAllowed(attributes, taskItemAttributes)) return null;
		taskItemOpening.lastIndex = tag.end;
		if (!taskItemOpening.test(this.source)) return null;
		const block = this.flow(taskItemOpening.lastIndex, '</div>', false, true);
		if (!block || !block.visible) return null;
		const close = skipBlanks(this.source, block.end);
		if (!holdsAt(this.source, close, '</li>')) return null;
		// The blank lines turndown's default writes around the block are left off: the list reads
		// an item without the line breaks at its ends, and framed, the block was read and copied.
		return { content: block.content, end: close + 5, visible: true };
	}
}

/** The markdown of a top-level list or quote, as the group's only block; null when refused. */
function containerMarkdown(writer: ContainerWriter, source: string, state: ConversionState) {
	if (source.startsWith('<blockquote>')) {
		const quote = writer.flow('<blockquote>'.length, '</blockquote>', false);
		return quote && quote.visible && quote.end === source.length
			? quoteMarkdown(quote.content)
			: null;
	}
	const name = source.slice(1, 3);
	if (name !== 'ul' && name !== 'ol') return null;
	// The list rule asks for a bullet list's bullet, which the blocks before it decide.
	const list = writer.list(0, name === 'ul' ? soleListBullet(state) : '-');
	return list && list.end === source.length ? '\n\n' + list.content + '\n\n' : null;
}

/**
 * The markdown of a top-level list or quote given as HTML source, exactly as the scanned tree's
 * walk writes it with `service` (cut before the paragraph of `endWord` that follows the block
 * when `endWord` is not empty), or null when the block is not of the shapes above. The state's
 * block record must be set, as for the walk; on null the state is as it was.
 */
export function containerBlockMarkdown(
	source: string,
	service: TurndownService,
	state: ConversionState,
	endWord: string
): string | null {
	if (!/^<(?:ul|ol|blockquote)[ >]/.test(source)) return null;
	const restore = stateCheckpoint(state);
	let text: string | null = null;
	try {
		const written = containerMarkdown(new ContainerWriter(source, service, state), source, state);
		if (written !== null) text = writtenBlockMarkdown(written, service, state, endWord);
	} catch {
		text = null;
	}
	if (text === null) restore();
	return text;
}

// Only the writer's shape is kept: its service and state are never read.
keepShapes(new ContainerWriter('', null!, null!));
