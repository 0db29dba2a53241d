/**
 * The meaning check of the round trip: a document is loaded and saved without an edit, both the
 * original and the saved text are rendered by a reference renderer, and the renderings must be
 * the same; a second round trip must change nothing. A save that refuses (or a load that opens
 * the note read-only) is a refusal, which loses nothing.
 */
import { HtmlRenderer, Parser } from 'commonmark';
import MarkdownIt from 'markdown-it';
import {
	HtmlToMarkdownConversionError,
	editorHtmlToMarkdown,
	markdownToEditorHtml
} from '../../src/lib/core/markdown/roundtrip';
import type { Token } from 'marked';
import { lexMarkdown } from '../../src/lib/core/markdown/render/renderer';
import type { Flavour } from './corpus';
import { identicalAfterNormalisations } from './normalisations';

export type Outcome = 'identical' | 'kept' | 'refused' | 'changed';

export interface Verdict {
	outcome: Outcome;
	/** The second round trip gave back the first one's text. */
	idempotent: boolean;
	saved?: string;
	expectedHtml?: string;
	actualHtml?: string;
	error?: string;
}

const cmParser = new Parser();
const cmRenderer = new HtmlRenderer();
const gfmRenderer = new MarkdownIt({ html: true });

export function referenceHtml(text: string, flavour: Flavour): string {
	if (flavour === 'commonmark') return cmRenderer.render(cmParser.parse(text));
	return gfmRenderer.render(text);
}

/**
 * Rendered HTML compared up to what a reader cannot see: runs of ASCII white space outside
 * preformatted and code elements, white space between tags, and the order in which emphasis
 * and strong emphasis over the same text nest.
 */
export function comparableHtml(html: string): string {
	return html
		.replace(
			/<strong><em>((?:(?!<\/?(?:em|strong)>)[\s\S])*)<\/em><\/strong>/g,
			'<em><strong>$1</strong></em>'
		)
		.split(/(<pre[\s>][\s\S]*?<\/pre>|<code[\s>][\s\S]*?<\/code>)/)
		.map((part, i) =>
			i % 2 === 1
				? part
				: part
						.replace(/[ \t\n\r\f]+/g, ' ')
						.replace(/> </g, '><')
						.replace(/ </g, '<')
						.replace(/> /g, '>')
		)
		.join('')
		.trim();
}

/** Load then save, or null when the round trip refuses. */
export function roundTrip(text: string): string | null {
	const loaded = markdownToEditorHtml(text);
	if (loaded.renderFailed) return null;
	try {
		return editorHtmlToMarkdown(loaded.html, loaded.context);
	} catch (error) {
		if (error instanceof HtmlToMarkdownConversionError) return null;
		throw error;
	}
}

/**
 * What a rendering does not show but a file holds: link reference definitions (a repeated
 * label renders nothing) and comments. Their count must not change.
 */
function invisibleParts(text: string): string {
	let definitions = 0;
	const walk = (tokens: readonly Token[]): void => {
		for (const t of tokens) {
			if (t.type === 'def') definitions++;
			const children = (t as { tokens?: Token[]; items?: Token[] }).tokens;
			const items = (t as { items?: Token[] }).items;
			if (children) walk(children);
			if (items) walk(items);
		}
	};
	walk(lexMarkdown(text.replace(/\r\n?/g, '\n')));
	const comments = text.split('<!--').length - 1;
	return definitions + ' definitions, ' + comments + ' comments';
}

export function check(text: string, flavour: Flavour): Verdict {
	let saved: string | null;
	try {
		saved = roundTrip(text);
	} catch (error) {
		return { outcome: 'changed', idempotent: false, error: String(error) };
	}
	if (saved === null) return { outcome: 'refused', idempotent: true };
	let again: string | null;
	try {
		again = roundTrip(saved);
	} catch (error) {
		again = null;
		void error;
	}
	const idempotent = again === saved;
	const expectedHtml = comparableHtml(referenceHtml(text, flavour));
	const actualHtml = comparableHtml(referenceHtml(saved, flavour));
	if (expectedHtml === actualHtml && invisibleParts(text) !== invisibleParts(saved))
		return {
			outcome: 'changed',
			idempotent,
			saved,
			expectedHtml: invisibleParts(text),
			actualHtml: invisibleParts(saved)
		};
	if (expectedHtml === actualHtml && identicalAfterNormalisations(text, saved, flavour))
		return { outcome: 'identical', idempotent, saved };
	return {
		outcome: expectedHtml === actualHtml ? 'kept' : 'changed',
		idempotent,
		saved,
		expectedHtml,
		actualHtml
	};
}
