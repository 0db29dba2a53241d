/** Each pass over the converter's output on its own, and the order they run in. */
import { describe, expect, test } from 'vitest';
import { newConversionState, rawSource } from './conversion';
import { htmlToMarkdown } from './htmlToMarkdown';
import {
	BARE_MARKER_CLOSE,
	BARE_MARKER_OPEN,
	LITERAL_ASTERISK,
	LITERAL_BACKTICK,
	LITERAL_UNDERSCORE,
	LOOSE_ITEM_GAP,
	authoredEscapeWord,
	emptyItemWord
} from '../shared/placeholders';
import { escapable } from '../shared/escapable';
import {
	type LineRestore,
	FencedText,
	containerPrefix,
	lineFence,
	runSavePasses,
	runSavePassesOnParts,
	savePasses,
	writtenStretches
} from './savePasses';

function pass(name: string): (text: string) => string {
	const found = savePasses.find((p) => p.name === name);
	if (!found) throw new Error('no pass ' + name);
	const state = newConversionState('');
	return (text) => found.run(text, state);
}

const bare = (m: string): string => BARE_MARKER_OPEN + m + BARE_MARKER_CLOSE;

test('the passes run in this order', () => {
	expect(savePasses.map((p) => p.name)).toEqual([
		'bareMarkers',
		'superfluousEscapes',
		'literalBackticks',
		'canonicalForm',
		'emptyListItems',
		'looseItemGaps',
		'literalCharacters',
		'rawSources',
		'authoredEscapes',
		'orderedListGaps',
		'cellCheckboxes'
	]);
});

describe('bareMarkers: a text that is only a marker is escaped where it opens a block', () => {
	test.each([
		[bare('#'), '\\#'],
		['> ' + bare('+'), '> \\+'],
		['- ' + bare('2.'), '- 2\\.'],
		['foo ' + bare('##'), 'foo ##'],
		// A blank after it, from the next element's text, makes the line a heading all the same.
		[bare('#') + ' x', '\\# x'],
		['> ' + bare('1)') + '\tx', '> 1\\)\tx'],
		[bare('#') + 'x', '#x'],
		// Only the lines that hold a marker change.
		['a\n' + bare('#') + '\n\nb ' + bare('+') + '\nc', 'a\n\\#\n\nb +\nc']
	])('%j', (input, expected) => expect(pass('bareMarkers')(input)).toBe(expected));
});

describe('superfluousEscapes: escapes that follow other content go', () => {
	test.each([
		['a \\- b \\+ c \\> d \\= e', 'a - b + c > d = e'],
		['\\- a', '\\- a'],
		['a 1\\. b', 'a 1. b'],
		['1\\. a', '1\\. a'],
		['a `\\-` b \\-', 'a `\\-` b -'],
		['```\na \\- b\n```', '```\na \\- b\n```'],
		// A fence closes only on a run as long as its own; the lines after it are text again.
		[
			'a \\- b\n~~~~\nc \\- d\n~~~\ne \\- f\n~~~~\ng \\- h',
			'a - b\n~~~~\nc \\- d\n~~~\ne \\- f\n~~~~\ng - h'
		],
		['> ```\n> a \\- b\n> ```\nc \\- d', '> ```\n> a \\- b\n> ```\nc - d']
	])('%j', (input, expected) => expect(pass('superfluousEscapes')(input)).toBe(expected));
});

describe('literalBackticks: plain where the code spans stay the same', () => {
	test.each([
		['a ' + LITERAL_BACKTICK + ' b', 'a \\` b'],
		[LITERAL_BACKTICK + 'a', '\\`a'],
		['a ' + LITERAL_BACKTICK + 'b' + LITERAL_BACKTICK + ' c', 'a \\`b\\` c'],
		// Words in code and in other paragraphs are escaped too.
		[
			'a\n\n```\n' + LITERAL_BACKTICK + '\n```\n\nb ' + LITERAL_BACKTICK + ' c',
			'a\n\n```\n\\`\n```\n\nb \\` c'
		]
	])('%j', (input, expected) => expect(pass('literalBackticks')(input)).toBe(expected));
});

