/**
 * A note's links into its own asset folder ("Plan.md" beside "Plan.assets/"): rewriting them when
 * the note is renamed, and telling whether they would still reach the folder after a move. A
 * rewrite is applied only when lexing the result proves that exactly the links meant to change
 * changed; anything it cannot prove is answered as such and the text is left alone.
 */
import type { Token, TokensList } from 'marked';
import { lexMarkdown } from '$lib/core/markdown/render/renderer';

export type AssetRewrite =
	| { kind: 'rewrite'; content: string; count: number }
	| { kind: 'none' }
	| { kind: 'html-reference' }
	| { kind: 'unverified' };

export interface AssetRewriteRequest {
	/** The note's directory. */
	dir: string;
	oldAssetsDir: string;
	newAssetsDir: string;
}

const DRIVE_PATH = /^[A-Za-z]:[/\\]/;

function fold(text: string): string {
	return text.normalize('NFC').toLowerCase();
}

function decode(text: string): string {
	try {
		return decodeURIComponent(text);
	} catch {
		return text;
	}
}

function separators(dir: string): RegExp {
	return DRIVE_PATH.test(dir) ? /[/\\]/ : /\//;
}

function lastSegment(path: string): string {
	const parts = path.split(/[/\\]/).filter((s) => s !== '');
	return parts[parts.length - 1] ?? '';
}

/** An href that leaves the note's disk: a scheme, or a network path. */
export function isExternalHref(href: string): boolean {
	const text = decode(href.trim());
	if (DRIVE_PATH.test(text)) return false;
	if (/^[A-Za-z][A-Za-z0-9+.-]*:/.test(text)) return true;
	if (/^(\/\/|\\\\)/.test(text)) return true;
	return /^[/\\]\?\?[/\\]/.test(text);
}

/** An href resolved against a directory; null when it climbs above the start. */
export function resolveHref(dir: string, href: string): string | null {
	const decoded = decode(href.trim());
	const split = separators(dir);
	const absolute = decoded.startsWith('/') || DRIVE_PATH.test(decoded);
	const base = absolute ? '' : dir;
	const leading = (absolute ? decoded : dir).startsWith('/') ? '/' : '';
	const out: string[] = [];
	for (const segment of `${base}/${decoded}`.split(split)) {
		if (segment === '' || segment === '.') continue;
		if (segment === '..') {
			if (out.length === 0) return null;
			out.pop();
		} else out.push(segment);
	}
	return leading + out.join('/');
}

/** The part of `path` below `folder` ("" for the folder itself), or null when outside it. */
function below(path: string | null, folder: string): string | null {
	if (path === null) return null;
	const p = fold(path.replace(/\\/g, '/'));
	const f = fold(folder.replace(/\\/g, '/')).replace(/\/+$/, '');
	if (p === f) return '';
	return p.startsWith(`${f}/`) ? p.slice(f.length + 1) : null;
}

interface Located {
	href: string;
	raw: string;
	offset: number;
}

/** Child token lists of a token: inline tokens, list items, table cells. */
function childLists(token: Token): Token[][] {
	const lists: Token[][] = [];
	const t = token as Token & {
		tokens?: Token[];
		items?: Token[];
		header?: { tokens: Token[] }[];
		rows?: { tokens: Token[] }[][];
	};
	if (t.type === 'table') {
		for (const cell of t.header ?? []) lists.push(cell.tokens);
		for (const row of t.rows ?? []) for (const cell of row) lists.push(cell.tokens);
		return lists;
	}
	if (t.items) lists.push(t.items);
	if (t.tokens) lists.push(t.tokens);
	return lists;
}

const LOCATED_KINDS = new Set(['image', 'link', 'codespan', 'code', 'html']);

interface Walk {
	located: Located[];
	htmlMentions: boolean;
	failed: boolean;
}

/** Finds every image and link of the tokens in the text, in order, from a running cursor. */
function locateLinks(content: string, tokens: TokensList, oldName: string | null): Walk {
	const walk: Walk = { located: [], htmlMentions: false, failed: false };
	let cursor = 0;
	const visit = (list: Token[]) => {
		for (const token of list) {
			if (walk.failed || walk.htmlMentions) return;
			if (token.type === 'html' && oldName !== null) {
				const raw = fold(token.raw);
				if (raw.includes(oldName) || fold(decode(token.raw)).includes(oldName)) {
					walk.htmlMentions = true;
					return;
				}
			}
			if (LOCATED_KINDS.has(token.type)) {
				const at = content.indexOf(token.raw, cursor);
				if (at < 0) {
					walk.failed = true;
					return;
				}
				if (token.type === 'image' || token.type === 'link') {
					walk.located.push({
						href: (token as Token & { href: string }).href,
						raw: token.raw,
						offset: at
					});
					// A link's text may hold an image: its children are found inside it.
					cursor = at;
					for (const children of childLists(token)) visit(children);
				}
				cursor = Math.max(cursor, at + token.raw.length);
				continue;
			}
			for (const children of childLists(token)) visit(children);
		}
	};
	visit(tokens);
	return walk;
}

