/**
 * Editor HTML back to markdown: turndown with its GFM plugin and this system's rules
 * (turndownRules.ts), a text escaping that writes as few backslashes as keep the meaning
 * (textEscaping.ts), a preparation pass over the HTML (preparation.ts) and the ordered passes
 * over the result (savePasses.ts). Whatever the renderer showed as literal source (tags that
 * are no elements, refused links, authored escapes, math) is written back unchanged.
 */
import type TurndownService from 'turndown';
import { type HtmlBlock, topLevelBlocks } from '../shared/blocks';
import {
	type BlockNeighbours,
	type ConversionOptions,
	type ConversionState,
	newConversionState,
	stateCheckpoint
} from './conversion';
import { containerBlockMarkdown } from './containerBlocks';
import { detachedContainer } from '../shared/html';
import { inlineBlockMarkdown, inlineContent } from './inlineBlocks';
import { type LightElement, lightContainer } from './lightTree';
import { keepShapes } from '../shared/keptShapes';
import { lightTurndown } from './lightTurndown';
import { type Phases, timed } from '../shared/phases';
import {
	ROOT_WITH_SOURCES,
	beforeGroupEnd,
	groupEndWord,
	rawSourcePattern,
	rawSourceWord
} from '../shared/placeholders';
import { plainBlockMarkdown } from './plainBlocks';
import { piecesSlicer } from './splicedHtml';
import { keepLeadingBlanks, prepareHtml } from './preparation';
import {
	type LineRestore,
	runSavePasses,
	runSavePassesOnParts,
	writtenStretches
} from './savePasses';
import { createTurndown } from './turndownRules';
import { textEnd } from '../shared/markdownBlanks';

export { markEmptyListItems, prepareHtml } from './preparation';

export class HtmlToMarkdownConversionError extends Error {
	constructor() {
		super('Could not convert the editor content safely');
		this.name = 'HtmlToMarkdownConversionError';
	}
}

/** A generated placeholder could not be linked to its source on the incremental road. */
export class TokenLinkageError extends Error {
	constructor(message: string) {
		super(message);
		this.name = 'TokenLinkageError';
	}
}

/**
 * A top-level element of already prepared HTML, as the editor's incremental serializer keeps
 * it: its converted text from an earlier save (`cached`, null when it must be converted again)
 * and where to leave the text of this one (`capture`).
 */
export interface ConvertedRoot {
	tag: string;
	attributes: string;
	/** Its outer HTML, prepared. */
	html: string;
	cached: string | null;
	capture(markdown: string): void;
}

export interface HtmlToMarkdownOptions extends ConversionOptions {
	/** The HTML already parsed (it is changed in place). */
	parsed?: HTMLDivElement;
	/** The HTML's top-level elements, prepared, each converted alone unless its text is kept. */
	roots?: readonly ConvertedRoot[];
	/** The HTML's top-level blocks, where the caller knows them as `topLevelBlocks` finds them. */
	blocks?: HtmlBlock[];
	/**
	 * The HTML as the pieces it is joined from (splicedHtml.ts), read instead of the joined
	 * text where its `blocks` are given: a long note's joined HTML, read, is copied whole.
	 */
	pieces?: readonly string[];
	/** Where to add the time of each step. */
	phases?: Phases;
	/**
	 * The shielded tables (tables.ts), put back as the conversion's last step: the long text is
	 * written once for them and the last passes.
	 */
	tables?: LineRestore;
}

const blankParagraph = /^<p(?:\s[^>]*)?>(?:\s|<br\s*\/?>)*<\/p>$/i;
const inlineNames = new Set([
	'',
	'span',
	'a',
	'strong',
	'b',
	'em',
	'i',
	's',
	'del',
	'code',
	'sup',
	'sub',
	'img',
	'br',
	'u',
	'mark',
	'kbd'
]);

const listNames = /^(ul|tasklist)$/;

/** Where the top-level blocks `first` to `last` stand among the note's `names`. */
function neighbours(
	names: readonly string[],
	first: number,
	last: number,
	allBlankParagraphs: boolean,
	previousBullet: string
): BlockNeighbours {
	return {
		previous: names[first - 1] ?? '',
		next: names[last + 1] ?? '',
		allBlankParagraphs,
		previousBullet,
		bullet: ''
	};
}

/**
 * Converts each top-level block on its own, as the stretches of text that a blank line parts
 * when they are joined (the passes read them one by one before the long text is written,
 * `writtenStretches`). Parsing a whole long note at once costs far more than its blocks one by
 * one, and plain blocks (plainBlocks.ts) are not parsed at all. Null when the blocks cannot be
 * told apart by scanning; the caller converts the whole HTML then.
 */
