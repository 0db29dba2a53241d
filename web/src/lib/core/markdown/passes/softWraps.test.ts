import { Lexer, type Token, type Tokens } from 'marked';
import { fixtureNotes } from '../../../../../tests/fixtures/fixtureNotes';
import { describe, expect, it } from 'vitest';
import { durableToken } from '../shared/placeholders';
import { editorHtmlToMarkdown, markdownToEditorHtml } from '../roundtrip';
import { blockStructure } from '../save/canonical';
import { markdownLexer } from '../lex/lexerRules';
import {
	alignWords,
	blockTokensOf,
	fencesIn,
	fencesOf,
	inFenceWith,
	recordSoftWraps,
	restoreSoftWraps,
	singleLineForm
} from './softWraps';
import {
	fenceMask,
	lineShape,
	recordBlockSeparation,
	restoreBlockSeparation
} from './blockSeparation';

const thrice = (block: string, between = 'Between.'): string =>
	[block, between, block, between, block].join('\n\n');

describe('soft wraps of a repeated block', () => {
	// One copy edited must leave the layout of the others alone: a keystroke changes only the
	// block it is typed in.
	it.each([
		[
			'paragraph',
			'The quick brown fox\njumps over the lazy dog.',
			'The quick brown fox jumps over the lazy dog.'
		],
		[
			'list item',
			'- The quick brown fox\n  jumps over the lazy dog.',
			'- The quick brown fox jumps over the lazy dog.'
		],
		[
			'task item',
			'- [ ] The quick brown fox\n  jumps over the lazy dog.',
			'- [ ] The quick brown fox jumps over the lazy dog.'
		],
		[
			'block quote',
			'> The quick brown fox\n> jumps over the lazy dog.',
			'> The quick brown fox jumps over the lazy dog.'
		]
	])('keeps the wrapping of the copies of a %s left unedited', (_name, wrapped, single) => {
		const maps = recordSoftWraps(new Lexer({ gfm: true }).lex(thrice(wrapped)));
		expect(restoreSoftWraps(thrice(single), maps)).toBe(thrice(wrapped));
		const edited = single.replace('lazy', 'sleepy');
		const output = [single, 'Between.', edited, 'Between.', single].join('\n\n');
		expect(restoreSoftWraps(output, maps)).toBe(
			[wrapped, 'Between.', edited, 'Between.', wrapped].join('\n\n')
		);
	});

	it('leaves copies wrapped in different ways in their single-line form once one is edited', () => {
		const a = 'The quick brown fox\njumps over the lazy dog.';
		const b = 'The quick brown fox jumps\nover the lazy dog.';
		const maps = recordSoftWraps(new Lexer({ gfm: true }).lex([a, b, a].join('\n\n')));
		const single = 'The quick brown fox jumps over the lazy dog.';
		expect(restoreSoftWraps([single, single, single].join('\n\n'), maps)).toBe(
			[a, b, a].join('\n\n')
		);
		// Which copy was edited cannot be told: none of the two left takes a layout.
		const output = [single, 'The quick red fox jumps over the lazy dog.', single].join('\n\n');
		expect(restoreSoftWraps(output, maps)).toBe(output);
	});
});

describe('soft wraps of list items, by the shape of their first line', () => {
	// The output's item lines are told from others by their marker, blanks and state before the
	// pattern reads them: each shape must still find its record.
	it.each([
		['a bullet', '* one two\n  three four', '* one two three four'],
		[
			'an ordered marker with a parenthesis',
			'12) one two\n    three four',
			'12) one two three four'
		],
		[
			'blanks and a tab after the marker',
			'-  \tone two\n    three four',
			'-  \tone two three four'
		],
		['a task state', '+ [x] one two\n  three four', '+ [x] one two three four'],
		[
			'a task state written with a capital',
			'- [X] one two\n  three four',
			'- [X] one two three four'
		],
		['emphasis first', '- *one* two\n  three four', '- *one* two three four'],
		['a no-break space first', '- \u00a0one two\n  three four', '- \u00a0one two three four']
	])('%s', (_name, wrapped, single) => {
		const text = ['Before.', wrapped, 'After.'].join('\n\n');
		const maps = recordSoftWraps(new Lexer({ gfm: true }).lex(text));
		expect(restoreSoftWraps(['Before.', single, 'After.'].join('\n\n'), maps)).toBe(text);
	});
});

