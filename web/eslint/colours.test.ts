import { describe, expect, it } from 'vitest';
import { colourLiterals } from './colours.js';

const component = (style: string, markup = '<div></div>') =>
	`<script lang="ts">\n\tconst c = '#ff0000';\n</script>\n\n${markup}\n\n<style>\n${style}\n</style>\n`;

describe('colour literals', () => {
	it.each([
		['a hex colour', component('\t.a {\n\t\tcolor: #fff;\n\t}'), ['#fff'], 9],
		[
			'an eight-digit hex in a shadow',
			component('\t.a { box-shadow: 0 1px 2px #00000026; }'),
			['#00000026'],
			8
		],
		[
			'rgb() and hsla()',
			component('\t.a { background: rgb(0 0 0 / 0.3); border-color: hsla(0, 0%, 0%, 1); }'),
			['rgb(…)', 'hsla(…)'],
			8
		],
		[
			'a colour hidden in a fallback',
			component('\t.a { background: var(--hover, rgb(127 127 127 / 0.15)); }'),
			['rgb(…)'],
			8
		],
		[
			'a named colour',
			component('\t.a { color: red; }\n\t.b { border: 1px solid white; }'),
			['red', 'white'],
			8
		],
		[
			'a custom property set to a literal',
			component('\t.a { --surface: #1c1b19; }'),
			['#1c1b19'],
			8
		],
		['an inline style', component('', '<p style="color: #333; margin: 0">x</p>'), ['#333'], 5],
		['a style directive', component('', '<p style:background-color="black">x</p>'), ['black'], 5],
		[
			'palette utilities, dark variant and all',
			component('', '<p class="text-gray-500 dark:bg-gray-900 hover:text-white">x</p>'),
			['text-gray-500', 'dark:bg-gray-900', 'hover:text-white'],
			5
		]
	])('refuses %s', (_, text, literals, line) => {
		const found = colourLiterals('src/lib/x/X.svelte', text);
		expect(found.map((f) => f.message.split(' ')[2].replace(/:$/, ''))).toEqual(literals);
		expect(found[0].line).toBe(line);
	});

	it.each([
		['tokens', '\t.a { color: var(--text); background: rgba(var(--primary-rgb), 0.1); }'],
		[
			'words that only look like colours',
			'\t.tan-row { animation: red-fade 1s; font-family: Roboto; grid-area: navy; }'
		],
		[
			'ids and selectors',
			'\t#feedback-heading, .a:hover, :global(button:disabled) { cursor: default; }'
		],
		[
			'comments and data URIs',
			'\t/* was #fff */ .a { mask: url("data:image/svg+xml,<svg fill=\'%23000\'/>"); }'
		],
		['transparent and currentColor', '\t.a { border-color: transparent; fill: currentColor; }']
	])('accepts %s', (_, style) => {
		expect(colourLiterals('src/lib/x/X.svelte', component(style))).toEqual([]);
	});

	it('reads stylesheets, leaves scripts alone and lets the theme file give the tokens values', () => {
		expect(colourLiterals('src/lib/x/style.css', '.a {\n  color: #abc;\n}\n')).toEqual([
			{ line: 2, message: 'colour literal #abc in the stylesheet (color): use a theme token' }
		]);
		expect(colourLiterals('src/lib/x/colours.ts', "const red = '#f00';")).toEqual([]);
		expect(colourLiterals('src/app.css', ':root { --bg: #faf9f5; }')).toEqual([]);
	});
});