describe('the stretches written one by one, as the first passes write their joined text', () => {
	type State = ReturnType<typeof newConversionState>;
	const upTo = (name: string, state: State): ((text: string) => string) => {
		const passes = savePasses.slice(
			0,
			savePasses.findIndex((p) => p.name === name)
		);
		return (text) => passes.reduce((t, p) => p.run(t, state), text);
	};
	const gap = (prefix: string): string => prefix + LOOSE_ITEM_GAP;
	// Stretches that close what they open and stretches that leave fenced code or raw HTML open
	// as a reading of fences finds it (the rest is then written as one); stretches the canonical
	// form writes as they are, and others it rewrites, some leaving a list open behind them.
	const shapes: Array<[string, (s: State) => string]> = [
		['a paragraph', () => 'Plain words, a [link](x) and \\* a star'],
		['a heading', () => '## A heading'],
		['a bare marker', () => bare('#') + '\n> ' + bare('+') + ' x'],
		['escapes after content', () => 'a \\- b\n\\- c'],
		['a literal backtick', () => 'a ' + LITERAL_BACKTICK + 'b' + LITERAL_BACKTICK + ' c'],
		['a literal backtick kept plain', () => 'a `` ' + LITERAL_BACKTICK + ' ``'],
		['escapes in closed code', () => '```\na \\- b\n```'],
		['an unclosed fence', () => '~~~~\na \\- b\n~~~'],
		['an unclosed short fence', () => '```\nb \\- c'],
		['a quoted fence', () => '> ```\n> a \\- ' + LITERAL_BACKTICK + '\n> ```'],
		['a closing line alone', () => '```\nc \\- d ' + LITERAL_BACKTICK],
		['unclosed raw HTML', () => '<pre>\n- a'],
		[
			'a comment kept as a raw source',
			(s) => rawSource(s, '<!-- x -->') + ' \\- a ' + LITERAL_BACKTICK
		],
		['a line of a paragraph', () => 'x \\+ y\nz'],
		['a list of stars', () => '*   a\n    *   b'],
		['a list of dashes', () => '-   c\n-   d'],
		['an ordered list', () => '1.  e\n2.  f'],
		['a one-item list', () => '3.  q'],
		['blank lines within', () => '*   u\n\n    v\n\nw \\- x'],
		['a plain line in code', () => '```\n\nPlain inside\n```'],
		['a line holding a list after a quote', () => 'r > s\n*   t'],
		['a loose list', () => '-   g\n' + gap('') + '\n-   h'],
		['a gap first', () => gap('') + '\n-   i'],
		['an empty item', () => '-   ' + emptyItemWord(0) + '\n-   j'],
		['a strong run', () => 'k ** l **'],
		['a hard break at the end', () => 'm  '],
		['a table', () => '| n |\n| :--- |'],
		['a quoted list', () => '> *   o\n> *   p']
	];
	const shape = (name: string): ((s: State) => string) => shapes.find(([n]) => n === name)![1];
	// Where the canonical form is written stretch by stretch, and where the passes write it.
	test.each([
		[['a paragraph', 'a list of stars', 'a list of dashes'], 6],
		[['a loose list', 'an unclosed fence', 'a paragraph'], 6],
		[['unclosed raw HTML', 'a quoted list', 'a heading'], 6],
		[['a strong run', 'an empty item', 'a table'], 6],
		[['a paragraph', 'a gap first', 'a heading'], 3],
		[['a heading', 'a loose list', 'a strong run'], 3]
	])('%j: %i passes done', (names, done) => {
		const state = newConversionState('');
		expect(
			writtenStretches(
				names.map((n) => shape(n)(state)),
				state
			).passesDone
		).toBe(done);
	});
	test.each(shapes)('%s, then every two shapes', (_name, lead) => {
		for (const [b, second] of shapes)
			for (const [c, third] of shapes) {
				const state = newConversionState('');
				const stretches = [lead(state), second(state), third(state)];
				const joined = stretches.join('\n\n');
				const { parts, passesDone } = writtenStretches(stretches, state);
				const expected = upTo(savePasses[passesDone]!.name, state)(joined);
				expect(parts.join('\n\n'), `${b}, ${c}`).toBe(expected);
			}
	});
});

