/**
 * The top-level blocks of a loaded text and of the saves' outputs, each with the class of its
 * text: blocks with equal texts share a class, so that pairing an output's blocks with the
 * loaded ones compares numbers. A long note's texts are hashed once, when it is first saved;
 * the output's blocks that its lex takes over from the loaded text's lex are that text's
 * blocks, with their classes, and only the blocks lexed again are read.
 */
import type { Token } from 'marked';
import { blocksAlong } from '../lex/blocksAlong';
import { type BlockSpan, type LexedText, lexAlong, locateSpans, sharedEnds } from '../lex/relex';
import { instanceBlockTokens, lexStructure } from '../render/renderer';
import { isBlankText } from '../shared/markdownBlanks';

/**
 * Blocks, each a text without its trailing line breaks and where it stands, and the class of
 * each text (-1: a text no loaded block has). The blocks are columns, not an object each: the
 * loaded text's live from a note's load to its save, and a long note has thousands.
 */
export interface ClassedBlocks {
	texts: string[];
	starts: Int32Array;
	/** Where each block's text ends. */
	ends: Int32Array;
	classes: Int32Array;
}

const fenceOpening = /^ {0,3}(?:`{3}|~{3})/;

/**
 * Whether a block's source ends in lines of its own: a fence left open at the end of the text
 * holds its empty lines as code (a closed fence's source ends at its closing line, with at most
 * the one line break after it).
 */
function endsInOwnLines(type: string, raw: string): boolean {
	return type === 'code' && raw.endsWith('\n\n') && fenceOpening.test(raw);
}

/**
 * The text of a block of a top-level source, or null for blank lines. The line breaks at the
 * end are cut off in place: a copy of each block through a pattern's replacement cost as much
 * as all the rest of the restore for most blocks.
 */
function blockText(type: string, raw: string): string | null {
	// A paragraph of a no-break space is a block, which `\S` would have skipped.
	if (type === 'space' || isBlankText(raw)) return null;
	if (endsInOwnLines(type, raw)) return raw;
	let length = raw.length;
	for (let c = raw.charCodeAt(length - 1); c === 10 || c === 13; c = raw.charCodeAt(length - 1))
		length--;
	return length === raw.length ? raw : raw.slice(0, length);
}

/** Blocks being added, in columns as long as the tokens they come from at most. */
class BlockColumns {
	readonly texts: string[] = [];
	readonly starts: Int32Array;
	readonly ends: Int32Array;
	readonly classes: Int32Array;
	constructor(most: number) {
		this.starts = new Int32Array(most);
		this.ends = new Int32Array(most);
		this.classes = new Int32Array(most);
	}

	add(text: string, start: number, textClass: number): void {
		const at = this.texts.length;
		this.texts.push(text);
		this.starts[at] = start;
		this.ends[at] = start + text.length;
		this.classes[at] = textClass;
	}

	done(): ClassedBlocks {
		const length = this.texts.length;
		return {
			texts: this.texts,
			starts: this.starts.subarray(0, length),
			ends: this.ends.subarray(0, length),
			classes: this.classes.subarray(0, length)
		};
	}
}

/** The loaded text's blocks as lexed, and the classes of their texts. */
export class LoadedBlocks implements ClassedBlocks {
	readonly texts: string[];
	readonly starts: Int32Array;
	readonly ends: Int32Array;
	readonly classes: Int32Array;
	/** For each class, the number of blocks in it and the first of them. */
	readonly counts: number[] = [];
	readonly firsts: number[] = [];
	/** For each span of the lex, the index of its block, or -1 for blank lines. */
	private readonly blockOfSpan: Int32Array;
	private readonly classOf = new Map<string, number>();

	/** `lexed`: the text and its spans, or null where the text's blocks serve no other lex. */
	constructor(
		spans: readonly BlockSpan[],
		readonly lexed: LexedText | null
	) {
		this.blockOfSpan = new Int32Array(spans.length).fill(-1);
		const columns = new BlockColumns(spans.length);
		for (let i = 0; i < spans.length; i++) {
			const span = spans[i]!;
			const text = blockText(span.type, span.raw);
			if (text === null) continue;
			this.blockOfSpan[i] = columns.texts.length;
			const j = columns.texts.length;
			let found = this.classOf.get(text);
			if (found === undefined) {
				found = this.counts.length;
				this.classOf.set(text, found);
				this.counts.push(0);
				this.firsts.push(j);
			}
			this.counts[found]!++;
			columns.add(text, span.start, found);
		}
		const blocks = columns.done();
		this.texts = blocks.texts;
		this.starts = blocks.starts;
		this.ends = blocks.ends;
		this.classes = blocks.classes;
	}

	/** The blocks of a text's spans, with their classes. */
	classed(spans: readonly BlockSpan[]): ClassedBlocks {
		const columns = new BlockColumns(spans.length);
		for (const span of spans) {
			const text = blockText(span.type, span.raw);
			if (text !== null) columns.add(text, span.start, this.classOf.get(text) ?? -1);
		}
		return columns.done();
	}

	/**
	 * The blocks of tokens lexed along the loaded text's: a token taken over is the loaded
	 * block it was, where the token now stands.
	 */
	classedAlong(
		tokens: readonly Token[],
		starts: readonly number[],
		origins: readonly number[]
	): ClassedBlocks {
		const columns = new BlockColumns(tokens.length);
		for (let i = 0; i < tokens.length; i++) {
			const origin = origins[i]!;
			if (origin < 0) {
				const token = tokens[i]!;
				const text = blockText(token.type, token.raw);
				if (text !== null) columns.add(text, starts[i]!, this.classOf.get(text) ?? -1);
				continue;
			}
			const j = this.blockOfSpan[origin]!;
			if (j >= 0) columns.add(this.texts[j]!, starts[i]!, this.classes[j]!);
		}
		return columns.done();
	}
}

/** The loaded text's blocks, or null when it cannot be lexed. */
export function loadedBlocks(text: string): LoadedBlocks | null {
	const spans = lexStructure(text)?.spans;
	if (!spans) return null;
	// A text with "\r" line breaks is lexed with them normalised: its spans serve no other lex.
	return new LoadedBlocks(
		spans,
		text.includes('\r') ? null : { text, spans: withoutContents(spans) }
	);
}

/**
 * The spans with their tokens' contents let go. The saves' lexes along them read a block's
 * kind and source (and a definition's label), never what it holds: the memo keeps them from a
 * note's load to its next, and a long note's nested tokens were most of the objects every full
 * collection in between marked. A span serves as its own token (a kind and a source); a
 * definition's token, which holds no other, stays.
 */
function withoutContents(spans: BlockSpan[]): BlockSpan[] {
	for (const span of spans) if (span.type !== 'def') span.token = span;
	return spans;
}

/** An output's blocks, and its spans once a later output is lexed along them. */
interface LexedOutput extends ClassedBlocks {
	text: string;
	spans(): readonly BlockSpan[];
}

// Shorter outputs are lexed whole: their lex costs little.
const alongMinimum = 16 * 1024;

/**
 * The blocks of one note's saves' outputs. The first output differs from the loaded text
 * wherever the canonical form writes a block another way, and is lexed along the loaded text's
 * blocks; each later one differs from the output before it where the user typed, and is lexed
 * along that one's. Only the last output is kept: the note's saves are its only users.
 */
export class OutputBlocks {
	private last: LexedOutput | null = null;

	constructor(private readonly loaded: LoadedBlocks) {}

	/** The blocks of an output without "\r", or null when it cannot be lexed. */
	of(output: string): ClassedBlocks | null {
		const last = this.last;
		if (last?.text === output) return last;
		let lexed: LexedOutput | null;
		try {
			lexed =
				last !== null &&
				output.length >= alongMinimum &&
				sharedEnds(last.text, output) > output.length >> 1
					? this.alongLast(output, last)
					: this.alongLoaded(output);
		} catch {
			lexed = null;
		}
		this.last = lexed;
		return lexed;
	}

	private alongLast(output: string, last: LexedOutput): LexedOutput | null {
		const base = { text: last.text, spans: last.spans() };
		const lexed = lexAlong(output, base, (text) => this.wholeTokens(text));
		if (!lexed) return null;
		return { text: output, ...this.loaded.classed(lexed.spans), spans: () => lexed.spans };
	}

	private alongLoaded(output: string): LexedOutput | null {
		const along = blocksAlong(output, this.loaded.lexed, instanceBlockTokens);
		if (!along) {
			const spans = locateSpans(output, instanceBlockTokens(output));
			if (!spans) return null;
			return { text: output, ...this.loaded.classed(spans), spans: () => spans };
		}
		const { tokens, starts, origins } = along;
		// The blocks lexed again are kept as the loaded ones are, without their contents: the
		// next save's lex along this output reads no more of them, and what they hold dies young
		// instead of living on to the note's next load.
		for (let i = 0; i < tokens.length; i++)
			if (origins[i]! < 0 && tokens[i]!.type !== 'def')
				tokens[i] = { type: tokens[i]!.type, raw: tokens[i]!.raw };
		let spans: BlockSpan[] | null = null;
		return {
			text: output,
			...this.loaded.classedAlong(tokens, starts, origins),
			// Most notes are saved once after they are opened: the spans wait for a second save.
			spans: () => (spans ??= spansOf(tokens, starts))
		};
	}

	private wholeTokens(text: string): Token[] {
		return (
			blocksAlong(text, this.loaded.lexed, instanceBlockTokens)?.tokens ?? instanceBlockTokens(text)
		);
	}
}

/** The spans of tokens lying end to end from the given starts. */
function spansOf(tokens: readonly Token[], starts: readonly number[]): BlockSpan[] {
	return tokens.map((token, i) => ({
		type: token.type,
		raw: token.raw,
		start: starts[i]!,
		end: starts[i]! + token.raw.length,
		token
	}));
}
