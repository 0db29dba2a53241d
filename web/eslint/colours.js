/**
 * Colour literals in the page's styles. Every colour the page draws with is a theme token, so
 * that the `dark` class can switch them all; a literal in a component's style block, in an
 * inline style or in a palette utility class (bg-gray-100) escapes the switch and is refused.
 * Only the theme files may hold literals: they are where the tokens get their values.
 */

/** The files whose job is to give the tokens their values. */
export const THEME_FILES = ['src/app.css'];

// CSS's named colours; `transparent`, `currentColor` and the keywords are not colours of their own.
const NAMED = new Set(
	(
		'aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue blueviolet ' +
		'brown burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan ' +
		'darkblue darkcyan darkgoldenrod darkgray darkgreen darkgrey darkkhaki darkmagenta ' +
		'darkolivegreen darkorange darkorchid darkred darksalmon darkseagreen darkslateblue ' +
		'darkslategray darkslategrey darkturquoise darkviolet deeppink deepskyblue dimgray dimgrey ' +
		'dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro ghostwhite gold goldenrod gray ' +
		'green greenyellow grey honeydew hotpink indianred indigo ivory khaki lavender lavenderblush ' +
		'lawngreen lemonchiffon lightblue lightcoral lightcyan lightgoldenrodyellow lightgray ' +
		'lightgreen lightgrey lightpink lightsalmon lightseagreen lightskyblue lightslategray ' +
		'lightslategrey lightsteelblue lightyellow lime limegreen linen magenta maroon ' +
		'mediumaquamarine mediumblue mediumorchid mediumpurple mediumseagreen mediumslateblue ' +
		'mediumspringgreen mediumturquoise mediumvioletred midnightblue mintcream mistyrose moccasin ' +
		'navajowhite navy oldlace olive olivedrab orange orangered orchid palegoldenrod palegreen ' +
		'paleturquoise palevioletred papayawhip peachpuff peru pink plum powderblue purple rebeccapurple ' +
		'red rosybrown royalblue saddlebrown salmon sandybrown seagreen seashell sienna silver skyblue ' +
		'slateblue slategray slategrey snow springgreen steelblue tan teal thistle tomato turquoise ' +
		'violet wheat white whitesmoke yellow yellowgreen'
	).split(' ')
);

// Properties whose value may name a colour by word; hex and colour functions count anywhere.
const COLOUR_PROPERTY =
	/^(--.*|color|background(-color)?|border(-(top|right|bottom|left|block|inline)(-start|-end)?)?(-color)?|outline(-color)?|box-shadow|text-shadow|fill|stroke|caret-color|accent-color|text-decoration(-color)?|column-rule(-color)?|scrollbar-color|stop-color|flood-color|lighting-color)$/i;

const HEX = /#(?:[0-9a-f]{8}|[0-9a-f]{6}|[0-9a-f]{3,4})(?![0-9a-z_-])/gi;
// A colour function over a token's channels (rgba(var(--primary-rgb), 0.2)) draws a token.
const FUNCTION = /\b(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch)\((?!\s*var\()/gi;

// Tailwind's palette utilities: a colour from its palette, not from the theme.
const PALETTE =
	'slate|gray|zinc|neutral|stone|red|orange|amber|yellow|lime|green|emerald|teal|cyan|sky|blue|indigo|violet|purple|fuchsia|pink|rose';
const UTILITY = new RegExp(
	`(?<![\\w-])(?:[a-z-]+:)*(?:bg|text|border(?:-[trblxy])?|ring|ring-offset|fill|stroke|outline|from|via|to|decoration|divide|placeholder|accent|caret|shadow)-(?:(?:${PALETTE})-\\d{2,3}|white|black|\\[#[0-9a-f]+\\])(?:\\/\\d+)?(?![\\w-])`,
	'gi'
);

/** The line (from 1) of an offset in a text. */
function lineAt(text, offset) {
	let line = 1;
	for (let i = 0; i < offset; i++) if (text.charCodeAt(i) === 10) line++;
	return line;
}

/** Blanks out a range of a text, keeping its line breaks, so that offsets stay where they were. */
const blank = (text) => text.replace(/[^\n]/g, ' ');

// Comments and url(...) contents (a data URI may carry colours of its own) take no part.
function withoutCommentsAndUrls(css) {
	return css.replace(/\/\*[\s\S]*?\*\//g, blank).replace(/url\((?:[^()]|\([^()]*\))*\)/gi, blank);
}

function valueProblems(property, value) {
	const found = [];
	for (const match of value.matchAll(HEX)) found.push(match[0]);
	for (const match of value.matchAll(FUNCTION)) found.push(`${match[0]}…)`);
	if (COLOUR_PROPERTY.test(property)) {
		for (const word of value.match(/[a-z]+/gi) ?? []) {
			if (NAMED.has(word.toLowerCase())) found.push(word);
		}
	}
	return found;
}

/** Colour literals in declarations of CSS text; `base` is the text's offset in its file. */
function cssProblems(css, base, fileText, where) {
	const problems = [];
	const clean = withoutCommentsAndUrls(css);
	const declaration = /([-\w]+)\s*:\s*([^;{}]+?)\s*(?=;|}|$)/g;
	for (const match of clean.matchAll(declaration)) {
		// A selector such as `a:hover {` is not a declaration: what follows it is a block.
		const after = clean.slice(match.index + match[0].length).trimStart();
		if (after.startsWith('{')) continue;
		for (const literal of valueProblems(match[1], match[2])) {
			problems.push({
				line: lineAt(fileText, base + match.index),
				message: `colour literal ${literal} in ${where} (${match[1]}): use a theme token`
			});
		}
	}
	return problems;
}

/**
 * The colour literals of one file: `path` is relative to the page's folder (src/…), `text` its
 * content. Answers {line, message} for each.
 */
export function colourLiterals(path, text) {
	if (THEME_FILES.includes(path)) return [];
	if (path.endsWith('.css')) return cssProblems(text, 0, text, 'the stylesheet');
	if (!path.endsWith('.svelte')) return [];

	const problems = [];
	// Scripts hold logic, not styles; their text is blanked so markup offsets stay true.
	let markup = text.replace(/<script\b[\s\S]*?<\/script>/gi, blank);
	for (const style of markup.matchAll(/<style\b[^>]*>([\s\S]*?)<\/style>/gi)) {
		const start = style.index + style[0].indexOf(style[1]);
		problems.push(...cssProblems(style[1], start, text, 'a style block'));
	}
	markup = markup.replace(/<style\b[\s\S]*?<\/style>/gi, blank).replace(/<!--[\s\S]*?-->/g, blank);

	for (const attribute of markup.matchAll(/\sstyle\s*=\s*(["'])([\s\S]*?)\1/g)) {
		const start = attribute.index + attribute[0].indexOf(attribute[2]);
		problems.push(...cssProblems(attribute[2], start, text, 'an inline style'));
	}
	for (const directive of markup.matchAll(
		/\sstyle:([-\w]+)(?:\|important)?\s*=\s*(["'{])([\s\S]*?)(["'}])/g
	)) {
		for (const literal of valueProblems(directive[1], directive[3])) {
			problems.push({
				line: lineAt(text, directive.index),
				message: `colour literal ${literal} in an inline style (${directive[1]}): use a theme token`
			});
		}
	}
	for (const utility of markup.matchAll(UTILITY)) {
		problems.push({
			line: lineAt(text, utility.index),
			message: `palette colour ${utility[0]}: use a theme colour (bg-surface, text-muted, …)`
		});
	}
	return problems.sort((a, b) => a.line - b.line);
}
