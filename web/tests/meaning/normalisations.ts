/**
 * Byte-identity up to the normalisations a save is documented to make, and nothing more:
 * - line endings (all "\n", or all "\r\n" when every break of the file was one);
 * - trailing line breaks (exactly one when the file ended with one, none otherwise);
 * - blank lines at the start of the body dropped, one blank line after front matter;
 * - the canonical forms of blocks and delimiters: ATX headings, "-" bullets, "*" emphasis and
 *   "**" strong emphasis, "```" fences, "---" thematic breaks, compact table separator rows,
 *   collapsed runs of blank lines.
 * Both texts are brought to those forms, located by a reference parser (markdown-it), and then
 * compared byte for byte; the only difference allowed afterwards is an emphasis delimiter "_"
 * of the original written "*". Anything else the save changed (a marker's spacing, a list's
 * indentation, a soft wrap, a trailing blank, an entity) counts as a difference.
 */
import MarkdownIt from 'markdown-it';
import { splitFrontmatter } from '../../src/lib/core/markdown/shared/frontmatter';
import type { Flavour } from './corpus';

type Parser = InstanceType<typeof MarkdownIt>;
type Token = ReturnType<Parser['parse']>[number];

const parsers: Record<Flavour, Parser> = {
	commonmark: new MarkdownIt('commonmark'),
	gfm: new MarkdownIt({ html: true })
};

/** What stands before a block's own text on its first line: blanks, quote markers, list markers. */
const containerPrefix = /^(?:[ \t]*(?:>|[-*+](?=[ \t])|\d{1,9}[.)](?=[ \t]))?)*[ \t]*/;

function prefixOf(line: string): string {
	return containerPrefix.exec(line)![0];
}

/** The prefix that container lines after the first one carry: the same with markers as blanks. */
function continuationPrefix(prefix: string): string {
	return prefix.replace(/[-*+]|\d{1,9}[.)]/g, (m) => ' '.repeat(m.length));
}

function withPrefix(prefix: string, text: string): string {
	return text === '' ? prefix.replace(/[ \t]+$/, '') : prefix + text;
}