function encodeSegment(segment: string): string {
	return segment.replace(/[\s<>()]/g, (c) =>
		c === '(' ? '%28' : c === ')' ? '%29' : encodeURIComponent(c)
	);
}

function lexWhole(content: string): TokensList | null {
	try {
		const tokens = lexMarkdown(content);
		return tokens.map((t) => t.raw).join('') === content ? tokens : null;
	} catch {
		return null;
	}
}

function definitionHrefs(tokens: TokensList): string[] {
	return Object.values(tokens.links ?? {}).map((def) => def.href);
}

/** Rewrites the note's links into its old asset folder to the new one. */
export function rewriteAssetPaths(content: string, request: AssetRewriteRequest): AssetRewrite {
	const { dir, oldAssetsDir, newAssetsDir } = request;
	const oldName = fold(lastSegment(oldAssetsDir));
	const newName = lastSegment(newAssetsDir);
	const tokens = lexWhole(content);
	if (!tokens) return { kind: 'unverified' };
	const walk = locateLinks(content, tokens, oldName);
	if (walk.htmlMentions) return { kind: 'html-reference' };
	if (walk.failed) return { kind: 'unverified' };
	const inside = (href: string, folder: string) =>
		!isExternalHref(href) && below(resolveHref(dir, href), folder) !== null;
	if (definitionHrefs(tokens).some((href) => inside(href, oldAssetsDir)))
		return { kind: 'unverified' };
	const targets = walk.located.filter((l) => inside(l.href, oldAssetsDir));
	if (targets.length === 0) return { kind: 'none' };

	const edits: { start: number; end: number; text: string }[] = [];
	for (const target of targets) {
		const open = target.raw.lastIndexOf('](');
		if (open < 0) return { kind: 'unverified' };
		const destStart = open + 2;
		const dest = target.raw.slice(destStart);
		const parts = dest.split(/([/\\])/);
		let found = -1;
		let position = 0;
		let foundAt = 0;
		for (let i = 0; i < parts.length; i += 2) {
			const part = parts[i] as string;
			const bare = i === 0 && part.startsWith('<') ? part.slice(1) : part;
			const bareOffset = i === 0 && part.startsWith('<') ? 1 : 0;
			// The last segment runs into the title and the closing bracket; only its leading name counts.
			if (fold(decode(bare)) === oldName) {
				if (found !== -1) return { kind: 'unverified' };
				found = i;
				foundAt = position + bareOffset;
			}
			position += part.length + (parts[i + 1]?.length ?? 0);
		}
		if (found === -1) return { kind: 'unverified' };
		const part = parts[found] as string;
		const length = part.length - (found === 0 && part.startsWith('<') ? 1 : 0);
		const start = target.offset + destStart + foundAt;
		edits.push({ start, end: start + length, text: encodeSegment(newName) });
	}
	let next = content;
	for (const edit of [...edits].sort((a, b) => b.start - a.start)) {
		next = next.slice(0, edit.start) + edit.text + next.slice(edit.end);
	}

	const relexed = lexWhole(next);
	if (!relexed) return { kind: 'unverified' };
	const after = locateLinks(next, relexed, null);
	if (after.failed || after.located.length !== walk.located.length) return { kind: 'unverified' };
	for (let i = 0; i < walk.located.length; i++) {
		const before = walk.located[i] as Located;
		const now = after.located[i] as Located;
		if (!targets.includes(before)) {
			if (now.href !== before.href) return { kind: 'unverified' };
			continue;
		}
		const oldRest = below(resolveHref(dir, before.href), oldAssetsDir);
		const newRest = isExternalHref(now.href)
			? null
			: below(resolveHref(dir, now.href), newAssetsDir);
		if (newRest === null || newRest !== oldRest) return { kind: 'unverified' };
	}
	return { kind: 'rewrite', content: next, count: targets.length };
}

export interface NoteLocation {
	dir: string;
	assetsDir: string;
}

/**
 * Whether the note's links into its asset folder reach it from the old place and would reach
 * the folder at the new place: only then does the folder follow the note.
 */
export function linksFollowFolder(content: string, from: NoteLocation, to: NoteLocation): boolean {
	const tokens = lexWhole(content);
	if (!tokens) return false;
	const walk = locateLinks(content, tokens, null);
	const hrefs = [...walk.located.map((l) => l.href), ...definitionHrefs(tokens)];
	return hrefs.some(
		(href) =>
			!isExternalHref(href) &&
			below(resolveHref(from.dir, href), from.assetsDir) !== null &&
			below(resolveHref(to.dir, href), to.assetsDir) !== null
	);
}
