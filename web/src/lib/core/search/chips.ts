/**
 * The front-matter filter chips of a query: one per field filter, saying what it keeps and
 * whether any document has its key at all.
 */
import type { FieldStats } from './frontmatterIndex';
import { parseFieldFilters, removeFieldFilterToken, splitTypeFilters } from './query';

export interface FieldChip {
	/** The filter's place among the query's field filters. */
	n: number;
	key: string;
	text: string;
	/** No document has the key. */
	unknown: boolean;
	title: string;
	label: string;
}

export function fieldChips(query: string, stats: ReadonlyMap<string, FieldStats>): FieldChip[] {
	return parseFieldFilters(splitTypeFilters(query).query).filters.map((filter, n) => {
		const text = `${filter.key}: ${filter.op === 'lt' ? '< ' : ''}${filter.value}`;
		const unknown = !stats.has(filter.key);
		const remove = `Remove filter ${text}`;
		return {
			n,
			key: filter.key,
			text,
			unknown,
			title: unknown ? `No document has the ${filter.key} field` : remove,
			label: unknown ? `${remove}; no document has the ${filter.key} field` : remove
		};
	});
}

/** The query without the chip's filter (the text around it joined with one space). */
export function withoutChip(query: string, n: number): string {
	const rest = splitTypeFilters(query).query;
	const head = query.slice(0, query.length - rest.length);
	return `${head}${removeFieldFilterToken(rest, n)}`.trim();
}
