/** Runs the meaning check over a list of documents and counts the outcomes. */
import { check, type Outcome } from './meaningCheck';
import type { Document } from './corpus';

export interface Failure {
	name: string;
	outcome: Outcome;
	idempotent: boolean;
	expected?: string;
	actual?: string;
	error?: string;
}

export interface Figures {
	documents: number;
	/** Saved with the same meaning (byte-identical ones included). */
	kept: number;
	/** Byte-identical after only the documented normalisations. */
	identical: number;
	/** A second round trip changed nothing. */
	idempotent: number;
	refused: number;
	changed: number;
	failures: Failure[];
}

/** The first place two renderings differ, with some context on each side. */
function around(expected = '', actual = ''): [string, string] {
	let i = 0;
	while (i < expected.length && expected[i] === actual[i]) i++;
	return [expected.slice(Math.max(0, i - 80), i + 120), actual.slice(Math.max(0, i - 80), i + 120)];
}

export function figuresOf(documents: readonly Document[]): Figures {
	const figures: Figures = {
		documents: documents.length,
		kept: 0,
		identical: 0,
		idempotent: 0,
		refused: 0,
		changed: 0,
		failures: []
	};
	for (const doc of documents) {
		const verdict = check(doc.text, doc.flavour);
		if (verdict.outcome === 'identical') figures.identical++;
		if (verdict.outcome === 'identical' || verdict.outcome === 'kept') figures.kept++;
		if (verdict.outcome === 'refused') figures.refused++;
		if (verdict.outcome === 'changed') figures.changed++;
		if (verdict.idempotent) figures.idempotent++;
		if (verdict.outcome === 'changed' || !verdict.idempotent) {
			const [expected, actual] = around(verdict.expectedHtml, verdict.actualHtml);
			figures.failures.push({
				name: doc.name,
				outcome: verdict.outcome,
				idempotent: verdict.idempotent,
				expected,
				actual,
				...(verdict.error ? { error: verdict.error } : {})
			});
		}
	}
	return figures;
}

export function summary(label: string, f: Figures): string {
	return (
		`${label}: ${f.documents} documents, ${f.kept} kept (${f.identical} byte-identical), ` +
		`${f.idempotent} idempotent, ${f.refused} refused, ${f.changed} changed`
	);
}