function convertByBlocks(
	html: string,
	turndown: TurndownService,
	state: ConversionState,
	known?: HtmlBlock[],
	pieces?: readonly string[]
): string[] | null {
	const blocks = known ?? topLevelBlocks(html);
	if (!blocks) return null;
	const slice =
		known && pieces ? piecesSlicer(pieces) : (start: number, end: number) => html.slice(start, end);
	const parts = blocks.filter(
		(b) => b.name !== '#comment' && !(b.name === '' && slice(b.start, b.end).trim() === '')
	);
	const sources = parts.map((b) => slice(b.start, b.end));
	const names = parts.map((b, i) =>
		b.name === 'ul' && /^<ul[^>]*data-type="taskList"/.test(sources[i]!) ? 'tasklist' : b.name
	);
	const allBlankParagraphs = sources.every((source) => blankParagraph.test(source));
	const endWord = known && pieces ? groupEndWord(...pieces) : groupEndWord(html);
	// The stretches of text a blank line parts, and the one being written.
	const stretches: string[] = [];
	let stretch = '';
	let previousInline = true;
	let previousBullet = '';
	const append = (text: string, firstName: string, lastName: string): void => {
		if (text === '') return;
		const inline = inlineNames.has(firstName);
		if (stretch !== '' && !(inline && previousInline)) {
			stretches.push(stretch);
			stretch = '';
		}
		stretch += text;
		previousInline = inlineNames.has(lastName);
	};
	// Blocks are converted in groups: small enough to parse quickly, large enough that the cost
	// of each parse call does not dominate. A group that a plain block follows ends with a
	// paragraph of its own, so that its last block is written as before a paragraph (turndown
	// keeps the blanks of a hard break there, and drops them at the end of its text).
	const groupSize = 48;
	const convertGroup = (first: number, last: number, beforePlain: boolean): boolean => {
		state.block = neighbours(names, first, last, allBlankParagraphs, previousBullet);
		let source = slice(parts[first]!.start, parts[last]!.end);
		if (beforePlain) source += '<p>' + endWord + '</p>';
		const root = detachedContainer(source);
		root.setAttribute('data-tv-root', '');
		prepareHtml(source, state, root);
		const converted = turndownOwned(turndown, root);
		previousBullet = state.block.bullet || (listNames.test(names[last]!) ? '-' : '');
		const text = beforePlain ? beforeGroupEnd(converted, endWord) : converted;
		if (text === null) return false;
		append(text, parts[first]!.name, parts[last]!.name);
		return true;
	};
	// A block whose tags a scan reads (lightTree.ts) is converted alone on the scanned tree, as
	// the group's last block: as before a paragraph when a block follows it.
	const convertScanned = (i: number): { text: string; bullet: string } | null => {
		const followed = followedByBlock(names, i);
		let source = sources[i]!;
		const direct = inlineBlockMarkdown(source, turndown, state, followed ? endWord : '');
		if (direct !== null) return { text: direct, bullet: '' };
		const block = neighbours(names, i, i, allBlankParagraphs, previousBullet);
		state.block = block;
		const bullet = (): string => block.bullet || (listNames.test(names[i]!) ? '-' : '');
		const container = containerBlockMarkdown(source, turndown, state, followed ? endWord : '');
		if (container !== null) return { text: container, bullet: bullet() };
		if (followed) source += '<p>' + endWord + '</p>';
		const root = lightContainer(source, true);
		if (!root) return null;
		const text = convertLight(root, turndown, state, followed ? endWord : '');
		if (text === null) return null;
		return { text, bullet: bullet() };
	};
	let groupStart = -1;
	for (let i = 0; i < parts.length; i++) {
		const betweenBlocks =
			!inlineNames.has(names[i - 1] ?? 'p') && !inlineNames.has(names[i + 1] ?? 'p');
		let plain = betweenBlocks ? plainBlockMarkdown(sources[i]!, state) : null;
		let bullet = '';
		let scannedAfter: string | null = null;
		if (plain === null && betweenBlocks) {
			const scanned = convertScanned(i);
			if (scanned) {
				({ text: plain, bullet } = scanned);
				scannedAfter = previousBullet;
			}
		}
		if (plain === null) {
			if (groupStart < 0) groupStart = i;
			if (i - groupStart + 1 === groupSize) {
				// A full group that more blocks follow is written as before a paragraph too: at the
				// end of turndown's text its last block would lose its trailing blanks.
				if (!convertGroup(groupStart, i, followedByBlock(names, i))) return null;
				groupStart = -1;
			}
			continue;
		}
		if (groupStart >= 0 && !convertGroup(groupStart, i - 1, true)) return null;
		groupStart = -1;
		// The block was converted before the group ahead of it was written, so with the bullet
		// of the list before that group: after a list the group ends with, a list written with
		// the same bullet would join it.
		if (scannedAfter !== null && scannedAfter !== previousBullet) {
			const scanned = convertScanned(i);
			if (scanned === null) return null;
			({ text: plain, bullet } = scanned);
		}
		append(plain, names[i]!, names[i]!);
		previousBullet = bullet;
	}
	if (groupStart >= 0) convertGroup(groupStart, parts.length - 1, false);
	state.block = null;
	if (stretch !== '') stretches.push(stretch);
	return stretches;
}

