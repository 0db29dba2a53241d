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

	test("searches of one finder that go back and forth give indexOf's answers", () => {
		// Two needles end their first line the same: they share the repeated line's key.
		const repeated = 'same long line\nA\n'.repeat(20) + 'same long line\nB\n'.repeat(20);
		const finder = new TextFinder(repeated);
		const froms = [0, 300, 40, 41, 700, 10, 500, 320, 319, 0, repeated.length];
		for (const needle of ['same long line\nA\n', 'same long line\nB\n'])
			for (const from of froms)
				expect(finder.indexOf(needle, from), `${needle} from ${from}`).toBe(
					repeated.indexOf(needle, from)
				);
	});

	test('lines whose keys hash the same are told apart', () => {
		// "Aa" and "BB" hash the same, and so do the lines' last characters that end in them.
		const colliding = 'first line Aa\nsecond line BB\nthird line Aa\nfourth line BB\n';
		const finder = new TextFinder(colliding);
		for (const needle of [
			'third line Aa\n',
			'second line BB\nthird',
			'fourth line BB\n',
			'x line BB\n'
		])
			for (const from of [0, 5, 20, 30, 45, colliding.length])
				expect(finder.indexOf(needle, from), `${needle} from ${from}`).toBe(
					colliding.indexOf(needle, from)
				);
	});

	describe('needles sought together', () => {
		const long = [
			'<!-- once -->\n',
			'   <!-- indented -->\n',
			'\t<!-- indented -->\n',
			'<img src="a.png">\n',
			'aaaaaaaaaaaa\n',
			'<img src="a.png"> twice <img src="a.png">\n',
			'naïve – ünïcode 😀 text\n',
			'## Status (1)\n\n',
			'<!-- end -->'
		].join('');
		const together: Array<[string, string]> = [
			['once', '<!-- once -->'],
			['three times, one inside a line', '<img src="a.png">'],
			['overlapping itself', 'aaaaaaaaa'],
			['at the text start', '<!-- once'],
			['indented: anchored past its blanks', '   <!-- indented -->'],
			['indented by a tab', '\t<!-- indented -->'],
			['blanks more than the text has before the anchor', '     <!-- once'],
			['blanks the text lacks there', '  <!-- once -->'],
			['a few characters past the blanks: anchored on a blank', '   ab\t<!-- e'],
			['blanks alone', ' '.repeat(12)],
			['at the text end', '<!-- end -->'],
			['past the text end', '<!-- end -->x'],
			['outside the basic plane', 'ünïcode 😀 text'],
			['missing', '<!-- absent -->'],
			['shorter than a key: indexOf', 'twice'],
			['keyed by a line: not sought together', '## Status (1)\n\n'],
			['whole text', long]
		];
		const froms = [-3, 0, 1, 13, 14, 30, 31, 50, 60, 70, 100, long.length, long.length + 5];

		test.each(together)('%s', (_name, needle) => {
			const finder = new TextFinder(long);
			finder.seekTogether([needle, ...together.map(([, other]) => other)]);
			for (const from of froms)
				expect(finder.indexOf(needle, from), `from ${from}`).toBe(long.indexOf(needle, from));
		});

		test('a first character too frequent for its needles: indexOf', () => {
			const frequent = 'a'.repeat(10_000) + 'aaaaaaaab and aaaaaaaab';
			const finder = new TextFinder(frequent);
			finder.seekTogether(['aaaaaaaab', 'aaaaaaaaaaac']);
			for (const needle of ['aaaaaaaab', 'aaaaaaaaaaac'])
				for (const from of [0, 10_001, frequent.length - 3])
					expect(finder.indexOf(needle, from)).toBe(frequent.indexOf(needle, from));
		});

		test('a text shorter than a key, and needles sought together again', () => {
			const finder = new TextFinder('short');
			finder.seekTogether(['short text here']);
			finder.seekTogether(['short text here', 'another needle']);
			expect(finder.indexOf('short text here', 0)).toBe(-1);
			expect(finder.indexOf('short', 0)).toBe(0);
		});
	});
});
