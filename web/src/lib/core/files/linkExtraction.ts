/**
 * Finding the links of a note that point at other notes (wikilinks and relative markdown links),
 * placed exactly in the note's text, and resolving them against the workspace's records. A link
 * counts as placed only when replacing its target text by a unique word and extracting again
 * finds that word at the same place: code, HTML and anything ambiguous are never touched.
 */
import type { Token } from 'marked';
import { splitFrontmatter } from '$lib/core/markdown/shared/frontmatter';
import { lexMarkdown } from '$lib/core/markdown/render/renderer';
import type { LocalFile } from './db';

export type LinkKind = 'wikilink' | 'markdown-link';

export interface LinkCandidate {
	kind: LinkKind;
	/** UTF-16 offsets of the target text in the whole file. */
	charStart: number;
	charEnd: number;
	targetText: string;
	heading: string | null;
	hasAlias: boolean;
	aliasText: string | null;
	/** Offset just before the closing "]]" of a wikilink. */
	innerEnd: number;
	angleBracket: boolean;
	percentEncoded: boolean;
	referenceDefinition: boolean;
	/** The whole href as written (markdown links). */
	href: string;
	line: number;
}

export interface UnplacedLink {
	kind: LinkKind;
	targetText: string;
	line: number;
	reason:
		'could-not-be-placed' | 'ambiguous-position' | 'overlapping-range' | 'verification-failed';
	referenceUse: boolean;
	referenceDefinition: boolean;
}

export interface Extraction {
	candidates: LinkCandidate[];
	unplaced: UnplacedLink[];
}

const SKIPPED_BLOCKS = new Set(['code', 'html', 'space', 'hr']);
const DEFINITION_NAMES = /\.(md|markdown|ya?ml|json|html?)$/i;

function decode(text: string): string {
	try {
		return decodeURIComponent(text);
	} catch {
		return text;
	}
}

function unescapeHtml(text: string): string {
	if (!text.includes('&')) return text;
	const el = globalThis.document?.createElement('textarea');
	if (el) {
		el.innerHTML = text;
		return el.value;
	}
	return text
		.replace(/&amp;/g, '&')
		.replace(/&lt;/g, '<')
		.replace(/&gt;/g, '>')
		.replace(/&quot;/g, '"');
}

