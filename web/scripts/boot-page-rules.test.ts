// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { inlineHandlers, inlineScripts, inspectBootPage } from './boot-page-rules.mjs';

describe('inlineScripts', () => {
	it('counts only script elements without a source, whatever their attributes', () => {
		const html = `
			<script id="a">one()</script>
			<script type="module" src="/x.js"></script>
			<SCRIPT>two()</SCRIPT>
			<noscript><style>#s{}</style></noscript>
			<script
				data-x="1">three()</script >`;
		expect(inlineScripts(html)).toEqual(['one()', 'two()', 'three()']);
	});
});

describe('inlineHandlers', () => {
	it.each<[string, string, string[]]>([
		['an attribute on an element', '<button type="button" onclick="go()">x</button>', ['onclick']],
		['on the body', '<body onload = "x()">', ['onload']],
		['inside a script text', '<script>el.onclick = go; "<a onclick=x>"</script>', []],
		['inside a comment', '<!-- <a onclick="x"> -->', []],
		['a data attribute', '<div data-onclick="x" aria-label="one=1">', []]
	])('%s', (_name, html, expected) => {
		expect(inlineHandlers(html)).toEqual(expected);
	});
});

describe('inspectBootPage', () => {
	it('reports a wrong script count and handlers together', () => {
		expect(inspectBootPage('<script>a()</script><img src=x onerror="b()">')).toEqual([
			'expected 4 inline scripts, found 1',
			'inline event handlers: onerror'
		]);
	});
});
