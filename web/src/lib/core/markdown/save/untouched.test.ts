import { describe, expect, it } from 'vitest';
import { emptyEditorContext, shownAsIn } from '../roundtrip';
import { keepUntouched, untouchedBaseline, type ShownAs } from './untouched';

/**
 * The editor HTML as the page reads it, without the attributes of the author's spelling and
 * with a soft line break shown as the blank it is.
 */
function shownHtml(html: string): string {
	const holder = document.createElement('div');
	holder.innerHTML = html;
	return holder.innerHTML.replace(/ data-tv-[a-z-]+="[^"]*"/g, '').replace(/\s+/g, ' ');
}
const shownAs = shownAsIn(emptyEditorContext(), shownHtml);

/** `source` saved after the converter's writing went from `before` to `after`. */
const saved = (source: string, before: string, after: string, shown: ShownAs = shownAs) =>
	keepUntouched(untouchedBaseline(source, before), after, shown);

describe('keepUntouched', () => {
	it.each([
		[
			'a stretch written in the converter’s form leaves its neighbours’ markers',
			'Intro.\n\nAvailable also for **[PHP](x)**.\n\n* item\n',
			'Intro.\n\nAvailable also for [**PHP**](x).\n\n- item\n',
			'Intro.\n\nAvailable also for Z[**PHP**](x).\n\n- item\n',
			'Intro.\n\nAvailable also for Z[**PHP**](x).\n\n* item\n'
		],
		[
			'a cell edit in a CRLF table keeps the line endings, escapes and entities of every row',
			'|a|b|\r\n|:-|-|\r\n|x|E&nbsp;F|\r\n|y|\\*|\r\n',
			'|a|b|\r\n|:-|-|\r\n|x|E&nbsp;F|\r\n|y|\\*|\r\n',
			'| aZ | b |\r\n|:---|---|\r\n| x | E\u00a0F |\r\n| y | \\* |\r\n',
			'|aZ|b|\r\n|:-|-|\r\n|x|E&nbsp;F|\r\n|y|\\*|\r\n'
		],
		[
			'a cell edit in a table without outer pipes keeps the row’s CRLF',
			'a|b\r\n-|-\r\nx|y\r\n',
			'| a | b |\r\n|---|---|\r\n| x | y |\r\n',
			'| a | b |\r\n|---|---|\r\n| x | yZ |\r\n',
			'a|b\r\n-|-\r\nx|yZ\r\n'
		],
		[
			'a setext heading’s underline under the shortened text',
			'Foo\n---\n\nBar\n',
			'## Foo\n\nBar\n',
			'## Fo\n\nBar\n',
			'Fo\n---\n\nBar\n'
		]
	])('%s', (_what, source, before, after, expected) => {
		expect(saved(source, before, after)).toBe(expected);
	});

	it.each([
		[
			'a letter typed before the author’s strong run, which then no longer opens',
			'for **[PHP](x)**.\n',
			'for [**PHP**](x).\n',
			'for Z[**PHP**](x).\n'
		]
	])(
		'writes the converter’s form where the author’s would read otherwise: %s',
		(_what, source, before, after) => {
			const kept = saved(source, before, after)!;
			expect(kept).toBe(after);
		}
	);

	it.each([
		[
			'a list item’s continuation keeps the item’s indent when the typed line is placed',
			'-  foo\n\n   bar\n',
			'- foo\n\n  bar\n',
			'- foo\n\n  ba\n',
			'-  foo\n\n   ba\n'
		],
		[
			'a deleted character the author wrote as an entity takes the entity with it',
			'&nbsp; &amp; &copy; &AElig;\n&frac34; &HilbertSpace;\n',
			'&nbsp; & © Æ ¾ ℋ\n',
			'&nbsp; & Æ ¾ ℋ\n',
			'&nbsp; &amp; &AElig;\n&frac34; &HilbertSpace;\n'
		],
		[
			'a key in indented code keeps it indented, though its lines read as a rule elsewhere',
			'    Foo\n    ---\n\n    Foo\n---\n',
			'```\nFoo\n---\n\nFoo\n```\n\n---\n',
			'```\nFqoo\n---\n\nFoo\n```\n\n---\n',
			'    Fqoo\n    ---\n\n    Foo\n---\n'
		],
		[
			'a key in tab-indented code keeps the tabs',
			'a\n\n\tcode tab\n\tmore\n\nb\n',
			'a\n\n```\ncode tab\nmore\n```\n\nb\n',
			'a\n\n```\ncodeq tab\nmore\n```\n\nb\n',
			'a\n\n\tcodeq tab\n\tmore\n\nb\n'
		],
		[
			'a key in an indented fence keeps the fence’s indent',
			' ```\n aaa\naaa\n```\n',
			'```\naaa\naaa\n```\n',
			'```\naaaq\naaa\n```\n',
			' ```\n aaaq\naaa\n```\n'
		],
		[
			'a letter typed after a long run of blanks keeps the author’s line breaks',
			'aaa\n             bbb\n                  ccc\n',
			'aaa bbb ccc\n',
			'aaa bbb qccc\n',
			'aaa\n             bbb\n                  qccc\n'
		],
		[
			'a soft line break deleted between references joins only those two',
			'&frac34; &HilbertSpace;\n&ClockwiseContourIntegral; &ngE;\n',
			'¾ ℋ ∲ ≧̸\n',
			'¾ ℋ ∲≧̸\n',
			'&frac34; &HilbertSpace;\n&ClockwiseContourIntegral;&ngE;\n'
		],
		[
			'a deleted soft line break joins the author’s lines, the code span as written',
			'``` aa ```\nfoo\n',
			'```aa``` foo\n',
			'```aa```foo\n',
			'``` aa ```foo\n'
		]
	])(
		'reads each stretch among the author’s blocks: %s',
		(_what, source, before, after, expected) => {
			const kept = saved(source, before, after)!;
			expect(kept).toBe(expected);
			expect(shownAs(kept)).toBe(shownAs(after));
		}
	);
});
