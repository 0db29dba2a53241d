/**
 * The cloud search's small filter language: "@shared", "@html" and "@yaml" at the start of the
 * text narrow the results; anywhere else they are ordinary words of the query.
 */
import { noteKind, type KindFields } from '../notes/noteKind';

export type SearchFilterId = 'shared' | 'html' | 'yaml';

export interface SearchFilter {
	id: SearchFilterId;
	label: string;
	prefix: string;
	description: string;
}

export const SEARCH_FILTERS: readonly SearchFilter[] = [
	{
		id: 'shared',
		label: 'Shared',
		prefix: '@shared',
		description: 'Notes with active share links'
	},
	{ id: 'html', label: 'HTML', prefix: '@html', description: 'HTML dashboard notes' },
	{ id: 'yaml', label: 'YAML', prefix: '@yaml', description: 'YAML collection notes' }
];

export interface ParsedSearch {
	filters: SearchFilterId[];
	query: string;
}

export function parseSearchFilters(text: string): ParsedSearch {
	let rest = text.trim();
	const filters: SearchFilterId[] = [];
	for (;;) {
		const lower = rest.toLowerCase();
		const found = SEARCH_FILTERS.find(
			(filter) =>
				lower.startsWith(filter.prefix) &&
				(lower.length === filter.prefix.length || /\s/.test(lower[filter.prefix.length]!))
		);
		if (!found) break;
		if (!filters.includes(found.id)) filters.push(found.id);
		rest = rest.slice(found.prefix.length).trimStart();
	}
	return { filters, query: rest.trim() };
}

export function stripSearchFilters(text: string): string {
	return parseSearchFilters(text).query;
}

/** What a filter looks at in a result row or a cached note. */
export interface FilterableRow {
	is_shared?: boolean | null;
	is_html?: boolean | null;
	is_collection?: boolean | null;
	content_type?: string | null;
	metadata?: KindFields['metadata'];
}

export function passesSearchFilters(
	row: FilterableRow,
	filters: readonly SearchFilterId[]
): boolean {
	return filters.every((filter) =>
		filter === 'shared' ? row.is_shared === true : noteKind(row as KindFields) === filter
	);
}

/** The distinct words the service counts against its limit. */
export function distinctSearchTerms(query: string): number {
	return new Set(query.toLowerCase().split(/\s+/).filter(Boolean)).size;
}