describe('canonicalForm: bullets, blank lines and separators', () => {
	test.each([
		['* a\n+ b', '- a\n+ b'],
		['a\n\n\n\nb', 'a\n\nb'],
		['| a |\n| :--- | ---: |', '| a |\n|:---|---:|'],
		['`&nbsp;` &#9;x', '`&nbsp;` &#9;x'],
		['```\n  \n```', '```\n  \n```']
	])('%j', (input, expected) => expect(pass('canonicalForm')(input)).toBe(expected));
});

describe('emptyListItems: the placeholder of an empty item goes', () => {
	test.each([
		['- ' + emptyItemWord(0), '-'],
		['> 1. ' + emptyItemWord(3), '> 1.'],
		['a ' + emptyItemWord(0) + 'b', 'a b']
	])('%j', (input, expected) => expect(pass('emptyListItems')(input)).toBe(expected));

	// The pass reads only the lines holding a placeholder; the whole text's patterns tell what
	// it must write, lines being what a multiline pattern takes them to be.
	const wholeText = (text: string): string =>
		text
			.replace(
				/^((?:[ \t]*>)*[ \t]*(?:[-*+]|\d{1,9}[.)]))[ \t]*\u2063TVEMPTYLISTITEM\d+\u2063[ \t]*$/gm,
				'$1'
			)
			.replace(/\u2063TVEMPTYLISTITEM(\d+)\u2063/g, '');
	const word = emptyItemWord;
	test.each([
		['bare items in containers', `- a\n- ${word(0)}\n> > 3) ${word(1)} \t\n  * ${word(2)}`],
		['items with text after', `- ${word(0)} text\n1. text ${word(1)}`],
		['two on a line', `- ${word(0)}${word(1)}\n${word(2)} ${word(3)}`],
		['blanks without a marker', `   ${word(0)}  \n>${word(1)}`],
		['other line breaks', `- ${word(0)}\r\n- ${word(1)}\r+ ${word(2)}\u2028* ${word(3)}\u2029x`],
		['a word without its number', `- \u2063TVEMPTYLISTITEM\u2063\n- ${word(4)}`],
		['no placeholder', 'TVEMPTYLISTITEM alone\n- item']
	])('%s', (_name, text) => {
		expect(pass('emptyListItems')(text)).toBe(wholeText(text));
	});
});

describe('looseItemGaps: the gap between two items of a loose list is one blank line', () => {
	test.each([
		['- a\n\n' + LOOSE_ITEM_GAP + '\n\n- b', '- a\n\n- b'],
		['> - a\n>\n> ' + LOOSE_ITEM_GAP + '\n>\n> - b', '> - a\n>\n> - b'],
		['- a\n' + LOOSE_ITEM_GAP + '\n- b', '- a\n\n- b'],
		['```\n\n\n```\n\n' + LOOSE_ITEM_GAP + '\n\n- b', '```\n\n\n```\n\n- b'],
		// Gap lines in a run, at the ends of the text, and the word inside a line of text.
		['- a\n\n' + LOOSE_ITEM_GAP + '\n\n' + LOOSE_ITEM_GAP + '\n\n- b', '- a\n\n- b'],
		['- a\n' + LOOSE_ITEM_GAP + '\n' + LOOSE_ITEM_GAP + '\n- b', '- a\n\n- b'],
		[LOOSE_ITEM_GAP + '\n- b', '\n- b'],
		['- a\n\n' + LOOSE_ITEM_GAP, '- a\n'],
		['- a\nx' + LOOSE_ITEM_GAP + '\n- b', '- a\nx' + LOOSE_ITEM_GAP + '\n- b']
	])('%j', (input, expected) => expect(pass('looseItemGaps')(input)).toBe(expected));
});

