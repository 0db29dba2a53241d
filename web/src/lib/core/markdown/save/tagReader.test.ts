import { expect, test } from 'vitest';
import { markdownToEditorHtml } from '../load/load';
import { readAttribute, readTag } from './tagReader';

// The pattern the reader reads tags as, at each "<".
const tagPattern =
	/<(\/?)([a-z][a-z0-9]*)((?:\s+[a-z][a-z0-9_:.-]*(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s"'=<>`]+))?)*)\s*(\/?)>/y;

/** A seeded generator of numbers below `n`, so that a failure comes back. */
function seeded(seed: number): (n: number) => number {
	return (n) => {
		seed = (seed * 1103515245 + 12345) % 2147483648;
		return seed % n;
	};
}

function byPattern(html: string, at: number): string {
	tagPattern.lastIndex = at;
	const m = tagPattern.exec(html);
	return m ? `${m[1] === '/'}|${m[2]}|${m[3]}|${m[4] === '/'}|${tagPattern.lastIndex}` : 'none';
}

function byReader(html: string, at: number): string {
	const tag = readTag(html, at);
	return tag
		? `${tag.closing}|${tag.name}|${tag.attributes}|${tag.selfClosing}|${tag.end}`
		: 'none';
}

/** The readings at every "<" of `html` (and at its first character), by both. */
function readings(html: string, read: (html: string, at: number) => string): string[] {
	const out = [read(html, 0)];
	for (let at = html.indexOf('<'); at >= 0; at = html.indexOf('<', at + 1))
		out.push(read(html, at));
	return out;
}

test.each([
	'<p>a<br>b</p><br/><img src="x" /><hr   >',
	'<a href="x>y" title=\'a "b"\' data-tv-autolink>t</a>',
	'<a href=x/>t</a><a href=x/ >t</a><a href=x/y b>',
	'<p a = "b"  c=d e>x</p><p a=>x</p><p a= >x</p><p a ="b>',
	'<p A="b"><P><p1><h2-x><p_><x:y><a data-x.y_z:w="1">',
	'<p\u00a0a="b"><p a="b"\u2028><p a=b\u3000c>x</p><p a=\u00e9t\u00e9>',
	'<p\ta="b"\n\rc=\'d\'\f/><p title="open>x</p><p title=\'never',
	'</p ><//p></ p></p a><p/><p / ><p/a>',
	'<p a=`b`><p a=b"c><p a=b\'c><p a=b=c><p a=b<c><p a=<b>',
	'<h7><hr><h1x><sum><sup><sub1><tx><strongs><blockquotex><ul><u1><bb><b></b1></h6>',
	'tail <p',
	'<'
])('tags of %j are read as the pattern reads them', (html) => {
	expect(readings(html, byReader)).toEqual(readings(html, byPattern));
});

test('tags of random shapes are read as the pattern reads them', () => {
	const next = seeded(7);
	const pieces = [
		'<',
		'/',
		'>',
		'p',
		'a',
		'x1',
		' ',
		'=',
		'"',
		"'",
		'b-c',
		'\n',
		'\u00a0',
		'`',
		'Z',
		'_'
	];
	for (let i = 0; i < 4000; i++) {
		let html = '<';
		for (let n = next(14); n > 0; n--) html += pieces[next(pieces.length)];
		expect(readings(html, byReader), html).toEqual(readings(html, byPattern));
	}
});

test('tags of a loaded note are read as the pattern reads them', () => {
	const note = [
		'# T *a* `b`',
		'',
		'- [x] a <span title="x>y">b</span> [l](https://e.com?a=1&b=2 "t")',
		'  1. c',
		'',
		'> q **s** ~~d~~',
		'',
		'| a | b |\n|---|---|\n| <br> | `<i>` |',
		'',
		'```js\nx < y\n```',
		'',
		'![p](i.png) <!-- c --> <kbd>k</kbd>',
		''
	].join('\n');
	const html = markdownToEditorHtml(note).html;
	expect(readings(html, byReader)).toEqual(readings(html, byPattern));
});

// The pattern the attribute reader finds attributes as, searching on from each one's end.
const attributePattern = /([a-z][a-z0-9_:.-]*)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?/g;

function attributesByPattern(source: string): string[] {
	return [...source.matchAll(attributePattern)].map(
		(m) => `${m[1]}|${m[2] ?? m[3] ?? m[4] ?? ''}|${m.index + m[0].length}`
	);
}

function attributesByReader(source: string): string[] {
	const out: string[] = [];
	for (let a = readAttribute(source, 0); a; a = readAttribute(source, a.end))
		out.push(`${a.name}|${a.value}|${a.end}`);
	return out;
}

test.each([
	' href="x>y" title=\'a "b"\' data-tv-autolink',
	' a = "b"  c=d e f=""  g=\'\' h=x/y',
	' a= b=c d=`e` f="open g=\'h',
	' a=\u00e9t\u00e9 b\u00a0=\u00a0c d=e\u3000f',
	' A="b" x:y.z_w-1=2 9a=3 -b=4',
	' data-typf=1 data-type=2 hreg=3 href=4 data-tv-link-sourde data-tv-link-source titlee',
	''
])('attributes of %j are read as the pattern finds them', (source) => {
	expect(attributesByReader(source)).toEqual(attributesByPattern(source));
});

test('attributes of random shapes are read as the pattern finds them', () => {
	const next = seeded(11);
	const pieces = [
		' ',
		'a',
		'b-c',
		'=',
		'"',
		"'",
		'`',
		'<',
		'>',
		'/',
		'Z',
		'\n',
		'\u00a0',
		'1',
		':'
	];
	for (let i = 0; i < 4000; i++) {
		let source = '';
		for (let n = next(16); n > 0; n--) source += pieces[next(pieces.length)];
		expect(attributesByReader(source), source).toEqual(attributesByPattern(source));
	}
});

/** The attributes of each tag of `html`, read where they stand and read from their own text. */
function attributesInPlace(html: string): { inPlace: string[]; alone: string[] } {
	const inPlace: string[] = [];
	const alone: string[] = [];
	for (let at = html.indexOf('<'); at >= 0; at = html.indexOf('<', at + 1)) {
		const tag = readTag(html, at);
		if (!tag) continue;
		const { attributesStart: start, attributesEnd: end, attributes: written } = tag;
		for (let a = readAttribute(html, start, end); a; a = readAttribute(html, a.end, end))
			inPlace.push(`${a.name}|${a.value}|${a.end - start}`);
		for (let a = readAttribute(written, 0); a; a = readAttribute(written, a.end))
			alone.push(`${a.name}|${a.value}|${a.end}`);
	}
	return { inPlace, alone };
}

// A tag's attributes are read in the note's HTML without being cut out: the reading stops at
// the tag's last attribute, whatever follows it (a quote, a "=", the next tag's attributes).
test.each([
	'<a href="x" title=\'y\'>"z" a=b</a><p c=d>',
	'<p a = "b"  c=d e>x</p><p a=>x</p><p a= >x=y</p>',
	'<span data-x="1" data-y>\'q\' r="s"</span><br data-z=w/>',
	"<p a=b>\"open<p c='d'>e=f g"
])('attributes of the tags of %j are read in place as from their own text', (html) => {
	const { inPlace, alone } = attributesInPlace(html);
	expect(inPlace.length).toBeGreaterThan(0);
	expect(inPlace).toEqual(alone);
});
