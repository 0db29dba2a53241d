/**
 * How the save tells that an authored block and the serializer's block look alike: their
 * renderings are compared whole first, and only renderings that differ are brought to their
 * comparable forms. The verdict must always be the forms' own.
 */
import { describe, expect, test } from 'vitest';
import { renderingsAlike } from './authoredBlocks';
import {
	comparableForm,
	comparableHtml,
	InlineRepeats,
	KeptInline,
	lexMarkdown,
	lexStructure,
	linkDefinitions,
	renderedForComparison,
	renderedWithEnd,
	entityTagsAsText,
	withLexedPieces
} from '../render/renderer';
import { editorHtmlToMarkdown, markdownToEditorHtml } from '../roundtrip';

const links = linkDefinitions('[a]: /1\n[b]: /2 "two"\n');
const rendering = (text: string): { html: string | null } => ({
	html: renderedForComparison(text, links)
});

describe('renderings alike', () => {
	// [how the two texts compare, a, b]
	test.each([
		['same rendering', '*a* and __b__', '_a_ and **b**'],
		['same rendering', 'Title\n=====', '# Title'],
		['same rendering', '~~~js\nx\n~~~', '```js\nx\n```'],
		['same rendering', '* x\n* y', '- x\n- y'],
		['same rendering', '***a***', '_**a**_'],
		['same form', 'AT&amp;T &copy; 2026', 'AT&T © 2026'],
		['same form', 'a&nbsp;b', 'a\u00a0b'],
		// A quotation mark beside a reference or without one.
		['same form', '"&#1;', '"\u0001'],
		['same form', '"a&copy;', '"a\u00a9'],
		['same form', 'a\nb', 'a b'],
		['same form', 'a  \nb', 'a\\\nb'],
		['same form', '***a***', '**_a_**'],
		['same form', '[a] and [b][]', '[a][] and [b]'],
		['different', '*a*', '**a**'],
		['different', '`a  b`', '`a b`'],
		['different', '[a]', '[b]'],
		['different', '- x\n- y', '1. x\n2. y']
	])('%s: %j and %j', (how, a, b) => {
		const x = rendering(a);
		const y = rendering(b);
		expect(x.html === y.html).toBe(how === 'same rendering');
		const alike = renderingsAlike(x, y);
		expect(alike).toBe(comparableHtml(a, links) === comparableHtml(b, links));
		expect(alike).toBe(how !== 'different');
	});

	test('a text that cannot be rendered looks like nothing, and long renderings take their forms', () => {
		expect(renderingsAlike({ html: null }, { html: null })).toBe(false);
		expect(renderingsAlike({ html: '<p>a</p>' }, { html: null })).toBe(false);
		const long = '<p>' + 'word '.repeat(300_000) + '</p>';
		const x = { html: long };
		expect(renderingsAlike(x, { html: long })).toBe(true);
		expect(x).toHaveProperty('form', comparableForm(long));
	});
});

