/** Saving a cloud note's front matter against the revision the page holds. */
import type { ApiResult } from '../api/apiClient';
import type { CloudNote } from '../notes/cloudNote';
import type { Metadata } from './metadataYaml';

export const METADATA_CONFLICT = 'Note was modified elsewhere. Please refresh and try again.';
export const METADATA_SAVE_FAILED = 'Failed to save metadata';

export type MetadataSave =
	{ ok: true; note: CloudNote; etag: string | null } | { ok: false; message: string };

export type FrontmatterPatch = (
	noteId: string,
	etag: string,
	frontmatter: Metadata | null
) => Promise<ApiResult<unknown>>;

export async function saveMetadata(
	patch: FrontmatterPatch,
	noteId: string,
	etag: string,
	frontmatter: Metadata | null
): Promise<MetadataSave> {
	let answer: ApiResult<unknown>;
	try {
		answer = await patch(noteId, etag, frontmatter);
	} catch (error) {
		return { ok: false, message: (error as Error)?.message || METADATA_SAVE_FAILED };
	}
	if (answer.status === 409) return { ok: false, message: METADATA_CONFLICT };
	if (answer.error || !answer.data) {
		return { ok: false, message: answer.error?.message || METADATA_SAVE_FAILED };
	}
	return { ok: true, note: answer.data as CloudNote, etag: answer.headers.get('ETag') };
}

/** The answer's metadata and revision go into the shown note; its text stays as the editor has it. */
export function mergeSavedMetadata(current: CloudNote, saved: CloudNote): CloudNote {
	return {
		...current,
		metadata: saved.metadata,
		updated_at: saved.updated_at ?? current.updated_at,
		save_count: saved.save_count ?? current.save_count
	};
}
