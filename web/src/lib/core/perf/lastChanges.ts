/**
 * Rows of the view-last-changes highlight and the history routing. The same phase tends to
 * repeat with the same outcome (every focus, every save), so a repeated row is counted on the
 * row already in the log instead of filling the log with copies.
 */
import { appendRow, ensurePerfWrite, isPerfLogEnabled, perfRowIsKept, type PerfRow } from './log';

type Fields = Record<string, unknown>;

export type LastChangesLogger = (
	fileId: string | number | null,
	phase: string,
	fields?: Fields | (() => Fields),
	key?: (fields: Fields) => Fields
) => void;

export function createLastChangesLogger(): LastChangesLogger {
	const remembered = new Map<string, { key: string; row: PerfRow }>();
	return (fileId, phase, fields = {}, key) => {
		if (!isPerfLogEnabled()) return;
		const values = typeof fields === 'function' ? fields() : fields;
		const base = { type: 'last-changes', fileId, phase };
		const rowKey = JSON.stringify({ ...base, ...(key ? key(values) : values) });
		const previous = remembered.get(phase);
		const now = Date.now();
		if (previous && previous.key === rowKey && perfRowIsKept(previous.row)) {
			Object.assign(previous.row, values);
			previous.row.repeat = (previous.row.repeat as number) + 1;
			previous.row.lastSeen = now;
			ensurePerfWrite();
			return;
		}
		const row: PerfRow = { t: now, ...base, ...values, repeat: 0, lastSeen: now };
		appendRow(row);
		remembered.set(phase, { key: rowKey, row });
	};
}