describe('comparable renderings and the note’s definitions', () => {
	test('a text reads the definitions it is given and leaves them as they were', () => {
		const given = linkDefinitions('[a]: /1\n');
		const before = JSON.stringify(given);
		// A text's own definitions count for itself alone; the given one wins over a repeated label.
		const defining = renderedForComparison('[c]: /3\n[a]: /other\n\n[a] [c]', given)!;
		expect(defining).toContain('href="/1"');
		expect(defining).toContain('href="/3"');
		expect(defining).not.toContain('/other');
		expect(JSON.stringify(given)).toBe(before);
		const after = renderedForComparison('[a] [c]', given)!;
		expect(after).toContain('href="/1"');
		expect(after).toContain('[c]');
		expect(after).toBe(renderedForComparison('[a] [c]', linkDefinitions('[a]: /1\n')));
	});

	test('frozen definitions render every text as a fresh copy of them does', () => {
		// Repeated labels make the sifted set differ from the whole one.
		const source = '[a]: /1\n[a]: /again\n[b]: /2\n[B]: /3\n[c d]: /4 "t"\n';
		const frozen = Object.freeze(linkDefinitions(source));
		expect(Object.keys(frozen).length).toBeGreaterThan(3);
		const repeated = Object.keys(frozen).find((label) => !/^[a-z ]+$/.test(label))!;
		const texts = [
			'[a] [b] [c d] [e]',
			'no references at all',
			'*[b]* and [c  d][] and [text][a]',
			`[${repeated}] spells a repeated label`,
			'[d]: /own\n\n[d] [a] [b]',
			'[a]: /other\n\n[a] [b]',
			'- [b]\n- [x] [a]\n\n| h |\n|---|\n| [b] |',
			'[a] [b]'
		];
		// Twice, so that the second round reads what the first one worked out.
		for (let round = 0; round < 2; round++)
			for (const text of texts)
				expect(renderedForComparison(text, frozen), text).toBe(
					renderedForComparison(text, Object.assign(Object.create(null), frozen))
				);
	});
});

describe('renderings that take the inline tokens of texts met before', () => {
	const frozen = Object.freeze(linkDefinitions('[a]: /1\n[a]: /again\n[b]: /2\n'));
	const repeated = Object.keys(frozen).find((label) => !/^[a-z]+$/.test(label))!;
	const link = 'https://example.com and <b>x</b> [a]';
	// Inline texts met again in other blocks, in another lexer state (after a link left open,
	// in a raw block), after a task item's checkbox, in table cells under another cell word, in
	// a text that defines a label of its own, and in texts that cannot be rendered at all.
	const texts = [
		link,
		`<a href="x">open\n\n${link}`,
		`<pre>\n${link}\n</pre>\n\n${link}`,
		`# ${link}\n\n- ${link}\n- *b*`,
		'- [ ] task *b* [b]\n- [x] done',
		'- [ ] task *b* [b]\n\n- [x] done',
		'*b* [b]\n\n- [ ] task *b* [b]',
		'| h |\n|---|\n| [x] *b* [b] |',
		'| TVCELLSOURCE |\n|---|\n| [x] *b* [b] |',
		'[a]: /own\n\n*b* [b] [a]',
		`*b* [b] [a] [${repeated}]`,
		'>'.repeat(20_000) + ' *b* [b]',
		'- '.repeat(5_000) + '*b* [b]',
		'para *b* [b]\r\n\r\n' + link
	];

	// One lexer makes them all: what a text leaves open (a link, a raw element) or a text that
	// cannot be rendered must not reach the next.
	test('come out as the renderings of each alone, met in any order', () => {
		const autolink = 'href="https://example.com"';
		expect(renderedForComparison(link, frozen)).toContain(autolink);
		expect(renderedForComparison(texts[1]!, frozen)).not.toContain(autolink);
		expect(renderedForComparison(texts[11]!, frozen)).toBeNull();
		for (const order of [texts, [...texts].reverse()]) {
			const repeats = new InlineRepeats(frozen);
			// Twice, so that the second round takes every inline text from the first.
			for (let round = 0; round < 2; round++)
				for (const text of order)
					expect(renderedWithEnd(text, frozen, repeats), text).toEqual(
						renderedWithEnd(text, frozen)
					);
		}
	});

	// The load's lex of a note met its inline texts with the note's own definitions and cell
	// word, and maybe other switches: a rendering takes its tokens only where they could not
	// differ from its own.
	test('come out alike when they take the inline texts a load of their note lexed', () => {
		const plain = [
			'*b* and `code` &lt;https://example.com&gt; <span>raw</span> $x$',
			'<pre>\n*b* &lt;p&gt;\n</pre>\n\n*b* &lt;p&gt;',
			// A cell's checkbox, and the element it stands for in a block of the note, which
			// takes another cell word.
			'| h |\n|---|\n| ☑ *b* |',
			'<span data-tv-cell-source="TVCELLSOURCE" data-marker="☑"></span> *b*',
			// Last: the link stays open to the note's end.
			'<a href="x">open *b*\n\nafter *b*'
		];
		const note =
			Array.from({ length: 100 }, () => texts.slice(0, 11).join('\n\n')).join('\n\n') +
			`\n\n${plain.join('\n\n')}\n\n[b]: /note-b\n[a]: /note-a\n`;
		expect(note.length).toBeGreaterThan(32 * 1024);
		for (const lexed of [
			(kept: KeptInline) => lexMarkdown(note, true, kept),
			(kept: KeptInline) => lexMarkdown(note, true, kept, entityTagsAsText),
			(kept: KeptInline) => lexStructure(note)!.finishInline(kept)
		]) {
			const kept = new KeptInline();
			withLexedPieces(() => lexed(kept));
			expect(kept.met.some((texts) => texts.has('after *b*'))).toBe(true);
			// Other definitions than the note's, and the note's own.
			for (const links of [frozen, Object.freeze(linkDefinitions(note))]) {
				const repeats = new InlineRepeats(links, kept);
				for (const text of [...plain, ...texts])
					expect(renderedWithEnd(text, links, repeats), text).toEqual(renderedWithEnd(text, links));
			}
		}
	});

	// The repeats find the texts met under the switches of the rendering before: a rendering
	// under other switches (tags written with entities read or not, another cell word) must
	// not take them.
	test('come out as each alone when the switches change between them', () => {
		const entityTag = '&lt;span title="*b*"&gt; *b*';
		const cell = '| h |\n|---|\n| [x] &lt;span title="*b*"&gt; |';
		// The element a cell's checkbox stands as, written in a text: it takes another cell word.
		const cellElement =
			'<span data-tv-cell-source="TVCELLSOURCE" data-marker="[x]"></span> &lt;span title="*b*"&gt;';
		const kept = new KeptInline();
		const note = Array.from({ length: 2000 }, () => `${entityTag}\n\n${cell}`).join('\n\n');
		withLexedPieces(() => lexMarkdown(note, true, kept));
		// Tags written with entities read as such, then as text.
		const switches = [true, false];
		for (const repeats of [new InlineRepeats(frozen), new InlineRepeats(frozen, kept)])
			for (const entityTags of [...switches, ...switches])
				for (const text of [entityTag, cell, cellElement, entityTag])
					expect(renderedWithEnd(text, frozen, repeats, entityTags), text).toEqual(
						renderedWithEnd(text, frozen, undefined, entityTags)
					);
	});
});

