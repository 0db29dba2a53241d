/**
 * Editor HTML back to markdown: turndown with its GFM plugin and this system's rules
 * (turndownRules.ts), a text escaping that writes as few backslashes as keep the meaning
 * (textEscaping.ts), a preparation pass over the HTML (preparation.ts) and the ordered passes
 * over the result (savePasses.ts). Whatever the renderer showed as literal source (tags that
 * are no elements, refused links, authored escapes, math) is written back unchanged.
 */
import type TurndownService from 'turndown';
import { topLevelBlocks } from './blocks';
import { type ConversionOptions, type ConversionState, newConversionState } from './conversion';
import { detachedContainer } from './html';
import { type Phases, timed } from './phases';
import { prepareHtml } from './preparation';
import { runSavePasses } from './savePasses';
import { createTurndown } from './turndownRules';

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

export interface HtmlToMarkdownOptions extends ConversionOptions {
	/** The HTML already parsed (it is changed in place). */
	parsed?: HTMLDivElement;
	/** Where to add the time of each step. */
	phases?: Phases;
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

/**
 * Converts each top-level block on its own and joins the results with a blank line between
 * blocks. Parsing a whole long note at once costs far more than its blocks one by one. Null
 * when the blocks cannot be told apart by scanning; the caller converts the whole HTML then.
 */
function convertByBlocks(
	html: string,
	turndown: TurndownService,
	state: ConversionState
): string | null {
	const blocks = topLevelBlocks(html);
	if (!blocks) return null;
	const parts = blocks.filter(
		(b) => b.name !== '#comment' && !(b.name === '' && html.slice(b.start, b.end).trim() === '')
	);
	const names = parts.map((b) =>
		b.name === 'ul' && /^<ul[^>]*data-type="taskList"/.test(html.slice(b.start, b.end))
			? 'tasklist'
			: b.name
	);
	const allBlankParagraphs = parts.every((b) => blankParagraph.test(html.slice(b.start, b.end)));
	// Blocks are converted in groups: small enough to parse quickly, large enough that the cost
	// of each parse call does not dominate.
	const groupSize = 48;
	let out = '';
	let previousInline = true;
	let previousBullet = '';
	for (let first = 0; first < parts.length; first += groupSize) {
		const last = Math.min(parts.length, first + groupSize) - 1;
		state.block = {
			previous: names[first - 1] ?? '',
			next: names[last + 1] ?? '',
			allBlankParagraphs,
			previousBullet,
			bullet: ''
		};
		const source = html.slice(parts[first]!.start, parts[last]!.end);
		const root = detachedContainer(source);
		root.setAttribute('data-tv-root', '');
		prepareHtml(source, state, root);
		const text = turndown.turndown(root);
		previousBullet = state.block.bullet || (/^(ul|tasklist)$/.test(names[last]!) ? '-' : '');
		if (text === '') continue;
		const inline = inlineNames.has(parts[first]!.name);
		if (out !== '') out += inline && previousInline ? '' : '\n\n';
		out += text;
		previousInline = inlineNames.has(parts[last]!.name);
	}
	state.block = null;
	return out;
}

/** Converts editor HTML (or a fragment) to markdown without a trailing line break. */
export function htmlToMarkdown(html: string, options: HtmlToMarkdownOptions = {}): string {
	if (html.trim() === '') return '';
	const state = newConversionState(html, options);
	const turndown = createTurndown(state);
	const phases = options.phases;
	const text = timed(phases, 'html:turndown', () => {
		const byBlocks = options.parsed ? null : convertByBlocks(html, turndown, state);
		if (byBlocks !== null) return byBlocks;
		const root = prepareHtml(html, state, options.parsed);
		root.setAttribute('data-tv-root', '');
		return turndown.turndown(root);
	});
	return runSavePasses(text, state, phases);
}
