/**
 * Blocks the user did not change are written as the author wrote them. The serializer writes
 * every block in its canonical form; where a top-level block of its output means exactly what
 * a block of the note's text as loaded meant (the editor would show the same), the author's
 * bytes of that block, and of the blank lines before it, take its place: marker spacing, list
 * indentation, entities, hard-wrapped lines, trailing blanks, table padding all stay.
 *
 * The output's blocks are aligned with the loaded text's blocks (identical texts first, then by
 * position or by meaning in the stretches between them), and each replacement is accepted only
 * when the output, with the replacement between its final neighbours, renders exactly as before.
 * An edited block renders differently from its source and keeps the canonical form, laid out as
 * its source was (line breaks, tab indentation) where that renders alike.
 */
import { restyledBlock } from './authoredStyle';
import { type ClassedBlocks, loadedBlocks, type LoadedBlocks, OutputBlocks } from './blockClasses';
import type { Token, Tokens } from 'marked';
import { runsOnPastCut } from '../lex/blockCuts';
import { keepShapes } from '../shared/keptShapes';
import { isBlankText } from '../shared/markdownBlanks';
import { longText } from '../lex/pieces';
import {
	comparableForm,
	InlineRepeats,
	instanceBlockTokens,
	type KeptInline,
	type LexEnd,
	lexStructure,
	linkDefinitions,
	renderedWithEnd,
	type LinkMap
} from '../render/renderer';
import { joinedRendering, sameJoinsByMiddles } from './windowParts';

/**
 * What one note's saves share: the blocks of its loaded text and the renderings and verdicts
 * already made. A save after a keystroke meets the same blocks and neighbours again, all but
 * the edited one, and decides them without rendering anything.
 */
interface Memo {
	authored: string;
	/** Null until a save names them. */
	definitions: string | null;
	/** The loaded text's blocks, which the first output is lexed along; null if it cannot be. */
	loaded: LoadedBlocks | null;
	outputs: OutputBlocks | null;
	links: LinkMap | null;
	rendered: Map<string, Rendering>;
	windows: Map<string, boolean>;
	/**
	 * The inline texts of the load's lex, until the first save: its renderings meet most of
	 * them again. They hold pieces of the note, and the saves after it render few texts.
	 */
	inline: KeptInline | null;
	/** Characters held by the keys of the two maps. */
	held: number;
}

/**
 * A text's rendering (null where it cannot be rendered), its comparable form once needed, and
 * what its lex leaves to a text after it.
 */
export interface Rendering {
	html: string | null;
	form?: string | null;
	end?: LexEnd | null;
}

// The comparable form of a rendering this long could exhaust the pattern engine and come out
// null (not alike): such renderings are compared by their forms.
const formlessBound = 1024 * 1024;

/**
 * Whether two renderings look alike in the editor, as their comparable forms tell. Equal
 * renderings have equal forms: most blocks written another way render the same, and only the
 * rest pay for the forms.
 */
export function renderingsAlike(x: Rendering, y: Rendering): boolean {
	if (x.html === null || y.html === null) return false;
	if (x.html === y.html && x.html.length <= formlessBound) return true;
	if (x.form === undefined) x.form = comparableForm(x.html);
	if (y.form === undefined) y.form = comparableForm(y.html);
	return x.form !== null && x.form === y.form;
}

// Past this many characters of keys the renderings are dropped and made again as needed.
const memoBound = 32 * 1024 * 1024;

// The last note's memo, kept between its saves on purpose: each save is a call of its own, and
// what the memo holds is what the next one would make again. Another note's text replaces it.
let memo: Memo | null = null;

function freshMemo(
	authored: string,
	definitions: string | null,
	inline: KeptInline | null = null
): Memo {
	// The blocks are the loaded text's alone: other definitions leave them as they are.
	const same = memo?.authored === authored;
	const loaded = same ? memo!.loaded : loadedBlocks(authored);
	return {
		authored,
		definitions,
		loaded,
		outputs: same ? memo!.outputs : loaded && new OutputBlocks(loaded),
		links: null,
		rendered: new Map(),
		windows: new Map(),
		inline: inline ?? (same ? memo!.inline : null),
		held: 0
	};
}

function memoFor(authored: string, definitions: string): Memo {
	if (memo?.authored !== authored || memo.definitions !== definitions)
		memo = freshMemo(authored, definitions);
	else if (memo.held > memoBound) {
		memo.rendered.clear();
		memo.windows.clear();
		memo.held = 0;
	}
	return memo;
}