/**
 * Turndown on a container this conversion built and throws away. Turndown copies any element
 * it is given before collapsing its white space; on a long note the copy costs as much as the
 * parse, so the container is handed over as its own copy.
 */
function turndownOwned(turndown: TurndownService, root: HTMLElement): string {
	Object.defineProperty(root, 'cloneNode', { value: () => root, configurable: true });
	try {
		return textEnd(turndown.turndown(root));
	} finally {
		delete (root as { cloneNode?: unknown }).cloneNode;
	}
}

/**
 * Turndown on a scanned tree (the blanks opening its paragraphs written as references first, as
 * the preparation writes them), cut before the closing paragraph of `endWord` when there is one.
 * Null, with the state as it was, when the conversion cannot finish on the tree: the caller
 * parses the HTML and converts it there, where a refusal is raised as it always is.
 */
function convertLight(
	root: LightElement,
	turndown: TurndownService,
	state: ConversionState,
	endWord: string
): string | null {
	const restore = stateCheckpoint(state);
	let text: string | null;
	try {
		root.setAttribute('data-tv-root', '');
		keepLeadingBlanks(root as unknown as Element, state);
		text = lightTurndown(turndown, root, (el) => inlineContent(el, state, turndown));
		if (endWord !== '') text = beforeGroupEnd(text, endWord);
	} catch {
		text = null;
	}
	if (text === null) restore();
	return text;
}

/**
 * A root's converted text made independent of this conversion: texts it keeps verbatim travel
 * with it, numbered from 0. Null when the text cannot travel (it refers to state of the whole
 * conversion: cell checkboxes, a verbatim text it did not store itself).
 */
function portableText(text: string, state: ConversionState, from: number): string | null {
	const sources = state.sources.slice(from);
	const first = state.startIndex + from;
	let foreign = false;
	const local = text.replace(rawSourcePattern, (all, digits: string) => {
		const index = Number(digits) - first;
		if (index < 0 || index >= sources.length) foreign = true;
		return rawSourceWord(index);
	});
	if (foreign) return null;
	return sources.length === 0 ? text : ROOT_WITH_SOURCES + JSON.stringify([local, sources]);
}

/** A kept root text in this conversion: its verbatim texts stored under this conversion's numbers. */
function adoptedText(cached: string, state: ConversionState): string {
	if (!cached.startsWith(ROOT_WITH_SOURCES)) return cached;
	let parsed: unknown;
	try {
		parsed = JSON.parse(cached.slice(ROOT_WITH_SOURCES.length));
	} catch {
		parsed = null;
	}
	if (
		!Array.isArray(parsed) ||
		typeof parsed[0] !== 'string' ||
		!Array.isArray(parsed[1]) ||
		!parsed[1].every((s) => typeof s === 'string')
	)
		throw new TokenLinkageError('a kept block text cannot be read back');
	const [text, sources] = parsed as [string, string[]];
	const base = state.startIndex + state.sources.length;
	state.sources.push(...sources);
	return text.replace(rawSourcePattern, (_m, digits: string) => {
		if (Number(digits) >= sources.length)
			throw new TokenLinkageError('a kept block text names a verbatim text it does not hold');
		return rawSourceWord(base + Number(digits));
	});
}

/** Whether a block follows the i-th one, so that the i-th is written as within the note, not at its end. */
function followedByBlock(names: readonly string[], i: number): boolean {
	return i < names.length - 1 && !inlineNames.has(names[i + 1]!);
}

/**
 * One prepared root's markdown, on its scanned tree when it has one. A root that a block follows
 * is converted before a paragraph, as the whole note would convert it: turndown drops the
 * trailing blanks at the end of its text (the space after an empty task's box, a hard break's
 * spaces), which within a note stay.
 */
