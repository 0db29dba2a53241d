/**
 * A YAML list of records read as a table: its columns (the usual naming keys first, then the
 * rest as first seen), its cells as text, and the message shown when the text is no such list.
 */
import yaml from 'js-yaml';

export const EMPTY_CELL = '—';
export const COLLECTION_HINT =
	'Structured data. Edit via the API (PATCH /api/vault/data/…); the editor is read-only here so the YAML structure is never reformatted.';

const LEADING_COLUMNS = ['slug', 'name', 'title', 'label', 'status'];

export type Collection =
	| { kind: 'table'; columns: string[]; rows: Record<string, unknown>[] }
	| { kind: 'message'; message: string }
	| { kind: 'raw'; message: string; raw: string };

const isRecord = (value: unknown): value is Record<string, unknown> =>
	typeof value === 'object' && value !== null && !Array.isArray(value);

export function collectionColumns(rows: readonly Record<string, unknown>[]): string[] {
	const seen = new Set<string>();
	for (const row of rows) for (const key of Object.keys(row)) seen.add(key);
	const leading = LEADING_COLUMNS.filter((key) => seen.has(key));
	return [...leading, ...[...seen].filter((key) => !LEADING_COLUMNS.includes(key))];
}

export function readCollection(content: string): Collection {
	let data: unknown;
	try {
		data = yaml.load(content);
	} catch (error) {
		const message = error instanceof Error ? error.message : String(error);
		return { kind: 'raw', message: `Showing raw content — ${message}`, raw: content };
	}
	if (data === undefined || data === null || (Array.isArray(data) && data.length === 0))
		return { kind: 'message', message: 'This collection has no entries.' };
	if (!Array.isArray(data))
		return { kind: 'message', message: 'Collection content is not a YAML array.' };
	if (!data.every(isRecord))
		return { kind: 'message', message: 'Collection entries are not all objects.' };
	return { kind: 'table', columns: collectionColumns(data), rows: data };
}

/** A cell's text; null for a missing or null value (shown as an empty cell). */
export function cellText(value: unknown): string | null {
	if (value === undefined || value === null) return null;
	if (typeof value === 'object' && !(value instanceof Date)) {
		try {
			const json = JSON.stringify(value);
			if (json !== undefined) return json;
		} catch {
			// A value JSON cannot write still shows as text.
		}
	}
	if (value instanceof Date) return value.toISOString();
	return String(value);
}

export function entryCount(count: number): string {
	return `${count} ${count === 1 ? 'entry' : 'entries'}`;
}
