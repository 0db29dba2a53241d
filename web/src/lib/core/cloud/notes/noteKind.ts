/**
 * What a cloud note holds, for its badge and icon: an HTML dashboard, a YAML collection of
 * records, or markdown.
 */
import type { CloudNoteMetadata } from './cloudNote';

export type NoteKind = 'html' | 'yaml' | 'md';

export interface KindFields {
	content_type?: string | null;
	is_html?: boolean | null;
	is_collection?: boolean | null;
	metadata?: CloudNoteMetadata | null;
	[key: string]: unknown;
}

export const HTML_DASHBOARD = 'html_dashboard';

export function noteKind(note: KindFields | null | undefined): NoteKind {
	if (!note) return 'md';
	const meta = note.metadata ?? {};
	if (note.content_type === HTML_DASHBOARD || meta.content_type === HTML_DASHBOARD) return 'html';
	if (note.is_html === true) return 'html';
	if (note.is_collection === true || meta.is_collection === true) return 'yaml';
	if (Array.isArray(meta.vault_data)) return 'yaml';
	return 'md';
}
