// @vitest-environment jsdom
/**
 * A block written without a parse must be exactly what the parse, the inline comment chips and
 * the serialization give back; every shape it cannot follow must be refused.
 */
import { describe, expect, test } from 'vitest';
import { fixtureNotes } from '../../../../../tests/fixtures/fixtureNotes';
import { topLevelBlocks } from '../shared/blocks';
import { finishedWithoutParse } from './finishedUnparsed';
import { detachedContainer } from '../shared/html';
import { commentSourceData } from '../shared/placeholders';
import { editorPostStepsText, inlineCommentChipsIn, renderMarkdown } from '../render/renderer';

const word = 'data-tv-chip-stand-in';

/** The road it replaces: a parse, the comments made chips, a serialization. */
function parsed(html: string): string {
	const root = detachedContainer(html);
	inlineCommentChipsIn(root);
	return root.innerHTML;
}

describe('a block finished without a parse', () => {
	test.each([
		['no comment', '<p>it&#39;s &quot;so&quot; &amp; a &gt; b</p>'],
		['a comment in a paragraph', '<p>Some text <!-- an inline remark --> with a comment.</p>'],
		['blanks and tabs around it', '<p>a \t<!-- c -->\t b</p>'],
		['no-break spaces around it', '<p>a\u00a0<!-- c -->&nbsp;b</p>'],
		['at the ends of its element', '<p><!-- a -->text<!-- b --></p>'],
		['two side by side and apart', '<p>x <!-- a --> <!-- b --> y <!--c-->z</p>'],
		['inside marks and a link', '<p><em>a <!-- c --> b</em> <a href="/x">l <!-- d --></a></p>'],
		['markup, quotes and ampersands in it', '<p>x <!-- <b class="q">&amp;</b> & "t" --> y</p>'],
		['a kind of comment', '<p>x <!-- begin: notes --> y <!-- end --> z</p>'],
		['a comment of durable blocks, left a comment', '<p>x <!-- TVDURABLE 3 --> y <!-- c --> z</p>'],
		['a carried source', `<p>x <!--${commentSourceData('<!-- a & "b"\nc -->')}--> y</p>`],
		['between blocks, at the top', '<p>a</p> <!-- c --> <p>b</p>'],
		[
			'in a list item and a quote',
			'<ul>\n<li>a <!-- c --> b</li>\n</ul><blockquote> <!-- d --></blockquote>'
		],
		['ending in dashes', '<p>x <!-- a ---> y <!----> z</p>'],
		['a stand-in beside it', `<blockquote> <div ${word}="0">x</div> <!-- c --></blockquote>`]
	])('%s', (_, html) => {
		const written = finishedWithoutParse(html, true, word);
		expect(written).not.toBeNull();
		expect(written).toBe(parsed(html));
	});

	// Each of these reads otherwise in a parse, or only the parse tells: refused.
	test.each([
		['a chip still to stamp', '<p>x</p><div data-durable-block="" data-token-ids="1">t</div>'],
		['a stand-in inside a comment', `<p><!-- TVDURABLE <div ${word}="0">x</div> --></p>`],
		['an empty comment closed at once', '<p>x <!--> y --> z</p>'],
		['a comment closed by "--!>"', '<p>x <!-- a --!> y --> z</p>'],
		['a comment opened inside one', '<p>x <!-- a <!-- b --> z</p>'],
		['a comment left open', '<p>x <!-- a </p>'],
		['a carriage return in it', '<p>x <!-- a\r\nb --> z</p>'],
		['blanks that start a line of it', '<ul><li>x <!-- a\n  b --> y</li></ul>'],
		['a carried source that is not whole', `<p>x <!--\u2063TVCOMMENTSOURCE%E0%A4%A\u2063--></p>`],
		['between list items', '<ul><li>a</li><!-- c --><li>b</li></ul>'],
		['a comment-like attribute value', '<p title="<!-- c -->">x</p>'],
		['a stand-in of its own', `<p>x <span data-tv-comment-stand-in="0"></span> <!-- c --></p>`],
		['a paragraph left open', '<p>x <!-- c -->']
	])('refused: %s', (_, html) => {
		expect(finishedWithoutParse(html, true, word)).toBeNull();
	});

	test('a chip left to stamp is written where no chips are stamped', () => {
		const html =
			'<blockquote><div data-durable-block="" data-token-ids="1">t</div> <!-- c --></blockquote>';
		expect(finishedWithoutParse(html, false, word)).toBe(parsed(html));
	});

	// Every block of the fixture notes' renderings that the road takes, with a comment added
	// inside its first paragraph where it has one.
	test('the fixture notes', () => {
		let taken = 0;
		for (const [, text] of fixtureNotes()) {
			const html = editorPostStepsText(renderMarkdown(text));
			for (const block of topLevelBlocks(html) ?? []) {
				const own = html.slice(block.start, block.end);
				const commented = own.replace(/<p>([^<]*?) /, '<p>$1 <!-- a remark --> ');
				for (const shape of [own, commented]) {
					const written = finishedWithoutParse(shape, true, word);
					if (written === null) continue;
					taken++;
					expect(written).toBe(parsed(shape));
				}
			}
		}
		expect(taken).toBeGreaterThan(100);
	});
});
