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

	it('reads stylesheets and lets the theme file give the tokens values', () => {
		expect(colourLiterals('src/lib/x/style.css', '.a {\n  color: #abc;\n}\n')).toEqual([
			{ line: 2, message: 'colour literal #abc in the stylesheet (color): use a theme token' }
		]);
		expect(colourLiterals('src/app.css', ':root { --bg: #faf9f5; }')).toEqual([]);
	});
});

const literalsOf = (path: string, text: string) =>
	colourLiterals(path, text).map((f) => `${f.line}:${f.message.split(' ')[2]}`);

describe('colour literals in script code', () => {
	it.each([
		['a style property', "el.style.backgroundColor = '#fff';", ['1:#fff']],
		[
			'either side of a choice, by name',
			"const x = 1;\nel.style.color = dark ? 'white' : ('black');",
			['2:white', '2:black']
		],
		['setProperty', "el.style.setProperty('--ring', 'rgb(0 0 0 / 0.3)');", ['1:rgb(…)']],
		[
			'cssText built from a template',
			'el.style.cssText = `${FONT}font-size:1rem;color:#333;`;',
			['1:#333']
		],
		[
			'a canvas fill',
			"ctx.fillStyle = '#ffffff';\nctx.strokeStyle = 'red';",
			['1:#ffffff', '2:red']
		],
		[
			'style texts kept in a table',
			"const STYLES = {\n\ta: 'color: #0066cc; text-decoration: underline;',\n\thr: 'border-top: 1px solid #ccc;'\n};",
			['2:#0066cc', '3:#ccc']
		],
		[
			'a style attribute and a style element in HTML built as a string',
			'const html = `<p style="color: navy">${x}</p>`;\nconst css = \'<style>:root{background:#000}</style>\';',
			['1:navy', '2:#000']
		],
		[
			'colour attributes, set or written',
			"svg.setAttribute('fill', '#000');\nconst icon = '<path stroke=\"#123456\" d=\"M0 0\"/>';",
			['1:#000', '2:#123456']
		],
		[
			'a component script',
			'<script lang="ts">\n\tnode.style.color = \'#fff\';\n</script>\n\n<p>x</p>\n',
			['2:#fff'],
			'src/lib/x/X.svelte'
		],
		[
			'a colour attribute in markup',
			'<svg><path fill="#EA4335" d="M0 0" /></svg>\n',
			['1:#EA4335'],
			'src/lib/x/X.svelte'
		]
	])('refuses %s', (_, text, found, path = 'src/lib/x/paint.ts') => {
		expect(literalsOf(path, text)).toEqual(found);
	});

	it.each([
		[
			'tokens',
			"el.style.color = 'var(--text)';\nel.style.setProperty('--x', 'rgba(var(--primary-rgb), 0.2)');"
		],
		['transparent', "view.dom.style.caretColor = 'transparent';"],
		['a colour that reaches no style', "const palette = { text: '#282728' };\nparseColor('#fff');"],
		[
			'messages that name issues',
			"console.error('refused: read-only by design (#470, #1882)');\nthrow new Error(`lock #283; held by ${who}`);"
		],
		['a white-space style', 'const html = \'<div style="white-space: pre-wrap">x</div>\';']
	])('accepts %s', (_, text) => {
		expect(literalsOf('src/lib/x/paint.ts', text)).toEqual([]);
	});

	it('leaves tests alone: they hold colours as fixtures', () => {
		expect(literalsOf('src/lib/x/paint.test.ts', "el.style.color = '#fff';")).toEqual([]);
	});

	it('lets a listed exception keep its own literals, and only those, only in its file', () => {
		const mark =
			'<svg>\n<path fill="#EA4335" />\n<path fill="#4285F4" />\n<path fill="#00ff00" />\n</svg>\n';
		expect(literalsOf('src/lib/features/auth/GoogleMark.svelte', mark)).toEqual(['4:#00ff00']);
		expect(literalsOf('src/lib/features/auth/OtherMark.svelte', mark)).toHaveLength(3);
		expect(
			literalsOf(
				'src/lib/app/chunkRecovery.ts',
				"el.style.cssText = 'color:var(--text, #282728);background:#000;';"
			)
		).toEqual(['1:#000']);
	});
});