describe('literalCharacters: plain where the meaning stays, escaped otherwise', () => {
	test.each([
		['a ' + LITERAL_ASTERISK + ' b', 'a * b'],
		[LITERAL_ASTERISK + 'a' + LITERAL_ASTERISK, '\\*a\\*'],
		['snake' + LITERAL_UNDERSCORE + 'case', 'snake_case'],
		[LITERAL_UNDERSCORE + 'x' + LITERAL_UNDERSCORE, '\\_x\\_'],
		// Each paragraph on its own; a word in code is escaped.
		[
			'snake' + LITERAL_UNDERSCORE + 'case\n\n' + LITERAL_ASTERISK + 'a' + LITERAL_ASTERISK + '\nb',
			'snake_case\n\n\\*a\\*\nb'
		],
		['x\n\n```\n' + LITERAL_ASTERISK + '\n```\ny', 'x\n\n```\n\\*\n```\ny'],
		// A paragraph met again gets the same answer, and each paragraph keeps its own.
		[
			['snake' + LITERAL_UNDERSCORE + 'case', LITERAL_ASTERISK + 'a' + LITERAL_ASTERISK]
				.flatMap((p) => [p, p])
				.join('\n\n'),
			'snake_case\n\nsnake_case\n\n\\*a\\*\n\n\\*a\\*'
		]
	])('%j', (input, expected) => expect(pass('literalCharacters')(input)).toBe(expected));
});

test('rawSources: stored texts come back, later lines under their container', () => {
	const state = newConversionState('');
	const one = rawSource(state, '<T>');
	const two = rawSource(state, '$$\na\n$$');
	const run = savePasses.find((p) => p.name === 'rawSources')!.run;
	expect(run('x ' + one, state)).toBe('x <T>');
	expect(run('> ' + two, state)).toBe('> $$\n> a\n> $$');
	expect(run('- ' + two, state)).toBe('- $$\n  a\n  $$');
});

test('authoredEscapes: a backslash and the character', () => {
	const star = escapable.indexOf('*');
	expect(pass('authoredEscapes')('a' + authoredEscapeWord(star) + 'b')).toBe('a\\*b');
});

test('orderedListGaps: a list that interrupted a paragraph stays without a blank line', () => {
	expect(
		htmlToMarkdown('<p>text</p><ol data-tv-list-delimiter=")" data-tv-list-gap="0"><li>a</li></ol>')
	).toBe('text\n1) a');
});

test('cellCheckboxes: markers come back, a bracket one spaced from a link', () => {
	expect(
		htmlToMarkdown(
			'<table><tr><th>a</th></tr><tr><td><span data-type="cellCheckbox" data-marker="[x]"><input type="checkbox" checked></span>(b)</td></tr></table>'
		)
	).toBe('| a |\n|---|\n| [x] (b) |');
});