describe('the blocks of a long loaded text', () => {
	// Blocks the serializer writes another way (bullets, emphasis, fences, setext headings,
	// indentation, entities) among ones it keeps, long enough to be lexed in pieces.
	const section = (n: number): string =>
		`Section ${n}\n---------\n\n* one _${n}_\n* two __bold__\n\n~~~js\nlet x = ${n};\n~~~\n\n` +
		`1) first\n2) second\n\n    indented ${n}\n\n> quoted [ref] &copy; ${n}\n\n| a | b |\n|:-|-:|\n| ${n} | x |\n\n`;
	const note = Array.from({ length: 250 }, (_, n) => section(n)).join('') + '[ref]: /r\n';
	const other = Array.from({ length: 250 }, (_, n) => `Other ${n}`).join('\n\n') + '\n';

	test('save alike whether the load lexed them or the save does', () => {
		expect(note.length).toBeGreaterThan(32 * 1024);
		const { html, context } = markdownToEditorHtml(note);
		const afterLoad = editorHtmlToMarkdown(html, context);
		// Another note's load and save take the remembered blocks' place.
		const next = markdownToEditorHtml(other);
		expect(editorHtmlToMarkdown(next.html, next.context)).toBe(other);
		expect(editorHtmlToMarkdown(html, context)).toBe(afterLoad);
		expect(afterLoad).toBe(note);
	});
});
