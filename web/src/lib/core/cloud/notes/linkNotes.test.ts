import { describe, expect, it } from 'vitest';
import type { RecentNote } from '../api/endpoints';
import { filterLinkNotes, linkNotesOf } from './linkNotes';

const recent = (id: string, title: string, space_id: string, folder_id: string) =>
	({ id, title, space_id, folder_id, folder_name: '', updated_at: '' }) as RecentNote;

describe('notes a link can point at', () => {
	const names = {
		spaceName: (id: string) =>
			id === 'org' ? { name: 'Acme', organisation: true } : { name: 'Mine', organisation: false },
		folderName: (id: string) => ({ f1: 'Plans', f2: 'Home' })[id] ?? null
	};
	const rows = linkNotesOf(
		[
			recent('me', 'Current', 'org', 'f1'),
			recent('a', 'Roadmap', 'org', 'f1'),
			recent('b', '', 'own', 'f2')
		],
		'me',
		names
	);

	it('leaves out the note being edited and names its place', () => {
		expect(rows).toEqual([
			{ id: 'a', title: 'Roadmap', place: 'Acme', folderName: 'Plans' },
			{ id: 'b', title: 'Untitled Note', place: 'Personal', folderName: 'Home' }
		]);
	});

	it.each([
		['ROAD', ['a']],
		['home', ['b']],
		['  ', ['a', 'b']],
		['acme', []]
	])('filter %j', (filter, ids) => {
		expect(filterLinkNotes(rows, filter).map((n) => n.id)).toEqual(ids);
	});
});
