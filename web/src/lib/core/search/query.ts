/**
 * The sidebar's query language: type filters ("@html" …) at the very start, front-matter field
 * filters ("status:draft", "due:<today", "title:\"a b\"") anywhere after white space, and the
 * free text that is left. Anything that does not complete a rule stays free text, so a half-typed
 * filter never hides the user's words.
 */

export type SearchFilterId = 'shared' | 'html' | 'yaml' | 'json';

export interface SearchFilterDef {
	id: SearchFilterId;
	label: string;
	prefix: string;
	description: string;
}

/** The type filters in the order the Filters menu offers them. */
export const SEARCH_FILTERS: readonly SearchFilterDef[] = [
	{
		id: 'shared',
		label: 'Shared',
		prefix: '@shared',
		description: 'Files with an active Share-to-cloud link'
	},
	{ id: 'html', label: 'HTML', prefix: '@html', description: 'HTML files (.html, .htm)' },
	{ id: 'yaml', label: 'YAML', prefix: '@yaml', description: 'YAML data files (.yaml, .yml)' },
	{ id: 'json', label: 'JSON', prefix: '@json', description: 'JSON files (.json)' }
];

export type FileKind = 'md' | 'html' | 'yaml' | 'json';

/** A file's kind from its name's extension. */
export function fileKindOf(name: string): FileKind {
	const lower = name.toLowerCase();
	if (lower.endsWith('.html') || lower.endsWith('.htm')) return 'html';
	if (lower.endsWith('.json')) return 'json';
	if (lower.endsWith('.yaml') || lower.endsWith('.yml')) return 'yaml';
	return 'md';
}

const TYPE_FILTER = /^@(shared|html|yaml|json)(?![\p{L}\p{N}_])\s*/iu;

/** Splits the leading type filters off a query; the rest is returned as written. */
export function splitTypeFilters(query: string): { filters: SearchFilterId[]; query: string } {
	const filters: SearchFilterId[] = [];
	let rest = query.replace(/^\s+/u, '');
	for (let m = TYPE_FILTER.exec(rest); m; m = TYPE_FILTER.exec(rest)) {
		const id = (m[1] as string).toLowerCase() as SearchFilterId;
		if (!filters.includes(id)) filters.push(id);
		rest = rest.slice(m[0].length);
	}
	return { filters, query: filters.length ? rest : query };
}

export interface FieldFilter {
	key: string;
	op: 'eq' | 'lt';
	value: string;
}

export interface FieldFilterToken {
	filter: FieldFilter;
	/** Where the token starts and ends (exclusive) in the parsed text, in UTF-16 units. */
	start: number;
	end: number;
}

export interface ParsedFieldFilters {
	filters: FieldFilter[];
	freeText: string;
	tokens: FieldFilterToken[];
}

const KEY = /[\p{L}_][\p{L}\p{N}_-]*/uy;

/** The quoted value starting at `at` (on its opening quote) and where it ends, or null. */
function readQuoted(text: string, at: number): { value: string; end: number } | null {
	let value = '';
	for (let i = at + 1; i < text.length; i++) {
		const c = text[i] as string;
		if (c === '\\' && (text[i + 1] === '"' || text[i + 1] === '\\')) {
			value += text[++i];
			continue;
		}
		if (c === '"') {
			const after = text[i + 1];
			if (value === '' || (after !== undefined && !/\s/u.test(after))) return null;
			return { value, end: i + 1 };
		}
		value += c;
	}
	return null;
}

/** The field filter token starting at `at`, or null when the text there is not one. */
function readToken(text: string, at: number): FieldFilterToken | null {
	KEY.lastIndex = at;
	const key = KEY.exec(text);
	if (!key) return null;
	let i = at + key[0].length;
	if (text[i] !== ':') return null;
	i++;
	let op: FieldFilter['op'] = 'eq';
	if (text[i] === '<') {
		op = 'lt';
		i++;
	}
	if (text[i] === '"') {
		const quoted = readQuoted(text, i);
		if (!quoted) return null;
		return { filter: { key: key[0], op, value: quoted.value }, start: at, end: quoted.end };
	}
	let end = i;
	while (end < text.length && !/\s/u.test(text[end] as string)) end++;
	if (end === i) return null;
	return { filter: { key: key[0], op, value: text.slice(i, end) }, start: at, end };
}

/** Finds the field filters of a text (type filters already split off). */
export function parseFieldFilters(text: string): ParsedFieldFilters {
	const tokens: FieldFilterToken[] = [];
	let free = '';
	let i = 0;
	while (i < text.length) {
		const atBoundary = i === 0 || /\s/u.test(text[i - 1] as string);
		const token = atBoundary ? readToken(text, i) : null;
		if (token) {
			tokens.push(token);
			free += ' ';
			i = token.end;
			continue;
		}
		free += text[i];
		i++;
	}
	const freeText = tokens.length ? free.replace(/\s+/gu, ' ').trim() : free.trim();
	return { filters: tokens.map((t) => t.filter), freeText, tokens };
}

export interface ParsedQuery {
	typeFilters: SearchFilterId[];
	fieldFilters: FieldFilter[];
	freeText: string;
}

export function parseQuery(query: string): ParsedQuery {
	const typed = splitTypeFilters(query);
	const fields = parseFieldFilters(typed.query);
	return { typeFilters: typed.filters, fieldFilters: fields.filters, freeText: fields.freeText };
}

export function queryFreeText(query: string): string {
	return parseQuery(query).freeText;
}

export function queryHasFilters(query: string): boolean {
	const parsed = parseQuery(query);
	return parsed.typeFilters.length > 0 || parsed.fieldFilters.length > 0;
}

/**
 * The query without its n-th field filter token; the text on both sides is joined with one space.
 * Positions are those of `parseFieldFilters` on the same text.
 */
export function removeFieldFilterToken(text: string, n: number): string {
	const token = parseFieldFilters(text).tokens[n];
	if (!token) return text;
	const before = text.slice(0, token.start).replace(/\s+$/u, '');
	const after = text.slice(token.end).replace(/^\s+/u, '');
	return before && after ? `${before} ${after}` : before + after;
}

export interface FieldValueSlot {
	key: string;
	value: string;
	/** Where the typed value starts and ends, in UTF-16 units (the opening quote excluded). */
	valueStart: number;
	valueEnd: number;
	quoted: boolean;
}

const SLOT = /(?:^|\s)([\p{L}_][\p{L}\p{N}_-]*):<?(?:"([^"]*)|([^\s"]*))$/u;

/** The field value the caret stands in, when it stands in one still being typed. */
export function fieldValueSlotAt(text: string, caret: number): FieldValueSlot | null {
	const head = text.slice(0, caret);
	const m = SLOT.exec(head);
	if (!m) return null;
	const quoted = m[2] !== undefined;
	const value = (quoted ? m[2] : m[3]) as string;
	const valueStart = caret - value.length;
	let valueEnd = caret;
	if (quoted) {
		while (valueEnd < text.length && text[valueEnd] !== '"') valueEnd++;
	} else {
		while (valueEnd < text.length && !/\s/u.test(text[valueEnd] as string)) valueEnd++;
	}
	return {
		key: m[1] as string,
		value: text.slice(valueStart, valueEnd),
		valueStart,
		valueEnd,
		quoted
	};
}

/** A value as a filter writes it: quoted with \\ and \" escapes when it needs to be. */
export function quoteFieldValue(value: string, forceQuotes = false): string {
	if (!forceQuotes && value !== '' && !/[\s"\\]/u.test(value)) return value;
	return `"${value.replace(/[\\"]/gu, (c) => `\\${c}`)}"`;
}