function fenceFor(code: string): string {
	let longest = 2;
	for (const m of code.matchAll(/^`{3,}/gm)) longest = Math.max(longest, m[0].length);
	return '`'.repeat(longest + 1);
}

/** Rewrites the body's blocks into the documented canonical forms. */
function canonicalBlocks(body: string, flavour: Flavour): string {
	const lines = body.split('\n');
	const tokens = parsers[flavour].parse(body, {});
	// Line ranges of raw content (code and HTML), where blank lines are content.
	const raw = new Array<boolean>(lines.length).fill(false);
	const replaced = new Map<number, string[]>();
	const skip = new Set<number>();
	const replaceRange = (from: number, to: number, next: string[]): void => {
		replaced.set(from, next);
		for (let i = from + 1; i < to; i++) skip.add(i);
	};
	for (let k = 0; k < tokens.length; k++) {
		const t: Token = tokens[k]!;
		if (!t.map) continue;
		const [from, to] = t.map;
		if (t.type === 'html_block') for (let i = from; i < to; i++) raw[i] = true;
		else if (t.type === 'fence' || t.type === 'code_block') {
			for (let i = from; i < to; i++) raw[i] = true;
			const first = lines[from]!;
			const prefix =
				t.type === 'fence'
					? first.slice(0, first.search(/`{3,}|~{3,}/))
					: first
							.slice(0, first.indexOf(t.content.split('\n')[0]!))
							.replace(/(?: {4}| {0,3}\t)$/, '');
			const inner = continuationPrefix(prefix);
			const code = t.content.replace(/\n$/, '');
			const fence = fenceFor(code);
			const out = [withPrefix(prefix, fence + t.info.trim())];
			if (t.content !== '') for (const line of code.split('\n')) out.push(withPrefix(inner, line));
			out.push(withPrefix(inner, fence));
			replaceRange(from, to, out);
		} else if (t.type === 'heading_open' && (t.markup === '=' || t.markup === '-')) {
			const inline = tokens[k + 1]!;
			const prefix = prefixOf(lines[from]!);
			const text = inline.content.replace(/[ \t]*\n[ \t]*/g, ' ');
			replaceRange(from, to, [prefix + '#'.repeat(Number(t.tag.slice(1))) + ' ' + text]);
		} else if (t.type === 'hr') {
			const rule =
				/^((?:[ \t]*(?:>|[-*+][ \t]|\d{1,9}[.)][ \t]))*?[ \t]*)([-*_])(?:[ \t]*\2){2,}[ \t]*$/.exec(
					lines[from]!
				);
			if (rule) replaceRange(from, to, [rule[1] + '---']);
		} else if (t.type === 'list_item_open' && (t.markup === '*' || t.markup === '+')) {
			const line = lines[from]!;
			const marker =
				/^(?:[ \t]*(?:>|[-*+](?=[ \t])|\d{1,9}[.)](?=[ \t]))[ \t]*)*?[ \t]*[*+](?=[ \t]|$)/.exec(
					line
				);
			if (marker) lines[from] = marker[0].slice(0, -1) + '-' + line.slice(marker[0].length);
		} else if (t.type === 'thead_open') {
			const at = from + 1;
			const line = lines[at];
			if (line === undefined) continue;
			const prefix = /^(?:[ \t]*>)*[ \t]*/.exec(line)![0];
			const cells = line
				.slice(prefix.length)
				.trim()
				.replace(/^\||\|$/g, '')
				.split('|')
				.map((c) => c.trim());
			lines[at] =
				prefix +
				'|' +
				cells
					.map(
						(c) =>
							(c.startsWith(':') ? ':' : '') + '---' + (c.length > 1 && c.endsWith(':') ? ':' : '')
					)
					.join('|') +
				'|';
		}
	}
	const out: string[] = [];
	let blankRun = false;
	for (let i = 0; i < lines.length; i++) {
		if (skip.has(i)) continue;
		const next = replaced.get(i);
		if (next) {
			out.push(...next);
			blankRun = false;
			continue;
		}
		const line = lines[i]!;
		if (!raw[i] && line.trim() === '') {
			if (!blankRun) out.push('');
			blankRun = true;
			continue;
		}
		blankRun = false;
		out.push(line);
	}
	return out.join('\n');
}

/** A text with every documented normalisation applied. */
export function documentedForm(text: string, flavour: Flavour): string {
	const lf = text.replace(/\r\n?/g, '\n');
	const endsWithBreak = lf.endsWith('\n');
	const { frontmatter, body } = splitFrontmatter(lf.replace(/\n+$/, ''));
	const content = canonicalBlocks(body.replace(/^(?:[ \t]*\n)+/, ''), flavour)
		.replace(/^\n+/, '')
		.replace(/\n+$/, '');
	const joined =
		frontmatter === '' || frontmatter === '\uFEFF'
			? frontmatter + content
			: frontmatter.replace(/\n?$/, '\n') + (content === '' ? '' : '\n' + content);
	return joined + (endsWithBreak && joined !== '' ? '\n' : '');
}

/**
 * Whether the saved text equals the original after the documented normalisations. The one
 * difference left to allow is where the original's emphasis used "_": the saved "*" stands at
 * the same place (the caller checks separately that both render alike).
 */
export function identicalAfterNormalisations(
	original: string,
	saved: string,
	flavour: Flavour
): boolean {
	const a = documentedForm(original, flavour);
	const b = documentedForm(saved, flavour);
	if (a === b) return true;
	if (a.length !== b.length) return false;
	for (let i = 0; i < a.length; i++)
		if (a[i] !== b[i] && !(a[i] === '_' && b[i] === '*')) return false;
	return true;
}