/**
 * Lexes the blocks of a loaded text for the saves to come, while the load's own lexes of
 * nearly the same text are at hand to share their pieces: a long note's first save would lex
 * it whole again. `inline`: the inline texts the load lexed, for the first save's renderings.
 */
export function rememberAuthoredBlocks(authored: string, inline: KeptInline | null = null): void {
	if (authored.length < longText || memo?.authored === authored) {
		// Another note's texts are not kept past its load.
		if (memo && memo.authored !== authored) memo.inline = null;
		return;
	}
	memo = freshMemo(authored, null, inline);
}

/**
 * Pairs of indices (output, authored) of blocks with identical text, in order: the texts that
 * occur once on each side anchor the alignment (their longest increasing run), and the
 * stretches between anchors are matched greedily.
 */
function identicalPairs(out: ClassedBlocks, src: LoadedBlocks): Int32Array {
	const outClasses = out.classes;
	const srcClasses = src.classes;
	const pair = new Int32Array(outClasses.length).fill(-1);
	const outCounts = new Int32Array(src.counts.length);
	for (let i = 0; i < outClasses.length; i++) {
		const c = outClasses[i]!;
		if (c >= 0) outCounts[c]!++;
	}
	// Longest increasing run of the unique anchors' authored indices (patience sorting). The
	// candidates are two columns of numbers: a pair object for each of a long note's blocks was
	// garbage that lived through the collections of the save.
	const candidateOut = new Int32Array(outClasses.length);
	const candidateSrc = new Int32Array(outClasses.length);
	let candidates = 0;
	for (let i = 0; i < outClasses.length; i++) {
		const c = outClasses[i]!;
		if (c >= 0 && src.counts[c] === 1 && outCounts[c] === 1) {
			candidateOut[candidates] = i;
			candidateSrc[candidates++] = src.firsts[c]!;
		}
	}
	const tails = new Int32Array(candidates);
	let run = 0;
	const previous = new Int32Array(candidates).fill(-1);
	for (let k = 0; k < candidates; k++) {
		const j = candidateSrc[k]!;
		let lo = 0;
		let hi = run;
		while (lo < hi) {
			const mid = (lo + hi) >> 1;
			if (candidateSrc[tails[mid]!]! < j) lo = mid + 1;
			else hi = mid;
		}
		if (lo > 0) previous[k] = tails[lo - 1]!;
		tails[lo] = k;
		if (lo === run) run++;
	}
	// Read back from the run's end into its places: the anchors, then the end of both texts.
	const anchorOut = new Int32Array(run + 1);
	const anchorSrc = new Int32Array(run + 1);
	anchorOut[run] = outClasses.length;
	anchorSrc[run] = srcClasses.length;
	for (let k = run > 0 ? tails[run - 1]! : -1, at = run - 1; k >= 0; k = previous[k]!, at--) {
		anchorOut[at] = candidateOut[k]!;
		anchorSrc[at] = candidateSrc[k]!;
	}
	let i0 = 0;
	let j0 = 0;
	for (let a = 0; a <= run; a++) {
		const ia = anchorOut[a]!;
		const ja = anchorSrc[a]!;
		// Greedy matching of the other identical texts inside the stretch.
		let j = j0;
		for (let i = i0; i < ia && j < ja; i++) {
			const c = outClasses[i]!;
			if (c < 0) continue;
			for (let k = j; k < ja; k++)
				if (srcClasses[k] === c) {
					pair[i] = k;
					j = k + 1;
					break;
				}
		}
		if (ia < outClasses.length) pair[ia] = ja;
		i0 = ia + 1;
		j0 = ja + 1;
	}
	return pair;
}

/** Pairs the blocks left between identical ones: by position where both stretches are as long. */
function pairStretches(
	out: readonly string[],
	src: readonly string[],
	pair: Int32Array,
	sameMeaning: (a: string, b: string) => boolean
): void {
	let i = 0;
	let jNext = 0;
	while (i < out.length) {
		if (pair[i]! >= 0) {
			jNext = pair[i]! + 1;
			i++;
			continue;
		}
		let iEnd = i;
		while (iEnd < out.length && pair[iEnd]! < 0) iEnd++;
		const jEnd = iEnd < out.length ? pair[iEnd]! : src.length;
		if (iEnd - i === jEnd - jNext) {
			for (let k = 0; k < iEnd - i; k++) pair[i + k] = jNext + k;
		} else {
			let j = jNext;
			for (let k = i; k < iEnd && j < jEnd; k++)
				for (let m = j; m < jEnd; m++)
					if (sameMeaning(out[k]!, src[m]!)) {
						pair[k] = m;
						j = m + 1;
						break;
					}
		}
		i = iEnd;
		jNext = jEnd;
	}
}

