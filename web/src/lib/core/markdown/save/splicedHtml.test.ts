import { expect, test } from 'vitest';
import { piecesSlicer } from './splicedHtml';

test.each([
	['one piece', ['<p>a</p>']],
	['pieces and an empty one between', ['<p>a</p>\n', '<p>b</p>', '', '<p>c</p>', '\n<p>d</p>']],
	['empty pieces at the ends', ['', '<p>a</p>', '<p>b</p>', '']],
	['no pieces', []]
])('slices of %s are the joined text’s', (_name, pieces) => {
	const joined = pieces.join('');
	const slice = piecesSlicer(pieces);
	for (let start = 0; start <= joined.length; start++)
		for (let end = start; end <= joined.length; end++)
			expect(slice(start, end)).toBe(joined.slice(start, end));
});
