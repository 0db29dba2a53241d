/**
 * The state of one conversion of editor HTML to markdown. It is made fresh for each conversion
 * and handed to the turndown rules, the text escaping and every pass over the result, so that a
 * conversion started inside another (an image's alternative text, a table's shape) has its own
 * state and leaves the outer one untouched, whichever way it ends.
 */
import {
	cellCheckboxWord,
	orderedListGapWord,
	rawSourcePattern,
	rawSourceWord
} from '../shared/placeholders';

/** Where the current group of top-level blocks stands, when a note is converted block by block. */
export interface BlockNeighbours {
	/** Name of the top-level block before the group ("tasklist" for a task list). */
	previous: string;
	/** Name of the top-level block after the group. */
	next: string;
	/** Every top-level block of the note is an empty paragraph. */
	allBlankParagraphs: boolean;
	/** Bullet of the previous top-level list, and of this group's last list once chosen. */
	previousBullet: string;
	bullet: string;
}

export interface ConversionState {
	/** Texts written back verbatim, by raw-source index minus `startIndex`. */
	sources: string[];
	/** One more than the highest raw-source index already in the HTML. */
	startIndex: number;
	/** Labels of reference definitions the renderer refused. */
	refused: ReadonlySet<string>;
	/** Labels the note's reference definitions define. */
	defined: ReadonlySet<string>;
	/** The ordered-list gap word, when the HTML holds a list that interrupted a paragraph. */
	gap: string | null;
	/** Markers of the table cell checkboxes, by placeholder index. */
	cellMarkers: string[];
	cellWord: string;
	block: BlockNeighbours | null;
	/**
	 * Whether a paragraph holding literal characters keeps its meaning with them written plain,
	 * by the paragraph's text: a long note repeats paragraphs, and each answer takes two lexes.
	 */
	plainLiterals: Map<string, boolean>;
}

export interface ConversionOptions {
	/** Labels of reference definitions the renderer refused (written back as source). */
	refusedLabels?: ReadonlySet<string>;
	/** Labels the note's reference definitions define: "[label]" typed as text stays text. */
	definedLabels?: ReadonlySet<string>;
}

/**
 * The state of a conversion of `html`, given whole or as pieces (splicedHtml.ts) that no
 * placeholder word runs across.
 */
export function newConversionState(
	html: string | readonly string[],
	options: ConversionOptions = {}
): ConversionState {
	const pieces = typeof html === 'string' ? [html] : html;
	let startIndex = 0;
	for (const piece of pieces)
		if (piece.includes('TVNONELEMENTTAGSOURCE'))
			for (const m of piece.matchAll(rawSourcePattern))
				startIndex = Math.max(startIndex, Number(m[1]) + 1);
	return {
		sources: [],
		startIndex,
		refused: options.refusedLabels ?? new Set(),
		defined: options.definedLabels ?? new Set(),
		gap: pieces.some((p) => p.includes('data-tv-list-gap')) ? orderedListGapWord(...pieces) : null,
		cellMarkers: [],
		cellWord: cellCheckboxWord(...pieces),
		block: null,
		plainLiterals: new Map()
	};
}

/** Stores a text to be written back verbatim and answers its placeholder. */
export function rawSource(state: ConversionState, text: string): string {
	state.sources.push(text);
	return rawSourceWord(state.startIndex + state.sources.length - 1);
}

/** The stored text of a raw-source placeholder index, if it belongs to this conversion. */
export function rawSourceAt(state: ConversionState, index: number): string | undefined {
	return state.sources[index - state.startIndex];
}

/**
 * Where the conversion state stands, to put it back when a writer gives up on a block and the
 * block takes another road: the verbatim texts and cell markers it stored, and the bullet it
 * carried on, are dropped.
 */
export function stateCheckpoint(state: ConversionState): () => void {
	const sources = state.sources.length;
	const markers = state.cellMarkers.length;
	const bullet = state.block?.bullet;
	return () => {
		state.sources.length = sources;
		state.cellMarkers.length = markers;
		if (state.block && bullet !== undefined) state.block.bullet = bullet;
	};
}
