/** The word diff shown when a note changed on disk while it was open. */
import { diffWordsWithSpace, type Change } from 'diff';

export interface ExternalDiff {
	parts: Change[];
	added: number;
	removed: number;
}

const words = (text: string): number => text.split(/\s+/).filter(Boolean).length;

export function externalChangeDiff(before: string, current: string): ExternalDiff {
	const parts = diffWordsWithSpace(before.trim(), current.trim());
	let added = 0;
	let removed = 0;
	for (const part of parts) {
		if (part.added) added += words(part.value);
		else if (part.removed) removed += words(part.value);
	}
	return { parts, added, removed };
}