// Separators between blocks; trailing blanks of the block before are part of them.
const blankLines = /^[ \t]*\n(?:[ \t]*\n)+$/;
const oneBlankLineAtMost = /^[ \t]*\n(?:[ \t]*\n)?$/;

/**
 * The renderings of one save's windows, from the note's memo where an earlier save made them.
 * A class rather than closures made per save: optimised code that called a closure holds it,
 * and is thrown away once a collection takes it.
 */
class WindowRenderings {
	// The windows overlap: a block's inline texts are lexed once in this save.
	private repeats: InlineRepeats | null = null;
	private longest = -1;
	constructor(
		private readonly shared: Memo,
		private readonly definitions: string,
		private readonly inline: KeptInline | null
	) {}

	of(text: string): Rendering {
		const shared = this.shared;
		let rendering = shared.rendered.get(text);
		if (rendering === undefined) {
			// Frozen, the definitions are sifted once for all the renderings of the note's saves.
			shared.links ??= Object.freeze(linkDefinitions(this.definitions));
			this.repeats ??= new InlineRepeats(shared.links, this.inline);
			rendering = renderedWithEnd(text, shared.links, this.repeats);
			shared.rendered.set(text, rendering);
			shared.held += text.length;
		}
		return rendering;
	}

	/** The most characters of destination and title a link definition of the note holds. */
	longestDefinition(): number {
		if (this.longest < 0) {
			this.shared.links ??= Object.freeze(linkDefinitions(this.definitions));
			this.longest = 0;
			for (const label in this.shared.links) {
				const { href, title } = this.shared.links[label]!;
				this.longest = Math.max(this.longest, (href?.length ?? 0) + (title?.length ?? 0));
			}
		}
		return this.longest;
	}

	alike(a: string, b: string): boolean {
		const x = this.of(a);
		return x.html !== null && renderingsAlike(x, this.of(b));
	}
}

// One kept for its shape (see `keptShapes.ts`): each save makes one and drops it.
keepShapes(new WindowRenderings(null!, '', null));

/**
 * The serializer's output with each unchanged block (and the blank lines before it) as the
 * loaded text had it. `authored` is the loaded body with durable blocks as tokens, as the
 * output still has them; `links` are the note's link definitions.
 */
