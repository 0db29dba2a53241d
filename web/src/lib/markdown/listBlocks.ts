/**
 * A top-level list written straight from its HTML source: bullet and numbered lists and task
 * lists, tight, whose items hold inline content (inlineBlocks.ts writes it), a task item's
 * paragraph, and at most one list nested at the item's end. Such lists are most of a note's
 * lists; the scanned tree's walk (lightTurndown.ts) asked every node of them which rule fits and
 * what flags it has, while here each item's text is made by the same helpers the service's list
 * rules use, joined as turndown joins them. Any other shape (a loose list, an item holding
 * blocks, an attribute these rules do not read) is refused, and the list takes the road it
 * took before.
 */
import type TurndownService from 'turndown';
import type { ConversionState } from './conversion';
import { inlineRunMarkdown } from './inlineBlocks';
import { attributesOf, tagPattern } from './lightTree';
import { Output, turndownEnding } from './lightTurndown';
import { beforeGroupEnd } from './placeholders';
import { escapeMarkdownText } from './textEscaping';
import {
	orderedItemPrefix,
	plainItemMarkdown,
	soleListBullet,
	taskBox,
	taskItemMarkdown,
	tightItemBody
} from './turndownRules';

/** The attributes each element may carry, as the renderer writes them for a tight list. */
const listAttributes: Record<string, ReadonlySet<string>> = {
	ul: new Set(['data-type']),
	ol: new Set(['start', 'data-tv-list-delimiter'])
};
const plainItemAttributes: ReadonlySet<string> = new Set(['data-tv-number']);
const taskItemAttributes: ReadonlySet<string> = new Set([
	'data-type',
	'data-checked',
	'data-tv-task-marker',
	'data-tv-task-line'
]);
/** What opens a task item's paragraph: its box, which the walk writes as nothing. */
const taskItemOpening =
	/<label><input type="checkbox"(?: checked="(?:checked)?")?><span><\/span><\/label><div><p>/y;

interface Tag {
	closing: boolean;
	name: string;
	attributes: Map<string, string>;
	end: number;
}

/** The tag that starts at `at`, or null when none does or its attributes cannot be read. */
function tagAt(source: string, at: number): Tag | null {
	tagPattern.lastIndex = at;
	const m = tagPattern.exec(source);
	if (!m || m[4]) return null;
	const attributes = attributesOf(m[3]!);
	if (!attributes) return null;
	return { closing: m[1] === '/', name: m[2]!, attributes, end: tagPattern.lastIndex };
}

/** Past the white space turndown drops between blocks (the scanner's blanks, tabs and line breaks). */
function skipBlanks(source: string, at: number): number {
	for (let c = source.charCodeAt(at); c === 32 || c === 10 || c === 9; c = source.charCodeAt(++at));
	return at;
}

function onlyAllowed(attributes: Map<string, string>, allowed: ReadonlySet<string>): boolean {
	for (const name of attributes.keys()) if (!allowed.has(name)) return false;
	return true;
}

/** The first of the tags that end an item's inline content, or -1. */
function inlineRunEnd(source: string, at: number, close: string): number {
	let end = source.indexOf(close, at);
	if (end < 0) return -1;
	for (const open of ['<ul', '<ol']) {
		const nested = source.indexOf(open, at);
		if (nested >= 0 && nested < end) end = nested;
	}
	return end;
}

class ListWriter {
	constructor(
		private readonly source: string,
		private readonly service: TurndownService,
		private readonly state: ConversionState
	) {}