/** The note path an href names, or null (schemes, network paths, other file kinds). */
export function linkTargetPath(href: string, definitionMode = false): string | null {
	const text = unescapeHtml(href);
	const firstStop = text.search(/[/?#]/);
	const colon = text.indexOf(':');
	if (colon !== -1 && (firstStop === -1 || colon < firstStop)) return null;
	if (text.startsWith('//')) return null;
	const end = definitionMode ? text.search(/[?#]/) : text.indexOf('#');
	const path = decode(end === -1 ? text : text.slice(0, end));
	if (path === '') return null;
	if (definitionMode) return DEFINITION_NAMES.test(path) ? path : null;
	return path.toLowerCase().endsWith('.md') ? path : null;
}

function childLists(token: Token): Token[][] {
	const t = token as Token & {
		tokens?: Token[];
		items?: Token[];
		header?: { tokens: Token[] }[];
		rows?: { tokens: Token[] }[][];
	};
	if (t.type === 'table') {
		return [
			...(t.header ?? []).map((c) => c.tokens),
			...(t.rows ?? []).flat().map((c) => c.tokens)
		];
	}
	const lists: Token[][] = [];
	if (t.items) lists.push(t.items);
	if (t.tokens) lists.push(t.tokens);
	return lists;
}

/** Where a token's raw text starts in `text` at or after `from`, tolerating quote markers. */
function findRaw(text: string, raw: string, from: number, limit: number): number {
	const direct = text.indexOf(raw, from);
	if (direct !== -1 && direct + raw.length <= limit) return direct;
	if (!raw.includes('\n')) return -1;
	// Across line breaks the source repeats blanks and ">" markers that the token's raw lacks.
	const pattern = raw
		.split('\n')
		.map((line) => line.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'))
		.join('\\n[ \\t>]*');
	const re = new RegExp(pattern, 'g');
	re.lastIndex = from;
	const m = re.exec(text);
	return m && m.index + m[0].length <= limit ? m.index : -1;
}

interface Placement {
	text: string;
	toFile: (offset: number) => number;
	lineOf: (offset: number) => number;
	definitionMode: boolean;
	out: Extraction;
}

function placeWikilink(p: Placement, token: Token, at: number): void {
	const raw = token.raw;
	const inner = raw.slice(2, -2);
	const stop = inner.search(/[#|]/);
	const targetText = stop === -1 ? inner : inner.slice(0, stop);
	const t = token as Token & { heading?: string | null; display?: string | null };
	const pipe = inner.indexOf('|');
	const aliasText = pipe === -1 ? null : inner.slice(pipe + 1);
	const start = p.toFile(at + 2);
	p.out.candidates.push({
		kind: 'wikilink',
		charStart: start,
		charEnd: start + targetText.length,
		targetText,
		heading: t.heading ?? null,
		hasAlias: aliasText !== null && aliasText.trim() !== targetText.trim(),
		aliasText,
		innerEnd: p.toFile(at + raw.length - 2),
		angleBracket: false,
		percentEncoded: false,
		referenceDefinition: false,
		href: '',
		line: p.lineOf(at)
	});
}

function placeLink(
	p: Placement,
	token: Token & { href: string },
	at: number,
	definition: boolean
): void {
	const raw = token.raw;
	const path = linkTargetPath(token.href, definition);
	if (path === null) return;
	const line = p.lineOf(at);
	const unplaced = (reason: UnplacedLink['reason'], referenceUse = false): void => {
		p.out.unplaced.push({
			kind: 'markdown-link',
			targetText: token.href,
			line,
			reason,
			referenceUse,
			referenceDefinition: definition
		});
	};
	let destStart: number;
	if (definition) {
		const colon = raw.indexOf(']:');
		if (colon === -1) return unplaced('ambiguous-position');
		destStart = colon + 2;
		while (raw[destStart] === ' ' || raw[destStart] === '\t' || raw[destStart] === '\n')
			destStart++;
	} else {
		const open = raw.lastIndexOf('](');
		if (open === -1) return unplaced('ambiguous-position', true);
		destStart = open + 2;
		while (raw[destStart] === ' ' || raw[destStart] === '\t') destStart++;
	}
	const angle = raw[destStart] === '<';
	if (angle) destStart += 1;
	const written = raw.slice(destStart);
	if (!written.startsWith(token.href)) return unplaced('ambiguous-position');
	const hash = definition ? token.href.search(/[?#]/) : token.href.indexOf('#');
	const targetText = hash === -1 ? token.href : token.href.slice(0, hash);
	const start = p.toFile(at + destStart);
	p.out.candidates.push({
		kind: 'markdown-link',
		charStart: start,
		charEnd: start + targetText.length,
		targetText,
		heading: hash === -1 ? null : token.href.slice(hash + 1),
		hasAlias: false,
		aliasText: null,
		innerEnd: start + targetText.length,
		angleBracket: angle,
		percentEncoded: /%[0-9A-Fa-f]{2}/.test(token.href),
		referenceDefinition: definition,
		href: token.href,
		line
	});
}

function placeTokens(p: Placement, tokens: Token[], from: number, limit: number): void {
	let cursor = from;
	for (const token of tokens) {
		const type = token.type;
		if (type === 'code' || type === 'codespan' || type === 'html') {
			const at = findRaw(p.text, token.raw, cursor, limit);
			if (at !== -1) cursor = at + token.raw.length;
			continue;
		}
		const interesting =
			type === 'wikiLink' ||
			type === 'link' ||
			(type === 'def' && p.definitionMode) ||
			childLists(token).length > 0;
		if (!interesting) {
			const at = token.raw ? findRaw(p.text, token.raw, cursor, limit) : -1;
			if (at !== -1) cursor = at + token.raw.length;
			continue;
		}
		const at = findRaw(p.text, token.raw, cursor, limit);
		if (at === -1) {
			if (type === 'wikiLink' || type === 'link')
				p.out.unplaced.push({
					kind: type === 'wikiLink' ? 'wikilink' : 'markdown-link',
					targetText:
						(token as { target?: string; href?: string }).target ??
						(token as { href?: string }).href ??
						'',
					line: p.lineOf(cursor),
					reason: 'could-not-be-placed',
					referenceUse: false,
					referenceDefinition: false
				});
			continue;
		}
		if (type === 'wikiLink') placeWikilink(p, token, at);
		else if (type === 'link') placeLink(p, token as Token & { href: string }, at, false);
		else if (type === 'def') placeLink(p, token as Token & { href: string }, at, true);
		if (type !== 'link')
			for (const children of childLists(token)) placeTokens(p, children, at, at + token.raw.length);
		cursor = at + token.raw.length;
	}
}

function extractOnce(content: string, definitionMode: boolean): Extraction | null {
	const { frontmatter, body } = splitFrontmatter(content);
	// Carriage returns are read as line breaks by the lexer: work on "\n" text, map back after.
	const offsets: number[] = [];
	let text = '';
	for (let i = 0; i < body.length; i++) {
		const c = body[i] as string;
		if (c === '\r') {
			if (body[i + 1] === '\n') continue;
			text += '\n';
		} else text += c;
		offsets.push(i);
	}
	offsets.push(body.length);
	const shift = frontmatter.length;
	const frontLines = frontmatter.split('\n').length - 1;
	const lineStarts = [0];
	for (let i = 0; i < text.length; i++) if (text[i] === '\n') lineStarts.push(i + 1);
	let tokens: Token[];
	try {
		tokens = lexMarkdown(text);
	} catch {
		return null;
	}
	const out: Extraction = { candidates: [], unplaced: [] };
	const p: Placement = {
		text,
		toFile: (offset) => shift + (offsets[offset] ?? body.length),
		lineOf: (offset) => {
			let lo = 0;
			let hi = lineStarts.length - 1;
			while (lo < hi) {
				const mid = (lo + hi + 1) >> 1;
				if ((lineStarts[mid] as number) <= offset) lo = mid;
				else hi = mid - 1;
			}
			return frontLines + lo + 1;
		},
		definitionMode,
		out
	};
	let cursor = 0;
	for (const token of tokens) {
		const at = token.raw === '' ? cursor : text.indexOf(token.raw, cursor);
		if (at === -1) {
			out.unplaced.push({
				kind: 'markdown-link',
				targetText: '',
				line: p.lineOf(cursor),
				reason: 'could-not-be-placed',
				referenceUse: false,
				referenceDefinition: false
			});
			continue;
		}
		const end = at + token.raw.length;
		if (!SKIPPED_BLOCKS.has(token.type)) placeTokens(p, [token], at, end);
		cursor = end;
	}
	// Overlapping candidates cannot be rewritten independently.
	const sorted = [...out.candidates].sort((a, b) => a.charStart - b.charStart);
	const overlapping = new Set<LinkCandidate>();
	for (let i = 1; i < sorted.length; i++) {
		const prev = sorted[i - 1] as LinkCandidate;
		const cur = sorted[i] as LinkCandidate;
		if (cur.charStart < prev.charEnd) {
			overlapping.add(prev);
			overlapping.add(cur);
		}
	}
	for (const c of overlapping) {
		out.unplaced.push({
			kind: c.kind,
			targetText: c.targetText,
			line: c.line,
			reason: 'overlapping-range',
			referenceUse: false,
			referenceDefinition: c.referenceDefinition
		});
	}
	out.candidates = sorted.filter((c) => !overlapping.has(c));
	return out;
}

const cache = new Map<string, Extraction | null>();
let cacheLimit = 1000;

/** Raises the extraction cache for a run over many notes. */
export function sizeExtractionCache(notes: number): void {
	cacheLimit = Math.max(1000, notes);
}

export function clearExtractionCache(): void {
	cache.clear();
	cacheLimit = 1000;
}

/** The placed and verified links of a note, or null when its text cannot be lexed. */
export function extractLinks(content: string, definitionMode = false): Extraction | null {
	const key = `${definitionMode ? 'd' : 'n'}:${content}`;
	if (cache.has(key)) return cache.get(key) ?? null;
	const result = verify(content, definitionMode);
	cache.set(key, result);
	if (cache.size > cacheLimit) cache.delete(cache.keys().next().value as string);
	return result;
}

function verify(content: string, definitionMode: boolean): Extraction | null {
	const first = extractOnce(content, definitionMode);
	if (!first || first.candidates.length === 0) return first;
	const salt = Math.random().toString(36).slice(2, 8).replace(/\d/g, 'q');
	const words = first.candidates.map(
		(c, i) => `WLVerify${i}x${salt}${c.kind === 'markdown-link' ? '.md' : ''}`
	);
	let probe = content;
	for (let i = first.candidates.length - 1; i >= 0; i--) {
		const c = first.candidates[i] as LinkCandidate;
		probe = probe.slice(0, c.charStart) + words[i] + probe.slice(c.charEnd);
	}
	const second = extractOnce(probe, definitionMode);
	const verified: LinkCandidate[] = [];
	const unplaced = [...first.unplaced];
	first.candidates.forEach((c, i) => {
		const ofKind = (list: LinkCandidate[]) => list.filter((x) => x.kind === c.kind);
		const ordinal = ofKind(first.candidates).indexOf(c);
		const carrying = second
			? ofKind(second.candidates).filter((x) => x.targetText === words[i])
			: [];
		const match = carrying.length === 1 ? carrying[0] : undefined;
		const ok =
			match !== undefined &&
			second !== null &&
			ofKind(second.candidates).indexOf(match) === ordinal &&
			match.heading === c.heading &&
			match.hasAlias === c.hasAlias &&
			match.angleBracket === c.angleBracket;
		if (ok) verified.push(c);
		else
			unplaced.push({
				kind: c.kind,
				targetText: c.targetText,
				line: c.line,
				reason: 'verification-failed',
				referenceUse: false,
				referenceDefinition: c.referenceDefinition
			});
	});
	return { candidates: verified, unplaced };
}

// ------------------------------------------------------------------ resolution

const fold = (text: string) => text.normalize('NFC').toLowerCase();
const stem = (name: string) => (name.toLowerCase().endsWith('.md') ? name.slice(0, -3) : name);

function compareRecords(sourceFolderId: string | null) {
	return (a: LocalFile, b: LocalFile) => {
		const aHome = a.folderId === sourceFolderId ? 0 : 1;
		const bHome = b.folderId === sourceFolderId ? 0 : 1;
		if (aHome !== bHome) return aHome - bHome;
		if (a.relativePath.length !== b.relativePath.length)
			return a.relativePath.length - b.relativePath.length;
		if (a.relativePath !== b.relativePath) return a.relativePath < b.relativePath ? -1 : 1;
		if (a.folderId !== b.folderId) return (a.folderId ?? '') < (b.folderId ?? '') ? -1 : 1;
		return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
	};
}

export interface Resolver {
	wikilink(target: string, sourceFolderId: string | null): LocalFile | null;
	relative(source: LocalFile, href: string): LocalFile | null;
	shortestWikilink(record: LocalFile, sourceFolderId: string | null): string | null;
	byId(id: string): LocalFile | null;
}

/** Resolves links against one list of records (only records of tracked folders count). */
export function createResolver(records: LocalFile[]): Resolver {
	const notes = records.filter((r) => r.folderId !== null && r.status !== 'missing');
	const byId = new Map(records.map((r) => [r.id, r]));
	const byPath = new Map(notes.map((r) => [`${r.folderId}\n${fold(r.relativePath)}`, r]));
	const wikiCache = new Map<string, LocalFile | null>();

	function wikilink(target: string, sourceFolderId: string | null): LocalFile | null {
		const key = fold((target.split('|')[0] ?? '').trim());
		const cacheKey = `${sourceFolderId}\n${key}`;
		if (wikiCache.has(cacheKey)) return wikiCache.get(cacheKey) ?? null;
		const dashes = (s: string) => s.replace(/-/g, ' ');
		const tiers: ((r: LocalFile) => boolean)[] = [
			(r) => {
				const path = `/${fold(r.relativePath)}`;
				return path.endsWith(`/${key}.md`) || path.endsWith(`/${key}`);
			},
			(r) => fold(stem(r.name)) === key,
			(r) => dashes(fold(stem(r.name))) === dashes(key)
		];
		let found: LocalFile | null = null;
		for (const scope of [notes.filter((r) => r.folderId === sourceFolderId), notes]) {
			for (const tier of tiers) {
				const matches = scope.filter(tier).sort(compareRecords(sourceFolderId));
				if (matches.length) {
					found = matches[0] as LocalFile;
					break;
				}
			}
			if (found) break;
		}
		wikiCache.set(cacheKey, found);
		return found;
	}

	function relative(source: LocalFile, href: string): LocalFile | null {
		const decoded = decode(href);
		if (decoded.startsWith('/') || /^[A-Za-z]:[/\\]/.test(decoded)) return null;
		const dir = source.relativePath.split('/').slice(0, -1);
		for (const segment of decoded.split('/')) {
			if (segment === '' || segment === '.') continue;
			if (segment === '..') {
				if (dir.length === 0) return null;
				dir.pop();
			} else dir.push(segment);
		}
		return byPath.get(`${source.folderId}\n${fold(dir.join('/'))}`) ?? null;
	}

	function shortestWikilink(record: LocalFile, sourceFolderId: string | null): string | null {
		const segments = stem(record.relativePath).split('/');
		for (let k = 1; k <= segments.length; k++) {
			const candidate = segments.slice(-k).join('/');
			if (wikilink(candidate, sourceFolderId)?.id === record.id) return candidate;
		}
		return null;
	}

	return { wikilink, relative, shortestWikilink, byId: (id) => byId.get(id) ?? null };
}
