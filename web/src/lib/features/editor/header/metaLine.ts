/** The line under a local note's title: its size, then whether it is saved and when. */

const KIB = 1024;
const MIB = 1024 * 1024;

export function formatFileSize(bytes: number): string {
	if (bytes < KIB) return `${bytes} B`;
	if (bytes < MIB) return `${(bytes / KIB).toFixed(1)} KB`;
	return `${(bytes / MIB).toFixed(1)} MB`;
}

/** The time of day today; else the short month and day (with the year when not this year) and the time. */
export function formatSavedTime(at: number, now: number = Date.now()): string {
	const date = new Date(at);
	const today = new Date(now);
	const time = date.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' });
	if (date.toDateString() === today.toDateString()) return time;
	const day = date.toLocaleDateString('en-US', {
		month: 'short',
		day: 'numeric',
		...(date.getFullYear() === today.getFullYear() ? {} : { year: 'numeric' })
	});
	return `${day}, ${time}`;
}

export function utf8Length(text: string): number {
	return new TextEncoder().encode(text).length;
}

export interface MetaLineInput {
	bytes: number;
	unsaved: boolean;
	/** The file's last modification time (ms since the epoch); 0 when unknown. */
	modifiedAt: number;
	now?: number;
}

export function localMetaLine({ bytes, unsaved, modifiedAt, now }: MetaLineInput): string[] {
	const state = unsaved
		? 'Unsaved changes'
		: modifiedAt > 0
			? `Saved ${formatSavedTime(modifiedAt, now)}`
			: 'Saved';
	return [formatFileSize(bytes), state];
}