	/**
	 * The content of the list opening at `at` (its items' texts joined) and where it ends, or
	 * null. A top-level bullet list takes the bullet chosen by the blocks before it.
	 */
	list(at: number, topLevel: boolean): { content: string; end: number } | null {
		const open = tagAt(this.source, at);
		if (!open || open.closing || !(open.name === 'ul' || open.name === 'ol')) return null;
		if (!onlyAllowed(open.attributes, listAttributes[open.name]!)) return null;
		const kind = open.attributes.get('data-type');
		if (kind !== undefined && kind !== 'taskList') return null;
		const start = open.attributes.get('start') ?? null;
		if (start !== null && !/^\d{1,9}$/.test(start)) return null;
		const items: Array<{
			content: string;
			task: Map<string, string> | null;
			number: string | null;
		}> = [];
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
			const item = tag.attributes.has('data-type')
				? this.taskItem(tag)
				: onlyAllowed(tag.attributes, plainItemAttributes)
					? this.plainItem(tag.end)
					: null;
			if (!item) return null;
			items.push({
				content: item.content,
				task: tag.attributes.has('data-type') ? tag.attributes : null,
				number: tag.attributes.get('data-tv-number') ?? null
			});
			cursor = skipBlanks(this.source, item.end);
		}
		// The list rule asks for the bullet at its first item.
		const bullet = open.name === 'ul' && topLevel ? soleListBullet(this.state) : '-';
		const out = new Output();
		items.forEach((item, index) => {
			const last = index === items.length - 1;
			const edges = item.content.replace(/^\n+|\n+$/g, '');
			if (item.task) {
				let text = edges.trim();
				if (text.includes('\n\n')) text = tightItemBody(text);
				const box = taskBox(
					item.task.get('data-checked') === 'true',
					item.task.get('data-tv-task-marker') ?? null
				);
				out.join(taskItemMarkdown(bullet, box, text, '\n', last ? '' : '\n'));
				return;
			}
			const prefix =
				open.name === 'ol'
					? orderedItemPrefix(
							start,
							index,
							open.attributes.get('data-tv-list-delimiter') ?? null,
							item.number
						)
					: bullet + '   ';
			const body = edges.includes('\n\n') ? tightItemBody(edges) : edges;
			out.join(plainItemMarkdown(prefix, body, last ? '' : '\n'));
		});
		return { content: out.text(), end: cursor };
	}

	/** A plain item's content from its inline run and the list that may end it, and where it ends. */
	private plainItem(at: number): { content: string; end: number } | null {
		const runEnd = inlineRunEnd(this.source, at, '</li>');
		if (runEnd < 0) return null;
		const run = inlineRunMarkdown(this.source.slice(at, runEnd), this.service, this.state);
		if (run === null || run.startsWith('\n')) return null;
		if (this.source.startsWith('</li>', runEnd)) return { content: run, end: runEnd + 5 };
		const nested = this.list(runEnd, false);
		if (!nested) return null;
		const close = skipBlanks(this.source, nested.end);
		if (!this.source.startsWith('</li>', close)) return null;
		// The list is the item's last element: its rule writes it on the next line.
		const out = new Output();
		out.join(run);
		out.join('\n' + nested.content);
		return { content: out.text(), end: close + 5 };
	}

	/**
	 * A task item's content: its box's label (written as nothing), then its block of a paragraph
	 * and the list that may follow it, as turndown writes a block and its paragraphs and lists.
	 */
	private taskItem(tag: Tag): { content: string; end: number } | null {
		const attributes = tag.attributes;
		if (attributes.get('data-type') !== 'taskItem') return null;
		if (!onlyAllowed(attributes, taskItemAttributes)) return null;
		taskItemOpening.lastIndex = tag.end;
		if (!taskItemOpening.test(this.source)) return null;
		const at = taskItemOpening.lastIndex;
		const runEnd = this.source.indexOf('</p>', at);
		if (runEnd < 0) return null;
		const run = inlineRunMarkdown(this.source.slice(at, runEnd), this.service, this.state);
		if (run === null) return null;
		const block = new Output();
		block.join('\n\n' + run + '\n\n');
		let close = skipBlanks(this.source, runEnd + 4);
		if (!this.source.startsWith('</div>', close)) {
			const nested = this.list(close, false);
			if (!nested) return null;
			block.join('\n\n' + nested.content + '\n\n');
			close = skipBlanks(this.source, nested.end);
			if (!this.source.startsWith('</div>', close)) return null;
		}
		close = skipBlanks(this.source, close + 6);
		if (!this.source.startsWith('</li>', close)) return null;
		const out = new Output();
		out.join('\n\n' + block.text() + '\n\n');
		return { content: out.text(), end: close + 5 };
	}
}

/**
 * The markdown of a top-level list given as HTML source, exactly as the scanned tree's walk
 * writes it with `service` (cut before the paragraph of `endWord` that follows the list when
 * `endWord` is not empty), or null when the list is not of the shapes above. The state's block
 * record must be set, as for the walk; on null the state is as it was.
 */
export function listBlockMarkdown(
	source: string,
	service: TurndownService,
	state: ConversionState,
	endWord: string
): string | null {
	if (!/^<[uo]l[ >]/.test(source)) return null;
	const sources = state.sources.length;
	const markers = state.cellMarkers.length;
	const bullet = state.block?.bullet;
	let text: string | null = null;
	try {
		const list = new ListWriter(source, service, state).list(0, true);
		if (list && list.end === source.length) {
			const out = new Output();
			out.join('\n\n' + list.content + '\n\n');
			if (endWord !== '') out.join('\n\n' + escapeMarkdownText(endWord, state) + '\n\n');
			text = turndownEnding(service, out);
			if (text !== null && endWord !== '') text = beforeGroupEnd(text, endWord);
		}
	} catch {
		text = null;
	}
	if (text === null) {
		state.sources.length = sources;
		state.cellMarkers.length = markers;
		if (state.block && bullet !== undefined) state.block.bullet = bullet;
	}
	return text;
}
