import { describe, expect, it } from 'vitest';
import { fileCountText, folderLocation, scanStatusText, tooLargeText } from './folderRow';

describe('folder header texts', () => {
	it('counts files and scanned folders with thousands separators', () => {
		expect([0, 1, 2, 10000].map(fileCountText)).toEqual([
			'0 files',
			'1 file',
			'2 files',
			'10000 files'
		]);
		expect(scanStatusText('scanning', 12345)).toBe('Scanning… 12,345 folders checked');
		expect(scanStatusText('indexing', 12345)).toBe('Indexing content…');
		expect(tooLargeText(50000)).toBe('Too large to track fully (50,000 directories scanned)');
	});

	it.each([
		['/home/ann/work/notes', { label: 'work', tooltip: 'work' }],
		['/home/ann/a/b/notes', { label: 'b', tooltip: 'a › b' }],
		['/home/ann/notes', null],
		['/srv/notes', { label: 'srv', tooltip: 'srv' }],
		['C:/Users/Ann/Docs/notes', { label: 'Docs', tooltip: 'Docs' }],
		['C:/notes', null],
		['/notes', null],
		[null, null]
	])('locates %s', (root, expected) => expect(folderLocation(root)).toEqual(expected));
});
