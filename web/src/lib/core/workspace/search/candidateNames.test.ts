// The joined-text search over candidate names marks exactly the files a test of each would keep.
import { describe, expect, it } from 'vitest';
import type { LocalFile } from '$lib/core/files/db';
import { foldText, mayMatchNames, nameQueryWords } from '$lib/core/search/nameMatch';
import { CandidateNames } from './candidateNames';

const record = (relativePath: string): LocalFile =>
	({ id: relativePath, name: relativePath.split('/').pop(), relativePath }) as LocalFile;

const files = [
	'notes/meeting notes.md',
	'Meeting/agenda.md',
	'ab',
	'cd',
	'line\nfeed name.md',
	'İİ-plan.md',
	'über/Plan B.md',
	'lantern/old-LANTERN.md',
	'x/lant',
	'ern.md',
	'last lantern'
].map(record);

const marked = (list: readonly LocalFile[], query: string) => {
	const marks = new Uint8Array(list.length);
	new CandidateNames(list).markHoldingEveryWord(nameQueryWords(query), marks);
	return list.filter((_, at) => marks[at] === 1).map((f) => f.relativePath);
};

describe('candidate names', () => {
	it.each([
		'meeting',
		'MEETING notes',
		'notes meeting',
		'lantern',
		'lantern lantern',
		'old lantern',
		'bc',
		'b',
		'feed',
		'line feed',
		'İ',
		'plan',
		'über plan',
		'agenda meeting',
		'nothing here',
		'x'
	])('%j marks the files whose folded name or path holds every word', (query) => {
		const may = mayMatchNames(query);
		const expected = files
			.filter((f) => may(foldText(f.name)) || may(foldText(f.relativePath)))
			.map((f) => f.relativePath);
		expect(marked(files, query)).toEqual(expected);
	});

	it('marks nothing in an empty list, and a blank query marks every file', () => {
		expect(marked([], 'lantern')).toEqual([]);
		expect(marked(files.slice(0, 3), ' ')).toEqual([
			'notes/meeting notes.md',
			'Meeting/agenda.md',
			'ab'
		]);
	});
});