export function restoreAuthoredBlocks(
	output: string,
	authored: string,
	definitions: string
): string {
	if (isBlankText(authored) || isBlankText(output) || output === authored) return output;
	const shared = memoFor(authored, definitions);
	const loaded = shared.loaded;
	if (!loaded) return output;
	const classed = outputBlocksOf(output, loaded, shared.outputs!);
	if (!classed || classed.texts.length === 0) return output;
	const src = loaded.texts;
	const srcStarts = loaded.starts;
	const srcEnds = loaded.ends;
	const out = classed.texts;
	const outStarts = classed.starts;
	const outEnds = classed.ends;
	const renderings = new WindowRenderings(shared, definitions, shared.inline);
	shared.inline = null;
	const sameWindowOnce = (...parts: WindowParts): boolean => {
		const key = parts.slice(0, 5).join('\u0000') + '\u0000' + parts[5] + parts[6];
		let same = shared.windows.get(key);
		if (same === undefined) {
			same = sameWindow(parts, renderings);
			shared.windows.set(key, same);
			shared.held += key.length;
		}
		return same;
	};
	const pair = identicalPairs(classed, loaded);
	pairStretches(out, src, pair, (a, b) => a === b || renderings.alike(a, b));
	// The output's text is taken whole between the blocks that change, as joining a piece for
	// every block of a long note costs more than deciding them.
	const pieces: string[] = [];
	let copied = 0;
	let previous = '';
	let changed = false;
	const outClasses = classed.classes;
	const srcClasses = loaded.classes;
	/**
	 * The written separator before block `i` (as `text`) with the trailing blanks of the block
	 * before it, where that block is as the author wrote it and they render alike; else null.
	 */
	const separatorKeepingBlanks = (i: number, text: string): string | null => {
		const p = i > 0 ? pair[i - 1]! : -1;
		if (p < 0 || previous !== src[p]!) return null;
		const blanks = blanksAt(authored, srcEnds[p]!);
		const outSeparator = output.slice(outEnds[i - 1]!, outStarts[i]!);
		if (blanks === '' || !outSeparator.startsWith('\n')) return null;
		const next = out[i + 1];
		const afterSeparator = next !== undefined ? output.slice(outEnds[i]!, outStarts[i + 1]!) : '';
		const candidate = blanks + outSeparator;
		const keeps = sameWindowOnce(
			previous,
			outSeparator,
			text,
			candidate,
			text,
			afterSeparator,
			next ?? ''
		);
		return keeps ? candidate : null;
	};
	for (let i = 0; i < out.length; i++) {
		const block = out[i]!;
		const blockStart = outStarts[i]!;
		const blockEnd = outEnds[i]!;
		const j = pair[i]!;
		const sameText = j >= 0 && outClasses[i] === srcClasses[j];
		// The authored separator is the block's only where the blocks before are paired too.
		const joined = i > 0 && j > 0 && pair[i - 1] === j - 1;
		// Most blocks are written as they were, after the same separator: nothing is cut out of
		// either text for them.
		if (
			j < 0 ||
			(sameText && (!joined || sameSeparators(classed, i, output, loaded, j, authored)))
		) {
			// Beside a block put in or after one taken out, the separator is the written one.
			const kept = joined && sameText ? null : separatorKeepingBlanks(i, block);
			if (kept !== null) {
				pieces.push(output.slice(copied, outEnds[i - 1]!), kept);
				copied = blockStart;
				changed = true;
			}
			previous = block;
			continue;
		}
		const source = src[j]!;
		const outSeparator = i === 0 ? '' : output.slice(outEnds[i - 1]!, blockStart);
		const srcSeparator = joined ? authored.slice(srcEnds[j - 1]!, srcStarts[j]!) : null;
		let separator = outSeparator;
		let text = block;
		// Runs of blank lines between blocks come back as one, as the canonical form writes them.
		const candidateSeparator =
			srcSeparator !== null && oneBlankLineAtMost.test(srcSeparator) ? srcSeparator : outSeparator;
		if (!sameText || candidateSeparator !== outSeparator) {
			const next = out[i + 1];
			const afterSeparator = next !== undefined ? output.slice(blockEnd, outStarts[i + 1]!) : '';
			const nextText = next ?? '';
			const safeSeparator =
				candidateSeparator === outSeparator ||
				(blankLines.test(candidateSeparator) && blankLines.test(outSeparator));
			const keeps =
				sameText && safeSeparator
					? true
					: sameWindowOnce(
							previous,
							outSeparator,
							block,
							candidateSeparator,
							source,
							afterSeparator,
							nextText
						);
			if (keeps) {
				separator = candidateSeparator;
				text = source;
				changed = true;
			} else {
				// An edited block keeps what it can of how its source was written.
				const restyled = restyledBlock(block, source);
				if (
					restyled !== null &&
					sameWindowOnce(
						previous,
						outSeparator,
						block,
						outSeparator,
						restyled,
						afterSeparator,
						nextText
					)
				) {
					text = restyled;
					changed = true;
				}
				// The blanks of the separator (the trailing ones of the block before, those of
				// its blank lines) are not the edited block's: they stay as the author wrote
				// them wherever the blank lines are as many and it renders alike.
				if (
					candidateSeparator !== outSeparator &&
					sameLineCount(candidateSeparator, outSeparator) &&
					sameWindowOnce(
						previous,
						outSeparator,
						text,
						candidateSeparator,
						text,
						afterSeparator,
						nextText
					)
				) {
					separator = candidateSeparator;
					changed = true;
				}
				if (separator === outSeparator) {
					const kept = separatorKeepingBlanks(i, text);
					if (kept !== null) {
						separator = kept;
						changed = true;
					}
				}
			}
		}
		if (separator !== outSeparator || text !== block) {
			pieces.push(output.slice(copied, i === 0 ? blockStart : outEnds[i - 1]!));
			if (i > 0) pieces.push(separator);
			pieces.push(text);
			copied = blockEnd;
		}
		previous = text;
	}
	const last = out.length - 1;
	const tail =
		pair[last] === src.length - 1 ? codeTail(output, outEnds[last]!, authored, loaded) : null;
	if (tail !== null && previous === src[src.length - 1]!) {
		pieces.push(output.slice(copied, outEnds[last]!), tail);
		return pieces.join('');
	}
	if (!changed) return output;
	pieces.push(output.slice(copied));
	return pieces.join('');
}

/**
 * The blank lines that end the loaded text after its last block where they are that block's
 * code: a fence left open at the end of a list item or quote holds them, but the lexer ends the
 * list or quote before them, and the end of the note would lose them. Null where the output
 * ends otherwise than in blanks after its last block, or they are no code.
 */
function codeTail(
	output: string,
	lastOutEnd: number,
	authored: string,
	src: ClassedBlocks
): string | null {
	const last = src.texts.length - 1;
	const tail = authored.slice(src.ends[last]!);
	if (tail === '' || tail === '\n' || !blankTail.test(tail)) return null;
	if (!blankTail.test(output.slice(lastOutEnd) || '\n')) return null;
	return endsInOpenFence(src.texts[last]!) ? tail : null;
}

