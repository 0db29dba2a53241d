/** What the editor keeps beside its document so that saving writes the file back faithfully. */
import { noBlockSeparation, type BlockSeparation } from '../passes/blockSeparation';
import type { SoftWrappedBlockquote, SoftWrappedListItem } from '../passes/softWraps';
import type { CheckboxTable } from '../passes/tables';

export interface EditorContext {
	frontmatter: string;
	durableBlocks: Map<number, string>;
	lossyHtmlBlockIds?: Set<number>;
	checkboxTables?: CheckboxTable[];
	/**
	 * Tables without checkboxes, kept the same way: an unchanged table is written back from its
	 * source, so that the author's column widths and spacing stay.
	 */
	preservedTables?: CheckboxTable[];
	softWrappedParagraphs: Map<string, string[]>;
	softWrappedListItems: Map<string, SoftWrappedListItem[]>;
	softWrappedBlockquotes: Map<string, SoftWrappedBlockquote[]>;
	authoredBlockSeparation: BlockSeparation;
	/**
	 * The body as loaded, with every durable block as its token: blocks the user leaves unchanged
	 * are written back as they stand here.
	 */
	tokenText: string;
	eol: '\n' | '\r\n';
	endsWithNewline: boolean;
}

export function emptyEditorContext(): EditorContext {
	return {
		frontmatter: '',
		durableBlocks: new Map(),
		softWrappedParagraphs: new Map(),
		softWrappedListItems: new Map(),
		softWrappedBlockquotes: new Map(),
		authoredBlockSeparation: noBlockSeparation,
		tokenText: '',
		eol: '\n',
		endsWithNewline: true
	};
}

function cloneListMap<T>(map: Map<string, T[]>, cloneItem: (item: T) => T): Map<string, T[]> {
	const out = new Map<string, T[]>();
	for (const [k, v] of map) out.set(k, v.map(cloneItem));
	return out;
}

/** A copy that later edits of the live context (maps, sets, lists) do not reach. */
export function cloneEditorContext(context: EditorContext): EditorContext {
	const clone: EditorContext = {
		frontmatter: context.frontmatter,
		durableBlocks: new Map(context.durableBlocks),
		softWrappedParagraphs: cloneListMap(context.softWrappedParagraphs, (s) => s),
		softWrappedListItems: cloneListMap(context.softWrappedListItems, (r) => ({
			...r,
			continuationLines: [...r.continuationLines]
		})),
		softWrappedBlockquotes: cloneListMap(context.softWrappedBlockquotes, (r) => ({
			...r,
			continuationLines: [...r.continuationLines]
		})),
		// Never changed once made: the copy shares it.
		authoredBlockSeparation: context.authoredBlockSeparation,
		tokenText: context.tokenText,
		eol: context.eol,
		endsWithNewline: context.endsWithNewline
	};
	if (context.lossyHtmlBlockIds) clone.lossyHtmlBlockIds = new Set(context.lossyHtmlBlockIds);
	const copyTables = (tables: CheckboxTable[]): CheckboxTable[] =>
		tables.map((t) => ({ ...t, offsets: t.offsets.map((o) => ({ ...o })) }));
	if (context.checkboxTables) clone.checkboxTables = copyTables(context.checkboxTables);
	if (context.preservedTables) clone.preservedTables = copyTables(context.preservedTables);
	return clone;
}
