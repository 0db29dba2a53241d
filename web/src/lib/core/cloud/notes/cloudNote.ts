/**
 * A cloud note as the notes API answers it (the API calls notes "prompts"), and the lighter
 * form in which notes sit in folder lists. Fields the page does not read are kept and passed on.
 */

export interface CloudNoteMetadata {
	content_type?: string;
	vault_data?: unknown;
	is_collection?: boolean;
	frontmatter?: unknown;
	[key: string]: unknown;
}

export interface CloudNote {
	id: string;
	folder_id: string;
	space_id?: string;
	title: string;
	description?: string | null;
	content?: string;
	published_content?: string | null;
	metadata?: CloudNoteMetadata | null;
	updated_at: string;
	save_count?: number;
	deleted_at?: string | null;
	is_shared?: boolean;
	is_published?: boolean;
	slug?: string | null;
	folder_slug?: string | null;
	file_path?: string | null;
	file_bound?: boolean;
	is_mirror?: boolean;
	content_bytes?: number;
	[key: string]: unknown;
}

/** A note as a folder list holds it: no texts, only what the list shows. */
// Not an Omit: over a record with an index signature it would keep the index signature alone.
export type CloudNoteListEntry = CloudNote & { content?: never; published_content?: never };

const encoder = new TextEncoder();

/**
 * Drops the note's texts and its metadata, keeping of the metadata only the content type and
 * whether the note is a collection; the content's size in UTF-8 bytes stays for the list.
 */
export function toListProjection(note: CloudNote): CloudNoteListEntry {
	const { content, published_content: _published, metadata, ...rest } = note;
	void _published;
	const entry: CloudNoteListEntry = { ...rest };
	delete entry.metadata;
	if (metadata) {
		const kept: CloudNoteMetadata = {};
		if (metadata.content_type) kept.content_type = metadata.content_type;
		kept.is_collection =
			metadata.is_collection !== undefined
				? metadata.is_collection
				: Array.isArray(metadata.vault_data) && metadata.vault_data.length > 0;
		entry.metadata = kept;
	}
	if (typeof content === 'string') entry.content_bytes = encoder.encode(content).length;
	return entry;
}
