/**
 * Front-matter fields of every indexed file, for the search's field filters and the value
 * suggestions. Blocks are read as YAML with the JSON schema, so aliases, tags and custom types
 * cannot run code or blow up; a block that does not parse simply gives no fields.
 */
import yaml from 'js-yaml';
import { frontmatterYaml, splitFrontmatter } from '$lib/core/markdown/shared/frontmatter';
import type { FieldFilter } from './query';

export type FieldValues = Map<string, string[]>;

export interface FieldStats {
	docCount: number;
	valueCounts: Map<string, number>;
	distinctCount: number;
	occurrences: number;
}

export interface RankedValue {
	value: string;
	count: number;
}

const isScalar = (v: unknown): v is string | number | boolean =>
	typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean';

/** The fields of a note's front matter: each key's scalar value, or a list's distinct scalars. */
export function extractFieldValues(content: string): FieldValues {
	const fields: FieldValues = new Map();
	const block = frontmatterYaml(splitFrontmatter(content).frontmatter);
	if (block.trim() === '') return fields;
	let data: unknown;
	try {
		data = yaml.load(block, { schema: yaml.JSON_SCHEMA });
	} catch {
		return fields;
	}
	if (data === null || typeof data !== 'object' || Array.isArray(data)) return fields;
	for (const [key, raw] of Object.entries(data as Record<string, unknown>)) {
		const values = isScalar(raw)
			? [String(raw)]
			: Array.isArray(raw)
				? [...new Set(raw.filter(isScalar).map(String))]
				: [];
		if (values.length) fields.set(key, values);
	}
	return fields;
}

/** A "YYYY-MM-DD" text as a UTC day number, or null when it is not a real calendar date. */
export function utcDay(text: string): number | null {
	const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
	if (!m) return null;
	const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
	const time = Date.UTC(y, mo - 1, d);
	const date = new Date(time);
	if (date.getUTCFullYear() !== y || date.getUTCMonth() !== mo - 1 || date.getUTCDate() !== d)
		return null;
	return time / 86_400_000;
}

function localToday(now: Date): string {
	const pad = (n: number) => String(n).padStart(2, '0');
	return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

export function fieldFilterHolds(
	values: string[] | undefined,
	filter: FieldFilter,
	now: Date
): boolean {
	if (!values) return false;
	if (filter.op === 'eq') return values.includes(filter.value);
	const limit = utcDay(filter.value === 'today' ? localToday(now) : filter.value);
	if (limit === null) return false;
	return values.some((v) => {
		const day = utcDay(v);
		return day !== null && day < limit;
	});
}

export class FrontmatterFieldIndex {
	private files = new Map<string, FieldValues>();
	private allStats: Map<string, FieldStats> | null = null;
	private excluded: { fileId: string; stats: Map<string, FieldStats> } | null = null;
	/** Raised by every change, so holders of ranked values know to ask again. */
	frontmatterValueHarvestGeneration = 0;

	set(fileId: string, content: string): void {
		const fields = extractFieldValues(content);
		if (fields.size) this.files.set(fileId, fields);
		else if (!this.files.delete(fileId)) return;
		this.changed();
	}

	remove(fileId: string): void {
		if (this.files.delete(fileId)) this.changed();
	}

	clear(): void {
		this.files.clear();
		this.changed();
	}

	get trackedFileCount(): number {
		return this.files.size;
	}

	fieldsOf(fileId: string): FieldValues | undefined {
		return this.files.get(fileId);
	}

	private changed(): void {
		this.allStats = null;
		this.excluded = null;
		this.frontmatterValueHarvestGeneration++;
	}

	private compute(excludeFileId?: string): Map<string, FieldStats> {
		const stats = new Map<string, FieldStats>();
		for (const [fileId, fields] of this.files) {
			if (fileId === excludeFileId) continue;
			for (const [key, values] of fields) {
				let entry = stats.get(key);
				if (!entry) {
					entry = { docCount: 0, valueCounts: new Map(), distinctCount: 0, occurrences: 0 };
					stats.set(key, entry);
				}
				entry.docCount++;
				for (const v of values) entry.valueCounts.set(v, (entry.valueCounts.get(v) ?? 0) + 1);
				entry.occurrences += values.length;
			}
		}
		for (const entry of stats.values()) entry.distinctCount = entry.valueCounts.size;
		return stats;
	}

	stats(): Map<string, FieldStats> {
		this.allStats ??= this.compute();
		return this.allStats;
	}

	/** Statistics without one file (the one being edited); the last such file's are cached. */
	statsExcluding(fileId: string | undefined): Map<string, FieldStats> {
		if (fileId === undefined || !this.files.has(fileId)) return this.stats();
		if (this.excluded?.fileId !== fileId) this.excluded = { fileId, stats: this.compute(fileId) };
		return this.excluded.stats;
	}

	getFieldStats(key: string, excludeFileId?: string): FieldStats | undefined {
		return this.statsExcluding(excludeFileId).get(key);
	}

	isEnumLikeField(key: string, excludeFileId?: string): boolean {
		const s = this.getFieldStats(key, excludeFileId);
		if (!s || s.distinctCount < 2 || s.docCount < 3 || s.occurrences <= s.distinctCount)
			return false;
		return (
			s.distinctCount / s.occurrences <= 0.5 || s.distinctCount <= 2 + Math.floor(s.docCount / 3)
		);
	}

	getRankedValues(key: string, excludeFileId?: string): RankedValue[] {
		const s = this.getFieldStats(key, excludeFileId);
		if (!s) return [];
		return [...s.valueCounts]
			.map(([value, count]) => ({ value, count }))
			.sort((a, b) => b.count - a.count || a.value.localeCompare(b.value));
	}

	hasExactValue(key: string, value: string, excludeFileId?: string): boolean {
		return this.getFieldStats(key, excludeFileId)?.valueCounts.has(value) ?? false;
	}

	matchesFilters(fileId: string, filters: FieldFilter[], now = new Date()): boolean {
		const fields = this.files.get(fileId);
		return filters.every((f) => fieldFilterHolds(fields?.get(f.key), f, now));
	}

	/** Two bytes per character of every key and value held. */
	estimateBytes(): number {
		let chars = 0;
		for (const fields of this.files.values())
			for (const [key, values] of fields) {
				chars += key.length;
				for (const v of values) chars += v.length;
			}
		return chars * 2;
	}
}
