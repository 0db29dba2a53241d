/**
 * What the log may say about a text or a note instead of the text itself: its length and a
 * hash, segment counts, a note's fields without its content.
 */
import type { DiffSegment } from '$lib/core/diff/textDiff';

export interface TextFingerprint {
	/** UTF-16 code units. */
	length: number;
	/** 32-bit FNV-1a over the UTF-16 code units, 8 lowercase hexadecimal digits. */
	hash: string;
}

const FNV_OFFSET_BASIS = 0x811c9dc5;
const FNV_PRIME = 16777619;

export function textFingerprint(text: string | null | undefined): TextFingerprint | null {
	if (typeof text !== 'string') return null;
	let hash = FNV_OFFSET_BASIS;
	for (let i = 0; i < text.length; i += 1) {
		hash ^= text.charCodeAt(i);
		hash = Math.imul(hash, FNV_PRIME);
	}
	return { length: text.length, hash: (hash >>> 0).toString(16).padStart(8, '0') };
}

export interface DiffSegmentSummary {
	segments: number;
	addedSegments: number;
	removedSegments: number;
	equalSegments: number;
}

export function diffSegmentSummary(
	segments: readonly Pick<DiffSegment, 'type'>[]
): DiffSegmentSummary {
	const summary = {
		segments: segments.length,
		addedSegments: 0,
		removedSegments: 0,
		equalSegments: 0
	};
	for (const { type } of segments) {
		if (type === 1) summary.addedSegments += 1;
		else if (type === -1) summary.removedSegments += 1;
		else if (type === 0) summary.equalSegments += 1;
	}
	return summary;
}

/**
 * A cloud note as the log may hold it: without its content and published content, with its
 * metadata reduced to content_type and is_collection, plus the content's length in bytes.
 */
export function summarizeNoteForLog(note: Record<string, unknown>): Record<string, unknown> {
	const { content, metadata, ...rest } = note;
	const summary: Record<string, unknown> = { ...rest };
	delete summary.published_content;
	if (metadata !== undefined) {
		const source =
			metadata !== null && typeof metadata === 'object'
				? (metadata as Record<string, unknown>)
				: {};
		summary.metadata = { content_type: source.content_type, is_collection: source.is_collection };
	}
	summary.content_bytes =
		typeof content === 'string' ? new TextEncoder().encode(content).length : 0;
	return summary;
}