describe('soft wraps of successive saves', () => {
	const source = [
		'Intro line.',
		'The quick brown fox\njumps over the lazy dog.',
		'- A wrapped\n  list item.',
		'> A wrapped\n> quote.',
		'```\ncode\n```',
		'Plain line.',
		'Another wrapped\nparagraph here.',
		'Last line.'
	].join('\n\n');
	const single = source
		.replace('fox\njumps', 'fox jumps')
		.replace('wrapped\n  list', 'wrapped list')
		.replace('wrapped\n> quote', 'wrapped quote')
		.replace('wrapped\nparagraph', 'wrapped paragraph');
	// Each save's text, as typing makes them one after another.
	const saves = [
		single,
		single.replace('Plain line.', 'Plain lines.'),
		single.replace('Plain line.', 'Plain lines!'),
		single.replace('Plain line.', '```'),
		single.replace('Plain line.', 'Plain.'),
		single.replace('lazy dog.', 'lazy dogs.'),
		single.replace('Intro line.', 'Another wrapped paragraph here.'),
		single.replace('Last line.', 'Last line.\n\nThe quick brown fox jumps over the lazy dog.'),
		single.replace('code', '~~~'),
		single
	];

	it('restores each as a first restore would', () => {
		const maps = recordSoftWraps(new Lexer({ gfm: true }).lex(source));
		const fresh = (): typeof maps => ({
			paragraphs: new Map(maps.paragraphs),
			listItems: new Map(maps.listItems),
			blockquotes: new Map(maps.blockquotes)
		});
		const along = saves.map((text) => restoreSoftWraps(text, maps));
		expect(along[0]).toBe(source);
		saves.forEach((text, i) => expect(along[i], `save ${i}`).toBe(restoreSoftWraps(text, fresh())));
	});
});

describe('soft wraps of quotes whose lines lack their marker or hold another quote', () => {
	// A quote's blocks are found among its lines in order: a lazy line (no marker) reads like a
	// later block's first line, and taking it for one lost the whole quote to an escaped paragraph.
	it.each([
		['a lazy line, then a wrapped paragraph', '> a\nx\n> y\n>\n> x\n> y'],
		['the same, ending in a line break', '> a\nx\n> y\n>\n> x\n> y\n'],
		['the same, indented', '  > a\nx\n  > y\n  >\n  > x\n  > y\n'],
		['the same, with no blank after the markers', '> a\nx\n>y\n>\n>x\n>y\n'],
		['an indented lazy line', '> a\n  x\n> y\n>\n> x\n> y\n'],
		['a lazy line as the last of the first paragraph', '> a\n> b\nc\n>\n> b\n> c\n'],
		['a wrapped paragraph after an empty marker line', '> a\n>\n> b\n> c\nb\n> c\n'],
		['empty marker lines around', '>\n> a\n> b\n>\n>\n> a\n> b\n'],
		['two quotes, the first with a lazy line', '> a\nx\n> y\n\n> x\n> y\n'],
		['a nested quote, then its words wrapped outside it', '> > a\n> > b\n>\n> a\n> b\n'],
		['a nested quote with a lazy line', '> > a\nb\n> > c\n>\n> b\n> c\n'],
		['a paragraph, then a nested quote', '> a\n> > b\n> > c\n>\n> b\n> c\n'],
		['a list item with a lazy line', '> - a\nb\n>\n> b\n> c\n'],
		['a wrapped list item, then its words as a paragraph', '> - a\n>   b\n>\n> a\n> b\n'],
		['a quote in a list item', '- > a\n  x\n  > y\n  >\n  > x\n  > y\n']
	])('loads %s as a quote and saves it as it was', (_name, text) => {
		const { html, context } = markdownToEditorHtml(text);
		expect(html).toContain('<blockquote>');
		expect(editorHtmlToMarkdown(html, context)).toBe(text);
	});

	it('records each paragraph of a quote at its own lines, not at like lines of an earlier one', () => {
		const source = '> a\n> x\n>y\n>\n> x\n> y';
		const maps = recordSoftWraps(new Lexer({ gfm: true }).lex(source));
		expect(restoreSoftWraps('> a x y\n>\n> x y', maps)).toBe(source);
	});
});

