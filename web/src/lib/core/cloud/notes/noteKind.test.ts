import { describe, expect, it } from 'vitest';
import { noteKind, type KindFields } from './noteKind';

describe('noteKind', () => {
	it.each<[string, KindFields | null, string]>([
		['no note', null, 'md'],
		['plain note', { content_type: 'markdown' }, 'md'],
		['dashboard by content type', { content_type: 'html_dashboard' }, 'html'],
		['dashboard by metadata', { metadata: { content_type: 'html_dashboard' } }, 'html'],
		['html flag', { is_html: true }, 'html'],
		// A dashboard that also carries records is shown as the dashboard it is.
		['dashboard beats collection', { is_html: true, is_collection: true }, 'html'],
		['collection flag', { is_collection: true }, 'yaml'],
		['collection flag in metadata', { metadata: { is_collection: true } }, 'yaml'],
		['records list', { metadata: { vault_data: [] } }, 'yaml'],
		['records that are not a list', { metadata: { vault_data: { a: 1 } } }, 'md'],
		['collection flag false', { is_collection: false }, 'md']
	])('%s', (_name, note, kind) => {
		expect(noteKind(note)).toBe(kind);
	});
});
