/**
 * The top-level blocks of a loaded text and of the saves' outputs, each with the class of its
 * text: blocks with equal texts share a class, so that pairing an output's blocks with the
 * loaded ones compares numbers. A long note's texts are hashed once, when it is first saved;
 * the output's blocks that its lex takes over from the loaded text's lex are that text's
 * blocks, with their classes, and only the blocks lexed again are read.
 */
import type { Token } from 'marked';
import { blocksAlong } from './blocksAlong';
import { type BlockSpan, type LexedText, lexAlong, locateSpans, sharedEnds } from './relex';
import { instanceBlockTokens, lexStructure } from './renderer';

export interface Block {
	/** The block's text without its trailing line breaks. */
	text: string;
	start: number;
	end: number;
}

/** Blocks, and for each the class of its text (-1: a text no loaded block has). */
export interface ClassedBlocks {
	blocks: Block[];
	classes: Int32Array;
}

const nonBlank = /\S/;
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
 * A block of a top-level source starting at `start`, or null for blank lines. The line breaks at
 * the end are cut off in place: a copy of each block through a pattern's replacement cost as
 * much as all the rest of the restore for most blocks.
 */
function blockOf(type: string, raw: string, start: number): Block | null {
	if (type === 'space' || !nonBlank.test(raw)) return null;
	if (endsInOwnLines(type, raw)) return { text: raw, start, end: start + raw.length };
	let length = raw.length;
	for (let c = raw.charCodeAt(length - 1); c === 10 || c === 13; c = raw.charCodeAt(length - 1))
		length--;
	const text = length === raw.length ? raw : raw.slice(0, length);
	return { text, start, end: start + length };
}

/** The loaded text's blocks as lexed, and the classes of their texts. */
export class LoadedBlocks implements ClassedBlocks {
	readonly blocks: Block[] = [];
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
		for (let i = 0; i < spans.length; i++) {
			const span = spans[i]!;
			const block = blockOf(span.type, span.raw, span.start);
			if (!block) continue;
			this.blockOfSpan[i] = this.blocks.length;
			this.blocks.push(block);
		}
		this.classes = new Int32Array(this.blocks.length);
		for (let j = 0; j < this.blocks.length; j++) {
			const text = this.blocks[j]!.text;
			let found = this.classOf.get(text);
			if (found === undefined) {
				found = this.counts.length;
				this.classOf.set(text, found);
				this.counts.push(0);
				this.firsts.push(j);
			}
			this.counts[found]!++;
			this.classes[j] = found;
		}
	}

	/** The blocks of a text's spans, with their classes. */
	classed(spans: readonly BlockSpan[]): ClassedBlocks {
		const blocks: Block[] = [];
		const classes: number[] = [];
		for (const span of spans) {
			const block = blockOf(span.type, span.raw, span.start);
			if (!block) continue;
			blocks.push(block);
			classes.push(this.classOf.get(block.text) ?? -1);
		}
		return { blocks, classes: Int32Array.from(classes) };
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
		const blocks: Block[] = [];
		// A class for every token at most: the blank lines get none.
		const classes = new Int32Array(tokens.length);
		for (let i = 0; i < tokens.length; i++) {
			const origin = origins[i]!;
			if (origin < 0) {
				const token = tokens[i]!;
				const block = blockOf(token.type, token.raw, starts[i]!);
				if (!block) continue;
				classes[blocks.length] = this.classOf.get(block.text) ?? -1;
				blocks.push(block);
				continue;
			}
			const j = this.blockOfSpan[origin]!;
			if (j < 0) continue;
			const loaded = this.blocks[j]!;
			const start = starts[i]!;
			classes[blocks.length] = this.classes[j]!;
			blocks.push({ text: loaded.text, start, end: start + (loaded.end - loaded.start) });
		}
		return { blocks, classes: classes.subarray(0, blocks.length) };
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