describe('the last passes and the tables put back in one writing, as one by one', () => {
	const star = authoredEscapeWord(escapable.indexOf('*'));
	const table = 'TVTABLEQ';
	// Puts a two-line table where a line holds the word, as the tables' restore does.
	const tables: LineRestore = {
		word: table,
		restore: (text) =>
			text
				.split('\n')
				.map((l) => (l.includes(table) ? l.replace(/TVTABLEQ(\d+)END/, '| t$1 |\n|---|') : l))
				.join('\n')
	};
	// Each case builds its text on a state of its own; `gap` gives the state an ordered-list gap.
	type Case = [string, (state: ReturnType<typeof newConversionState>) => string, boolean?];
	const gap = LOOSE_ITEM_GAP;
	const cases: Case[] = [
		['no words', () => 'a\n\nb'],
		['a literal beside a raw source', (s) => 'a' + LITERAL_ASTERISK + 'b ' + rawSource(s, '<T>')],
		[
			'a literal in code and words in the paragraph after',
			(s) => '```\n' + LITERAL_ASTERISK + '\n```\nx ' + star + ' ' + rawSource(s, '<b>')
		],
		[
			'a source of several lines in a quote and a list',
			(s) => '> ' + rawSource(s, '$$\na\n$$') + '\n\n- ' + rawSource(s, '$$\nb\n$$') + '\n- c'
		],
		[
			'every word on one line and the lines beside it',
			(s) => {
				s.cellMarkers.push('[x]');
				const cell = s.cellWord + '0END';
				return 'p\n' + star + rawSource(s, 'r') + cell + '(l)\n- ' + table + '0END\nq';
			}
		],
		['a source that holds an escape word', (s) => 'x ' + rawSource(s, 'a' + star)],
		[
			'table lines at the start and the end',
			() => table + '1END\n\n> ' + table + '2END  \n\n' + table + '3END'
		],
		[
			'a table line with other line breaks and a literal paragraph around it',
			() => 'a' + LITERAL_UNDERSCORE + 'b\n' + table + '4END\u2028x\n\n' + LITERAL_ASTERISK + 'c\n'
		],
		['a raw source put back empty', (s) => rawSource(s, '') + table + '5END'],
		// The canonical form puts the empty items and loose item gaps back as it writes its lines,
		// unless other line breaks or blanks ending the text leave them to their own passes.
		[
			'loose item gaps the canonical form rewrites',
			() => '* a\n\n' + gap + '\n\n* b\n\n    + c\n' + gap + '\n    + d\n\nx' + gap + '\ny'
		],
		[
			'gaps at the ends, doubled and in a quote',
			() =>
				gap + '\n- a\n' + gap + '\n' + gap + '\n- b\n\n> - c\n>\n> ' + gap + '\n>\n> - d\n\n' + gap
		],
		['a gap after code ending in blank lines', () => '```\n\n\n```\n\n' + gap + '\n\n- b'],
		['a gap beside an empty item', () => '- ' + emptyItemWord(0) + '\n\n' + gap + '\n\n- b'],
		[
			'an empty item word leaving a blank line before a gap',
			() => '- a\n> ' + emptyItemWord(0) + '\n' + gap + '\n- b ' + emptyItemWord(1)
		],
		[
			'an empty item and other line breaks',
			() => '- ' + emptyItemWord(0) + '\u2028x\n' + gap + '\n- b'
		],
		['a gap and blanks ending the text', () => '- a\n' + gap + '\n- b  '],
		['a gap and code ending the text', () => '- a\n' + gap + '\n- b\n\n    ```\n    c\n     '],
		// An ordered-list gap reads the paragraphs around it: the passes run one by one.
		['an ordered-list gap', (s) => 'a ' + rawSource(s, '<i>') + '\n\n' + s.gap! + '\n\n1) b', true]
	];
	test.each(cases)('%s', (_name, build, gap) => {
		const html = gap ? '<ol data-tv-list-gap="0"></ol>' : '';
		const one = newConversionState(html);
		const text = build(one);
		const byOne = tables.restore(savePasses.reduce((t, p) => p.run(t, one), text));
		const together = newConversionState(html);
		expect(build(together)).toBe(text);
		expect(runSavePasses(text, together, undefined, tables)).toBe(byOne);
	});

	// Past the canonical form, parts that a blank line joins are written one by one, each read
	// from the fenced code the parts before it leave open, as the passes write their joined text.
	const afterCanonical = savePasses.findIndex((p) => p.name === 'literalCharacters');
	const parts: Case[] = [
		...cases.filter(([, , gap]) => !gap),
		['an open fence', () => '```\n' + LITERAL_ASTERISK + 'x'],
		['a fence closed', () => 'y' + LITERAL_UNDERSCORE + '\n```\nz' + LITERAL_ASTERISK],
		['a quoted fence left open', () => '> ~~~\n> ' + LITERAL_UNDERSCORE + ' ' + table + '6END']
	];
	test.each(parts)('%s, then every two parts', (_name, lead) => {
		for (const [b, second] of parts)
			for (const [c, third] of parts) {
				const state = newConversionState('');
				const written = [lead(state), second(state), third(state)];
				const whole = runSavePasses(written.join('\n\n'), state, undefined, tables, afterCanonical);
				expect(
					runSavePassesOnParts(written, state, undefined, tables, afterCanonical),
					`${b}, ${c}`
				).toBe(whole);
			}
	});
});

test('a typed marker alone on its line is escaped, inside a line it is not', () => {
	expect(htmlToMarkdown('<p>#</p><p>a #</p><ul><li><p>+</p></li></ul>')).toBe(
		'\\#\n\na #\n\n- \\+'
	);
});