function convertRoot(
	html: string,
	turndown: TurndownService,
	state: ConversionState,
	followed: boolean
): string {
	const endWord = followed ? groupEndWord(html) : '';
	const direct = inlineBlockMarkdown(html, turndown, state, endWord);
	if (direct !== null) return direct;
	const written = containerBlockMarkdown(html, turndown, state, endWord);
	if (written !== null) return written;
	const source = followed ? html + '<p>' + endWord + '</p>' : html;
	const light = lightContainer(source, true);
	const lightText = light ? convertLight(light, turndown, state, endWord) : null;
	if (lightText !== null) return lightText;
	const container = detachedContainer(source);
	container.setAttribute('data-tv-root', '');
	keepLeadingBlanks(container, state);
	const text = turndownOwned(turndown, container);
	if (!followed) return text;
	const cut = beforeGroupEnd(text, endWord);
	if (cut !== null) return cut;
	throw new Error('a converted block did not end where it was cut');
}

/**
 * Converts prepared top-level elements one by one, reusing the text each kept from an earlier
 * save, and joins them as `convertByBlocks` joins its groups. A list directly after another
 * list is always converted again: its bullet depends on the bullets before it.
 */
function convertRoots(
	roots: readonly ConvertedRoot[],
	turndown: TurndownService,
	state: ConversionState
): string {
	const names = roots.map((r) =>
		r.tag === 'ul' && /(?:^|\s)data-type="taskList"/.test(r.attributes) ? 'tasklist' : r.tag
	);
	const allBlankParagraphs = roots.every((r) => blankParagraph.test(r.html));
	let out = '';
	let previousInline = true;
	let previousBullet = '';
	roots.forEach((root, i) => {
		const name = names[i]!;
		const isList = listNames.test(name);
		const reusable =
			root.cached !== null &&
			!allBlankParagraphs &&
			!(isList && listNames.test(names[i - 1] ?? '')) &&
			!root.cached.includes('TVORDEREDLISTGAP');
		let text: string;
		if (reusable) {
			text = adoptedText(root.cached!, state);
			previousBullet = isList ? (/^[-*+]/.exec(text)?.[0] ?? '-') : '';
		} else {
			state.block = neighbours(names, i, i, allBlankParagraphs, previousBullet);
			const from = state.sources.length;
			const markers = state.cellMarkers.length;
			text = convertRoot(root.html, turndown, state, followedByBlock(names, i));
			previousBullet = isList ? state.block.bullet || '-' : '';
			const portable =
				state.cellMarkers.length === markers ? portableText(text, state, from) : null;
			if (portable !== null) root.capture(portable);
		}
		if (text === '') return;
		const inline = inlineNames.has(name);
		if (out !== '') out += inline && previousInline ? '' : '\n\n';
		out += text;
		previousInline = inline;
	});
	state.block = null;
	return out;
}

/** Converts editor HTML (or a fragment) to markdown without a trailing line break. */
export function htmlToMarkdown(html: string, options: HtmlToMarkdownOptions = {}): string {
	const pieces = options.blocks && !options.parsed && !options.roots ? options.pieces : undefined;
	if (pieces ? pieces.every((p) => p.trim() === '') : html.trim() === '') return '';
	const state = newConversionState(pieces ?? html, options);
	const turndown = createTurndown(state);
	const phases = options.phases;
	const converted = timed(phases, 'html:turndown', (): string | string[] => {
		if (options.roots) return convertRoots(options.roots, turndown, state);
		const stretches = options.parsed
			? null
			: convertByBlocks(html, turndown, state, options.blocks, pieces);
		if (stretches !== null) return stretches;
		const root = prepareHtml(html, state, options.parsed);
		root.setAttribute('data-tv-root', '');
		return options.parsed ? textEnd(turndown.turndown(root)) : turndownOwned(turndown, root);
	});
	if (typeof converted === 'string') return runSavePasses(converted, state, phases, options.tables);
	const { parts, passesDone } = timed(phases, 'html:stretches', () =>
		writtenStretches(converted, state)
	);
	return runSavePassesOnParts(parts, state, phases, options.tables, passesDone);
}

// Each save makes a turndown service, its options and rules, and drops them: one service, with
// what the light walk reads of it, is kept for the shapes (see `keptShapes.ts`).
const keptService = createTurndown(newConversionState(''));
lightTurndown(keptService, lightContainer('<p>a</p>')!);
keepShapes(keptService);