describe('block separation of a repeated section', () => {
	// The serializer parts blocks by one blank line and the recorded gaps put back the author's
	// own; one copy edited must leave the gaps of the others alone, as it leaves their wrapping.
	const copies = (sections: string[], between: string): string =>
		sections.flatMap((s, i) => (i === 0 ? [s] : [between, s])).join('\n\n');
	it.each([
		['a heading and its paragraph', '', '## Section\nBody text.', 'Body text', 'Between.'],
		['a paragraph and its list', '', 'Lead in:\n- item', 'Lead in', 'Between.'],
		['the same in a list item', '- a\n\n', '  Lead in:\n  - item', 'Lead in', '  Between.']
	])(
		'keeps the gaps of the copies of %s left unedited',
		(_name, before, section, word, between) => {
			const written = section.replace('\n', '\n\n');
			const edited = written.replace(word, word + ' edited');
			const separation = recordBlockSeparation(
				before + copies([section, section, section], between)
			);
			const restore = (sections: string[]): string =>
				restoreBlockSeparation(before + copies(sections, between), separation);
			expect(restore([written, written, written])).toBe(
				before + copies([section, section, section], between)
			);
			expect(restore([written, edited, written])).toBe(
				before + copies([section, edited, section], between)
			);
			expect(restore([written, written])).toBe(before + copies([section, section], between));
			// One copy more than the note held: which is new cannot be told, so none takes the gap.
			const four = [written, written, written, written];
			expect(restore(four)).toBe(before + copies(four, between));
		}
	);
});

describe('block separation of pairs whose unescaped forms meet', () => {
	// A pair written with escapes is looked for in its unescaped form too; where that form is
	// another pair's, the two are one pair with the gap of the one recorded last, not a pair
	// of two gaps that no copy may take.
	it.each([
		['escaped first', '# a \\*b\\*\nc\n\n# a *b*\n\nc', '# a *b*\n\nc'],
		['escaped last', '# a *b*\n\nc\n\n# a \\*b\\*\nc', '# a *b*\nc']
	])('%s', (_name, source, restored) => {
		const separation = recordBlockSeparation(source);
		for (const written of ['# a *b*\nc', '# a *b*\n\nc'])
			expect(restoreBlockSeparation(written, separation)).toBe(restored);
	});
});