const blankTail = /^[ \t]*\n[ \t\n]*$/;

/** Whether a block's last line stands in a fence left open, in a list item or quote. */
function endsInOpenFence(text: string): boolean {
	// Most notes' last block holds no fence, and is not lexed again to learn it.
	if (!text.includes('```') && !text.includes('~~~')) return false;
	let token: Token | undefined = instanceBlockTokens(text).at(-1);
	while (token?.type === 'list' || token?.type === 'blockquote') {
		const inner: Token[] | undefined =
			token.type === 'list'
				? (token as Tokens.List).items.at(-1)?.tokens
				: (token as Tokens.Blockquote).tokens;
		token = inner?.findLast((t) => t.type !== 'space');
	}
	return token?.type === 'code' && runsOnPastCut(token);
}

/** The spaces and tabs of `text` from `at` on. */
function blanksAt(text: string, at: number): string {
	let end = at;
	for (let c = text.charCodeAt(end); c === 32 || c === 9; c = text.charCodeAt(++end));
	return text.slice(at, end);
}

/** Whether two separators hold as many line breaks. */
function sameLineCount(a: string, b: string): boolean {
	let count = 0;
	for (let at = a.indexOf('\n'); at >= 0; at = a.indexOf('\n', at + 1)) count++;
	for (let at = b.indexOf('\n'); at >= 0; at = b.indexOf('\n', at + 1)) count--;
	return count === 0;
}

/**
 * Whether output block `i` and authored block `j` follow the blocks before them after the same
 * separator, compared where they stand.
 */
function sameSeparators(
	out: ClassedBlocks,
	i: number,
	output: string,
	src: ClassedBlocks,
	j: number,
	authored: string
): boolean {
	const outFrom = out.ends[i - 1]!;
	const srcFrom = src.ends[j - 1]!;
	const length = out.starts[i]! - outFrom;
	if (src.starts[j]! - srcFrom !== length) return false;
	for (let k = 0; k < length; k++)
		if (output.charCodeAt(outFrom + k) !== authored.charCodeAt(srcFrom + k)) return false;
	return true;
}

/** An output's blocks: one with "\r" line breaks is lexed with them normalised, and alone. */
function outputBlocksOf(
	output: string,
	loaded: LoadedBlocks,
	outputs: OutputBlocks
): ClassedBlocks | null {
	if (!output.includes('\r')) return outputs.of(output);
	const spans = lexStructure(output)?.spans;
	return spans ? loaded.classed(spans) : null;
}

/**
 * A block and its replacement between the same neighbours: the block before, the separator
 * before the block, the block, the separator before the replacement, the replacement, the
 * separator after them and the block after (empty strings where there is no block).
 */
type WindowParts = [string, string, string, string, string, string, string];

/**
 * Whether a block and its replacement, each between the same neighbours, render alike. Where
 * each window renders as its parts joined (see `windowParts.ts`), equal joins answer for the
 * windows, and the neighbours' renderings are the ones made for their own windows. Most
 * replacements follow the same separator and render as the block does: between neighbours
 * that leave each to be read alone, equal joins answer without the neighbours being rendered.
 */
function sameWindow(
	[before, separator, text, candidateSeparator, candidate, afterSeparator, next]: WindowParts,
	renderings: WindowRenderings
): boolean {
	if (separator === candidateSeparator) {
		const bound = sameJoinsByMiddles(
			before === '' ? null : before + separator,
			next === '' ? text : text + afterSeparator,
			next === '' ? candidate : candidate + afterSeparator,
			next === '' ? null : next,
			renderings,
			renderings.longestDefinition()
		);
		// Equal joins are alike unless so long that their forms are compared instead.
		if (bound !== null && bound <= formlessBound) return true;
	}
	const partsWith = (separatorBefore: string, block: string): string[] => {
		const parts = before === '' ? [] : [before + separatorBefore];
		if (next === '') parts.push(block);
		else parts.push(block + afterSeparator, next);
		return parts;
	};
	const joined = joinedRendering(partsWith(separator, text), renderings);
	const candidateJoined =
		joined === null ? null : joinedRendering(partsWith(candidateSeparator, candidate), renderings);
	if (joined !== null && candidateJoined !== null)
		return renderingsAlike({ html: joined }, { html: candidateJoined });
	const after = afterSeparator + next;
	return renderings.alike(
		before + (before === '' ? '' : separator) + text + after,
		before + (before === '' ? '' : candidateSeparator) + candidate + after
	);
}