describe('fenced code and paragraphs found from a few lines, as a line-by-line reading finds them', () => {
	// The whole text split into lines and read from its start: the paragraphs and the lines in
	// fenced code (their fence lines included) that the finder must agree with.
	function paragraphReading(lines: readonly string[]): {
		paragraphOf: number[];
		fenced: boolean[];
	} {
		const paragraphOf = lines.map(() => -1);
		const fenced = lines.map(() => false);
		let start = -1;
		let fence: string | null = null;
		for (let i = 0; i <= lines.length; i++) {
			const line = lines[i];
			if (line !== undefined && fence) {
				fenced[i] = true;
				if (line.includes(fence) && line.trim().startsWith(fence)) fence = null;
				continue;
			}
			const open =
				line !== undefined && (line.includes('```') || line.includes('~~~'))
					? /^\s*(?:[>\-*+ \t]|\d+[.)])*\s*(`{3,}|~{3,})/.exec(line)
					: null;
			if (line === undefined || line.trim() === '' || open) {
				if (open) [fenced[i], fence] = [true, open[1]!];
				start = -1;
				continue;
			}
			if (start < 0) start = i;
			paragraphOf[i] = start;
		}
		return { paragraphOf, fenced };
	}
	// Fences after the container prefix, closed by a line of the fence alone.
	function lineReading(lines: readonly string[]): boolean[] {
		let closing: RegExp | null = null;
		return lines.map((line) => {
			const stripped = line.replace(containerPrefix, '');
			if (closing) {
				if (closing.test(stripped)) closing = null;
				return true;
			}
			const open = /^\s*(`{3,}|~{3,})/.exec(stripped);
			if (!open) return false;
			const fence = open[1]!;
			closing = new RegExp(
				'^\\s*' + fence[0]!.replace(/[`~]/, '\\$&') + '{' + fence.length + ',}\\s*$'
			);
			return true;
		});
	}
	test.each([
		['paragraphs and blank lines', 'a\nb\n\n  \nc\n\t\nd'],
		['a fence between paragraphs', 'a\n```js\ncode\n\nmore\n```\nb\nc'],
		['a longer fence closed only by its length', 'a\n````\n```\nin\n````\nb'],
		['tildes, and backticks inside them', '~~~\n```\n~~~\nafter\n~~~~ x'],
		['an unclosed fence', 'a\n\n```\nb\n\nc'],
		['fences in quotes and items', '> a\n> ```\n> b\n> ```\n> c\n- ~~~\n  d\n  ~~~\n1. e'],
		['a fence after list text', '- a ```\n  b\n- ```\n  c ```'],
		['three ticks inside a line', 'a ``` b\nc ~~~ d\n```'],
		['a closing line with text after', '```\na\n``` b\nc\n```\nd'],
		['fences at the ends', '```\n```\na\n```'],
		['carriage returns and wide blanks', 'a\r\n\r\nb\u00a0\n\u00a0\nc']
	])('%s', (_name, text) => {
		const lines = text.split('\n');
		const expected = paragraphReading(lines);
		const finder = new FencedText(text);
		const byLine = new FencedText(text, lineFence);
		const lineFenced = lineReading(lines);
		let offset = 0;
		const startOf = lines.map((l) => [offset, (offset += l.length + 1)][0]!);
		lines.forEach((line, i) => {
			expect(finder.inFence(startOf[i]!)).toBe(expected.fenced[i]);
			expect(byLine.inFence(startOf[i]!)).toBe(lineFenced[i]);
			const first = expected.paragraphOf[i]!;
			if (first < 0) return;
			let last = i;
			while (expected.paragraphOf[last + 1] === first) last++;
			expect(finder.paragraphAround(startOf[i]!)).toEqual([
				startOf[first],
				startOf[last]! + lines[last]!.length
			]);
		});
		expect(finder.lineStartsHolding(['```', '~~~'])).toEqual(
			startOf.filter((_s, i) => lines[i]!.includes('```') || lines[i]!.includes('~~~'))
		);
	});
});