describe('block separation of the text the soft wraps restored', () => {
	// The separation reads the lines the wraps' restore left instead of cutting its text again:
	// it must put back what it puts back in a text it meets for the first time.
	const sources = [
		[
			'a paragraph and a list item rewrapped',
			'# Title\nThe quick brown fox\njumps over the lazy dog.\n\n\nPlain line.\n- A wrapped\n  list item.'
		],
		[
			'a quote and a paragraph rewrapped, with a fence between',
			'Lead in:\n> A wrapped\n> quote.\n\n```\ncode\n\n```\nAnother wrapped\nparagraph here.\n## End'
		],
		['nothing rewrapped', 'Nothing\n\n\nwrapped here.\n\n## End\nText.']
	];
	it.each(sources)('%s', (_name, source) => {
		const maps = recordSoftWraps(new Lexer({ gfm: true }).lex(source));
		const written = source
			.replace(/\n\n+/g, '\n\n')
			.replace(/([a-z])\n(?:> | {2})?([a-z])/g, '$1 $2')
			.replace(/([.:])\n([#>-])/g, '$1\n\n$2');
		const wrapped = restoreSoftWraps(written, maps);
		const along = restoreBlockSeparation(wrapped, recordBlockSeparation(source));
		// Another text restored in between leaves nothing of the first to read.
		restoreSoftWraps('Other.', maps);
		const anew = restoreBlockSeparation(wrapped, recordBlockSeparation(source));
		expect(along).toBe(anew);
		// A run of blank lines comes back as one.
		expect(along).toBe(source.replace(/\n\n+/g, '\n\n'));
	});
});

describe('block separation of a long note, saved again', () => {
	// A block the editor shows whole (here a fence) is checked with its source, which the
	// editor may change between saves: the check must not answer from the text alone.
	const token = durableToken(1);
	const filler = Array.from({ length: 800 }, (_, i) => `Paragraph ${i} of the note.`).join('\n\n');
	const source = `${token}\n\n${filler}\n\ntext a\ntext b\n`;
	const written = source.replace('text a\ntext b', 'text a\n\ntext b');
	it('decides again when the source of a block it holds has changed', () => {
		const separation = recordBlockSeparation(source);
		const blocks = new Map([[1, '```\nopen to the end']]);
		const lossy = new Set([1]);
		for (let save = 0; save < 2; save++)
			expect(restoreBlockSeparation(written, separation, blocks, lossy)).toBe(source);
		// Closed, the fence leaves the two lines as two paragraphs, which the gap would join.
		blocks.set(1, '```\nclosed\n```');
		for (let save = 0; save < 2; save++)
			expect(restoreBlockSeparation(written, separation, blocks, lossy)).toBe(written);
	});
});

describe('block separation around blocks the editor shows whole', () => {
	// The check reads each token as its block, which moves the gaps after it: a block longer
	// than its token comes first, so that a gap read where it stood in the written text would
	// be read inside the filler.
	const filler = Array.from({ length: 800 }, (_, i) => `Paragraph ${i} of the note.`).join('\n\n');
	const long = '<div>\n' + 'A long block. '.repeat(200) + '\n</div>';
	it.each([
		['a closed fence, which its text follows', '```\ncode\n```', true],
		['a fence left open, which swallows its text', '```\nopen', true]
	])('%s', (_name, block, kept) => {
		const source = `${durableToken(1)}\n\n${filler}\n\n${durableToken(2)}\nText after.\n`;
		const written = source.replace('\nText after.', '\n\nText after.');
		const blocks = new Map([
			[1, long],
			[2, block]
		]);
		const expand = (text: string): string =>
			text.replace(durableToken(1), long).replace(durableToken(2), block);
		// The whole texts, lexed, say whether the gap keeps the structure.
		expect(blockStructure(expand(source)) === blockStructure(expand(written))).toBe(kept);
		const separation = recordBlockSeparation(source);
		for (let save = 0; save < 2; save++)
			expect(restoreBlockSeparation(written, separation, blocks, new Set([2]))).toBe(
				kept ? source : written
			);
	});
});

describe('block separation next to display math', () => {
	// The lexer, which knows no math, reads a formula's lines as the text around it; the load
	// cuts a formula out as a block of its own wherever it stands, and so must the check.
	const filler = Array.from({ length: 800 }, (_, i) => `Paragraph ${i} of the note.`).join('\n\n');
	it.each([
		['$$\nE = mc^2\n$$', 'a formula'],
		['\\[\nE = mc^2\n\\]', 'a formula in brackets'],
		['  $$\n  E = mc^2\n  $$', 'an indented formula']
	])('%j: the gaps next to it come back', (block) => {
		const source = `${durableToken(1)}\n\n${filler}\n\nAbove.\n${durableToken(2)}\nBelow.\n`;
		const written = source.replace('Above.\n', 'Above.\n\n').replace('\nBelow.', '\n\nBelow.');
		const blocks = new Map([
			[1, '<div>\n' + 'A long block. '.repeat(200) + '\n</div>'],
			[2, block]
		]);
		const separation = recordBlockSeparation(source);
		for (let save = 0; save < 2; save++)
			expect(restoreBlockSeparation(written, separation, blocks, new Set([1]))).toBe(source);
	});
});

describe('fenced code found by searching the whole text', () => {
	// Only a line holding three backticks or tildes in a row can open or close a fence: the
	// search must find each such line, and every other line must keep the fence state before it.
	const texts: Array<[string, string]> = [
		['no fence', 'one\n\ntwo\nthree'],
		['a closed fence', 'a\n```\ncode\n\nmore\n```\nb'],
		['a fence left open', 'a\n~~~\ncode\n\nmore'],
		['a longer closer', '````\n```\nstill code\n`````\nout'],
		['a shorter closer', '````\n```\nstill code'],
		['a closer of the other character', '```\n~~~\nstill code\n```\nout'],
		['a closer with words', '```\n``` js\nstill code\n```'],
		['backticks inside a line', 'text ``` text\nout\n~~~ and ``` on one line'],
		['both characters on one line', '```\n~~~ ```\n```\nout'],
		['a fence in a list item and a quote', '- ```\n  code\n  ```\n> ~~~~\n> code\n> ~~~~\nout'],
		['an indented closer', '```\n   ```  \nout'],
		['marks at the very start and end', '```'],
		['marks on the last line', 'a\n\n```'],
		['carriage returns', 'a\r\n```\r\ncode\r\n```\r\nout'],
		['empty lines only', '\n\n\n']
	];

	// The slow road: every line read in turn.
	function maskLineByLine(lines: readonly string[]): number[] {
		let fence: string | null = null;
		return lines.map((line) => {
			if (fence) {
				const t = line.trim();
				if (t.length >= fence.length && [...t].every((c) => c === fence![0])) {
					fence = null;
					return 0;
				}
				return 1;
			}
			const open = /^\s*(?:(?:>[ \t]?)|(?:[-*+]|\d{1,9}[.)])[ \t]+)*(`{3,}|~{3,})/.exec(line);
			if (open) fence = open[1]!;
			return 0;
		});
	}

	it.each(texts)('masks %s as reading each line would', (_name, text) => {
		const lines = text.split('\n');
		expect([...fenceMask(text, lines)]).toEqual(maskLineByLine(lines));
	});

	it.each(texts)('finds the fences of %s as reading each line would', (_name, text) => {
		const lines = text.split('\n');
		const fences = fencesOf(lines);
		const { fences: found, inFence } = fencesIn(text, lines);
		expect(found).toEqual(fences);
		expect([...inFence]).toEqual(lines.map((line, i) => (inFenceWith(line, fences[i]!) ? 1 : 0)));
	});
});

describe('line shapes', () => {
	// A line whose first character starts no rule, table row or list item, that ends with no
	// blank and holds no "&" is its own shape without being read further; every other line is
	// read whole.
	it.each([
		['prose', 'Plain words here.', 'Plain words here.'],
		['an upper-case start', 'Zebra crossing', 'Zebra crossing'],
		['a trailing blank', 'Words ', 'Words'],
		['a trailing tab', 'words\t', 'words'],
		['a character reference', 'a&#x20;b &nbsp;', 'a b \u00A0'],
		['a bullet', '- item', '0uitem'],
		['an indented bullet', '  * item', '2uitem'],
		['an ordered item', '12. item', '0oitem'],
		['a rule', '* * *', 'hr'],
		['a separator row', '| --- | :-: |', 'tablesep'],
		['a heading', '# Title', '# Title'],
		['a quote', '> Quoted words', '> Quoted words'],
		['a plus bullet', '+ item', '0uitem'],
		['an underscore rule', '___', 'hr'],
		['a separator row without its first pipe', ':--- | ---:', 'tablesep'],
		['a table row', '|a|b|', '|a|b|'],
		['a digit start', '2024 was a year', '2024 was a year'],
		['a non-ASCII start', 'Éclair', 'Éclair'],
		['an empty line', '', '']
	])('shapes %s', (_name, line, shape) => {
		expect(lineShape(line)).toBe(shape);
	});
});

// The words laid out by cutting both sides into word arrays, as the restore first did.
function alignWordsByArrays(output: string, sourceLines: readonly string[]): string[] | null {
	const wordKey = (word: string): string => word.replace(/[*_\\]/g, '');
	const parts = output.trim().split(/( +)/);
	const words = parts.filter((_, k) => k % 2 === 0);
	const gaps = parts.filter((_, k) => k % 2 === 1);
	const perLine = sourceLines.map((l) => (l.trim() === '' ? [] : l.trim().split(/\s+/)));
	if (perLine.reduce((n, w) => n + w.length, 0) !== words.length) return null;
	const lines: string[] = [];
	let at = 0;
	for (let i = 0; i < sourceLines.length; i++) {
		const sourceWords = perLine[i]!;
		const taken = words.slice(at, at + sourceWords.length);
		if (taken.some((w, k) => wordKey(w) !== wordKey(sourceWords[k]!))) return null;
		if (taken.length > 0 && at > 0 && lines.length > 0 && gaps[at - 1] !== ' ') return null;
		lines.push(
			/^\s*/.exec(sourceLines[i]!)![0] +
				taken.map((w, k) => (k > 0 ? gaps[at + k - 1] : '') + w).join('')
		);
		at += sourceWords.length;
	}
	return lines;
}

describe('the single-line form of a wrapped block', () => {
	it.each<[string, string, string]>([
		['one line, blanks after', 'one two \t', 'one two'],
		['soft breaks', 'one\ntwo\nthree', 'one two three'],
		['blanks around soft breaks', '  one \t\n\t two  three \n four \t', '  one two  three four'],
		['a blank last line', 'one\n  ', 'one '],
		['an empty last line', 'one\n', 'one '],
		['a blank line inside', 'one\n \t\ntwo', 'one  two'],
		['a carriage return before a break', 'one\r\ntwo\r', 'one\r two\r'],
		['a hard break of two blanks', 'one  \ntwo', 'one  \ntwo'],
		['a hard break of a backslash', 'one\\\ntwo', 'one  \ntwo'],
		['an escaped backslash, no hard break', 'one\\\\\ntwo', 'one\\\\ two'],
		['one blank and a backslash, no hard break', 'one \ntwo\\', 'one two\\']
	])('%s', (_name, text, form) => expect(singleLineForm(text)).toBe(form));

	/** The form read line by line: each break a blank, or a hard break after two blanks or an odd backslash. */
	function lineByLine(text: string): string {
		const lines = text.split('\n');
		let out = lines[0]!.replace(/[ \t]+$/, '');
		for (let i = 1; i < lines.length; i++) {
			const previous = lines[i - 1]!;
			const hard = / {2,}$/.test(previous) || /(?:^|[^\\])(?:\\\\)*\\$/.test(previous);
			const line = lines[i]!.replace(/^[ \t]+|[ \t]+$/g, '');
			out = hard ? out.replace(/\\$/, '') + '  \n' + line : out + ' ' + line;
		}
		return out;
	}

	it('agrees with a reading line by line', () => {
		const pieces = ['a', 'b c', ' ', '  ', '\t', '\n', '\\', '*', '\r'];
		let seed = 11;
		const next = (n: number): number => {
			seed = (seed * 48271) % 2147483647;
			return seed % n;
		};
		for (let round = 0; round < 5000; round++) {
			let text = '';
			const length = 1 + next(10);
			for (let i = 0; i < length; i++) text += pieces[next(pieces.length)];
			expect(singleLineForm(text), JSON.stringify(text)).toBe(lineByLine(text));
		}
	});
});

describe('words laid out on the source lines', () => {
	const cases: Array<[string, string, string[]]> = [
		['plain', 'one two three four', ['one two', 'three four']],
		['indented source lines', 'one two three', ['one', '   two', '\tthree']],
		['emphasis written anew', '**one** two _three_', ['*one*', 'two __three__']],
		['escapes dropped', 'a\\*b c', ['a*b', 'c']],
		['a run of blanks inside a line', 'one  two three', ['one  two', 'three']],
		['a run of blanks where a line breaks', 'one two  three', ['one two', 'three']],
		['too few output words', 'one two', ['one two', 'three']],
		['too many output words', 'one two three', ['one', 'two']],
		['a word differs', 'one two', ['one', 'too']],
		['a word differs past its delimiters', 'one tw*', ['one', 'two']],
		['blank source lines', 'one two', ['', 'one', '  ', 'two', '']],
		['empty output', '', ['']],
		['empty output, a delimiter word', '   ', ['**']],
		['output with blanks around', '  one two\t', ['one', 'two']],
		['a tab inside an output word', 'one\ttwo', ['one', 'two']],
		['a tab inside an output word, one source word', 'one\ttwo three', ['one\ttwo three']],
		['unicode blanks in the source', 'one two three', ['one\u00a0two', '\u3000three']],
		['a non-breaking space in the output', 'one\u00a0two', ['one\u00a0two']],
		['no source lines', 'one', []],
		['no source lines, empty output', '', []]
	];
	it.each(cases)('%s: as the word arrays lay them out', (_, output, source) => {
		expect(alignWords(output, source)).toEqual(alignWordsByArrays(output, source));
	});

	it('lays out random words as the word arrays do', () => {
		const pieces = ['a', 'b', '*', '_', '\\', ' ', '  ', '\t', '\u00a0', 'ab'];
		let seed = 7;
		const next = (n: number): number => {
			seed = (seed * 1103515245 + 12345) % 2147483648;
			return seed % n;
		};
		const text = (n: number): string => {
			let out = '';
			for (let k = 0; k < n; k++) out += pieces[next(pieces.length)];
			return out;
		};
		for (let round = 0; round < 3000; round++) {
			const source = Array.from({ length: next(4) }, () => text(next(6)));
			// Half the outputs are the source's words, rejoined, so that most of them align.
			const output =
				round % 2 === 0 ? text(next(10)) : source.join(pieces[5 + next(2)]!).replace(/\t/g, ' ');
			expect(alignWords(output, source), JSON.stringify([output, source])).toEqual(
				alignWordsByArrays(output, source)
			);
		}
	});
});

// The block level of tokens: each token's kind and source, and the blocks inside a list item or a
// quote (the inline content of the others is what `blockTokensOf` leaves unlexed).
function blockLevel(tokens: readonly Token[]): unknown[] {
	return tokens.map((t) => ({
		type: t.type,
		raw: t.raw,
		...(t.type === 'list'
			? {
					loose: (t as Tokens.List).loose,
					items: (t as Tokens.List).items.map((item) => ({
						raw: item.raw,
						task: item.task,
						checked: item.checked,
						loose: item.loose,
						tokens: blockLevel(item.tokens)
					}))
				}
			: t.type === 'blockquote'
				? { tokens: blockLevel((t as Tokens.Blockquote).tokens) }
				: {})
	}));
}

const laidOutBlocks: Array<[string, string]> = [
	['a wrapped item', '- one two\n  three four'],
	['a lazy continuation', '- one two\nthree four'],
	['a task item, wrapped', '- [x] one\n  two'],
	['a loose task list', '- [ ] one\n\n- [x] two\n  three'],
	['an ordered item', '12) one\n    two'],
	['an item that becomes two', '- one\n- two'],
	['a wrapped quote', '> one two\nthree'],
	['a quote holding an item', '> - one\n>   two'],
	['a setext underline', '- one\n  ==='],
	['code inside an item', '- one\n\n      code'],
	['an HTML line', '- one\n  <div>'],
	['carriage returns', '- one\r\n  two\r  three'],
	['emphasis across the break', '> *one\n> two*'],
	['a reference', '- [a]\n\n[a]: /url']
];

describe('the block tokens of a laid-out block', () => {
	it.each(laidOutBlocks)('%s: as the whole lex has them', (_, text) => {
		expect(blockLevel(blockTokensOf(text))).toEqual(blockLevel(markdownLexer().lex(text)));
	});

	it('are read as a new lexer reads them, whatever was lexed before', () => {
		// One lexer serves every layout: nothing an earlier text left (a list, a quote, a
		// definition) may reach a later one, in either order.
		const texts = laidOutBlocks.map(([, text]) => text);
		for (const text of [...texts, ...texts.reverse()])
			expect(blockLevel(blockTokensOf(text)), text).toEqual(blockLevel(markdownLexer().lex(text)));
	});
});

describe('the block separation record', () => {
	// The record finds pairs and their shapes by numbers; here by their texts: a pair is its two
	// lines, its group the two lines' shapes. Both must keep the same keys, in the same order,
	// with the same gaps and counts.
	function recordByText(text: string): Array<[string, { gap: number; occurrences: number }]> {
		const lines = text.split('\n');
		const inside = fenceMask(text, lines);
		const seen = new Map<
			string,
			{ key: string; gap: number; occurrences: number; shape: string }
		>();
		let previous: string | null = null;
		let previousStart = 0;
		let blanks = 0;
		let start = 0;
		lines.forEach((line, i) => {
			const lineStart = start;
			start += line.length + 1;
			if (inside[i]) {
				previous = null;
				blanks = 0;
			} else if (line.trim() === '') blanks++;
			else {
				if (previous !== null) {
					const joined = previous + '\n' + line;
					const entry = seen.get(joined);
					if (entry) entry.occurrences++;
					else
						seen.set(joined, {
							key: blanks === 0 ? text.slice(previousStart, lineStart + line.length) : joined,
							gap: Math.min(blanks, 1),
							occurrences: 1,
							shape: lineShape(previous) + '\n' + lineShape(line)
						});
				}
				previous = line;
				previousStart = lineStart;
				blanks = 0;
			}
		});
		const gaps = new Map<string, number>();
		for (const { shape, gap } of seen.values())
			gaps.set(shape, gaps.has(shape) && gaps.get(shape) !== gap ? -1 : gap);
		return [...seen.values()]
			.filter(({ shape }) => gaps.get(shape) !== -1)
			.map(({ key, gap, occurrences }) => [key, { gap, occurrences }]);
	}

	const shapes: Array<[string, string]> = [
		['repeated pairs, one gap each', 'A\nB\n\nA\nB\n\n\nC\n\nA\nB'],
		['one shape, two gaps', 'Lead  \nText\n\nLead\n\nText\n- one\n- two'],
		['items renumbered to one shape', '1. a\n2. a\n\n3. a\n\n\n4. a'],
		['a fence parting pairs', 'Text\n```\ncode\n\ncode\n```\nText\nMore'],
		['a fence left open', 'Text\n\n~~~\nA\nB'],
		['blank lines of blanks', 'A\n \t\nB\n\u00a0\nC'],
		['carriage returns', 'A\r\nB\r\n\r\nA\r\nB'],
		['rules and table rows', '---\n| a | b |\n|---|---|\n***\n\n___']
	];
	it.each([...shapes, ...fixtureNotes()])('%s', (_name, text) => {
		expect([...recordBlockSeparation(text)]).toEqual(recordByText(text));
	});
});
