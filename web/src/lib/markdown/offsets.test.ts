import { describe, expect, test } from 'vitest';
import { TextFinder } from './offsets';

describe('TextFinder', () => {
	const text = [
		'# Weekly sync (1)\r\n',
		'\r\n',
		'Present: Ana, Ben.\n',
		'## Status (1)\n',
		'\n',
		'prefix ## Status (1)\n',
		'```data\n',
		'# sales by quarter (1)\n',
		'```\n',
		'## Status (1)\n',
		'\n',
		'tail without break'
	].join('');

	// Every needle is sought from several places: the finder must give indexOf's answer.
	const needles: Array<[string, string]> = [
		['first line long enough', '## Status (1)\n\n'],
		['first line inside a longer line', 'Status (1)\n\n'],
		['key on an inner line', '```data\n# sales by quarter (1)\n```\n'],
		['line ending "\\r\\n" in the text', '# Weekly sync (1)\n\n'],
		['short lines only: indexOf', '\n\n'],
		['no line break: indexOf', 'Ben.'],
		['runs past the text end', 'tail without break\n'],
		['missing', 'Absent: nobody at all\n'],
		['whole text', text]
	];

	test.each(needles)('%s', (_name, needle) => {
		const finder = new TextFinder(text);
		for (const from of [-3, 0, 1, 30, 40, 60, 100, text.length, text.length + 5])
			expect(finder.indexOf(needle, from), `from ${from}`).toBe(text.indexOf(needle, from));
	});

	test('a text of repeated lines gives each occurrence in turn', () => {
		const repeated = 'same long line\n'.repeat(50);
		const finder = new TextFinder(repeated);
		const found: number[] = [];
		for (
			let at = finder.indexOf('same long line\n', 0);
			at >= 0;
			at = finder.indexOf('same long line\n', at + 1)
		)
			found.push(at);
		expect(found).toEqual(Array.from({ length: 50 }, (_, i) => i * 15));
	});
});
