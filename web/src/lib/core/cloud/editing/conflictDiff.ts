/**
 * What the conflict dialog shows: the words that the local text adds to and removes from the
 * server's, whitespace differences ignored, with the characters counted on each side.
 */
import { diffWords } from 'diff';

export interface ConflictSegment {
	text: string;
	kind: 'same' | 'added' | 'removed';
}

export interface ConflictDiff {
	segments: ConflictSegment[];
	added: number;
	removed: number;
}

export function conflictDiff(server: string, local: string): ConflictDiff {
	let added = 0;
	let removed = 0;
	const segments = diffWords(server, local).map((part): ConflictSegment => {
		if (part.added) {
			added += part.value.length;
			return { text: part.value, kind: 'added' };
		}
		if (part.removed) {
			removed += part.value.length;
			return { text: part.value, kind: 'removed' };
		}
		return { text: part.value, kind: 'same' };
	});
	return { segments, added, removed };
}
