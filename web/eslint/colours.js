/**
 * Colour literals in the page's styles. Every colour the page draws with is a theme token, so
 * that the `dark` class can switch them all; a literal in a component's style block, in an
 * inline style or in a palette utility class (bg-gray-100) escapes the switch and is refused.
 * So is a literal that script code hands to the page: a style property or `style.setProperty`,
 * a style text built in a string (`cssText`, a `style="…"` attribute, a `<style>` element), a
 * colour attribute such as `fill`, and a canvas's fill or stroke. Only the theme files may hold
 * literals: they are where the tokens get their values.
 */
import ts from 'typescript';

/** The files whose job is to give the tokens their values. */
export const THEME_FILES = ['src/app.css'];

/**
 * The few literals that must stay literal, each named with its file and the reason. A literal not
 * listed here, even in one of these files, is still refused.
 */
export const ALLOWED_LITERALS = [
	{
		file: 'src/lib/features/auth/GoogleMark.svelte',
		literals: ['#EA4335', '#4285F4', '#FBBC05', '#34A853'],
		// Google's mark is drawn in Google's own colours in both themes; its brand rules ask for it.
		why: "Google's brand colours"
	},
	{
		file: 'src/lib/app/chunkRecovery.ts',
		literals: ['#faf9f5', '#e0d8c8', '#26a6a6', '#282728', '#5a585a', '#fff'],
		// The recovery overlay is shown when the page's own files (the stylesheet among them) failed
		// to load, so every token it uses carries the light theme's value as its fallback.
		why: 'the fallbacks of an overlay drawn without the stylesheet'
	},
	{
		file: 'src/lib/core/cloud/presence/avatars.ts',
		literals: [
			'#0d9488',
			'#e2725b',
			'#0ea5e9',
			'#6366f1',
			'#8b5cf6',
			'#ec4899',
			'#f43f5e',
			'#d97706',
			'#fff'
		],
		// A person keeps one colour wherever their face shows, picked from this palette by a hash of
		// their id; the same eight in both themes, so the choice never changes with the theme.
		why: 'the avatar palette a hash picks from'
	},
	{
		file: 'src/lib/core/cloud/presence/presence.test.ts',
		literals: ['#0d9488', '#e2725b', '#0ea5e9', '#d97706'],
		why: 'the avatar palette, checked against its hash'
	}
];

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

// Attributes that take a colour of their own, in markup and in HTML built as a string.
const COLOUR_ATTRIBUTE =
	/\s(fill|stroke|stop-color|flood-color|lighting-color|color|bgcolor)\s*=\s*(["'])([^"'{}]*)\2/gi;

function attributeProblems(html, base, fileText, where) {
	const problems = [];
	for (const attribute of html.matchAll(COLOUR_ATTRIBUTE)) {
		for (const literal of valueProblems(attribute[1], attribute[3])) {
			problems.push({
				line: lineAt(fileText, base + attribute.index),
				message: `colour literal ${literal} in ${where} (${attribute[1]}): use a theme token`
			});
		}
	}
	return problems;
}

// Canvas properties that take a colour.
const CANVAS_COLOUR = new Set(['fillStyle', 'strokeStyle', 'shadowColor']);

const kebab = (name) => name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);

/** The text of a string or template; a template's substitutions read as nothing. */
function stringText(node) {
	if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) return node.text;
	return node.head.text + node.templateSpans.map((span) => span.literal.text).join('');
}

/**
 * Where a string's value goes: climbs through parentheses, choices, concatenations and template
 * substitutions to the expression that uses it.
 */
function sinkOf(node) {
	let current = node;
	for (;;) {
		const parent = current.parent;
		if (!parent) return current;
		const passes =
			ts.isParenthesizedExpression(parent) ||
			ts.isAsExpression(parent) ||
			ts.isTemplateSpan(parent) ||
			ts.isTemplateExpression(parent) ||
			(ts.isConditionalExpression(parent) && parent.condition !== current) ||
			(ts.isBinaryExpression(parent) &&
				[
					ts.SyntaxKind.PlusToken,
					ts.SyntaxKind.BarBarToken,
					ts.SyntaxKind.QuestionQuestionToken
				].includes(parent.operatorToken.kind));
		if (!passes) return current;
		current = parent;
	}
}

// A text made only of declarations (`color: red; margin: 0`) is a style, wherever it goes.
function readsAsStyle(text) {
	const declarations = text
		.split(';')
		.map((part) => part.trim())
		.filter(Boolean);
	if (declarations.length === 0) return false;
	const shaped = declarations.every((part) => /^-{0,2}[a-z][a-z-]*\s*:\s*\S/.test(part));
	if (!shaped) return false;
	return (
		declarations.length > 1 || text.includes(';') || COLOUR_PROPERTY.test(text.split(':')[0].trim())
	);
}

/** What a string in script code does with a colour: the property it sets, or a whole style. */
function scriptSink(node) {
	const sink = sinkOf(node);
	const parent = sink.parent;
	if (
		parent &&
		ts.isBinaryExpression(parent) &&
		parent.operatorToken.kind === ts.SyntaxKind.EqualsToken &&
		parent.right === sink &&
		ts.isPropertyAccessExpression(parent.left)
	) {
		const name = parent.left.name.text;
		if (CANVAS_COLOUR.has(name)) return { property: 'color', label: name, where: 'a canvas' };
		const owner = parent.left.expression;
		if (ts.isPropertyAccessExpression(owner) && owner.name.text === 'style') {
			if (name === 'cssText') return { style: true };
			return { property: kebab(name), where: 'a style property' };
		}
	}
	if (parent && ts.isCallExpression(parent) && parent.arguments[1] === sink) {
		const callee = parent.expression;
		const first = parent.arguments[0];
		const name = first && ts.isStringLiteralLike(first) ? first.text : '';
		if (ts.isPropertyAccessExpression(callee) && callee.name.text === 'setProperty')
			return { property: name || '--', where: 'a style property' };
		if (ts.isPropertyAccessExpression(callee) && callee.name.text === 'setAttribute') {
			if (name === 'style') return { style: true };
			if (/^(fill|stroke|stop-color|flood-color|lighting-color|color|bgcolor)$/i.test(name))
				return { property: name, where: 'an attribute' };
		}
	}
	return null;
}

/** Colour literals that script code hands to the page; `base` is the script's offset in its file. */
function scriptProblems(script, base, fileText, fileName) {
	const problems = [];
	const source = ts.createSourceFile(fileName, script, ts.ScriptTarget.Latest, true);
	const visit = (node) => {
		if (
			ts.isStringLiteral(node) ||
			ts.isNoSubstitutionTemplateLiteral(node) ||
			ts.isTemplateExpression(node)
		) {
			const text = stringText(node);
			const start = base + node.getStart(source);
			// A template's text spans its substitutions, so its own offsets are not the file's.
			const at = (found) => found.map((problem) => ({ ...problem, line: lineAt(fileText, start) }));
			const sink = scriptSink(node);
			if (sink?.style || (!sink && readsAsStyle(text))) {
				problems.push(...at(cssProblems(text, 0, text, 'a style built in script')));
			} else if (sink) {
				for (const literal of valueProblems(sink.property, text)) {
					problems.push({
						line: lineAt(fileText, start),
						message: `colour literal ${literal} in ${sink.where} (${sink.label ?? sink.property}): use a theme token`
					});
				}
			}
			if (!sink) {
				for (const element of text.matchAll(/<style\b[^>]*>([\s\S]*?)<\/style>/gi))
					problems.push(...at(cssProblems(element[1], 0, text, 'a style built in script')));
				for (const attribute of text.matchAll(/\sstyle\s*=\s*(["'])([\s\S]*?)\1/g))
					problems.push(...at(cssProblems(attribute[2], 0, text, 'a style built in script')));
				problems.push(...at(attributeProblems(text, 0, text, 'markup built in script')));
			}
			if (ts.isTemplateExpression(node))
				node.templateSpans.forEach((span) => visit(span.expression));
			return;
		}
		ts.forEachChild(node, visit);
	};
	visit(source);
	return problems;
}

function allowed(path, problem) {
	const literal = problem.message.split(' ')[2];
	return ALLOWED_LITERALS.some(
		(entry) =>
			entry.file === path && entry.literals.some((l) => l.toLowerCase() === literal.toLowerCase())
	);
}

/**
 * The colour literals of one file: `path` is relative to the page's folder (src/…), `text` its
 * content. Answers {line, message} for each.
 */
export function colourLiterals(path, text) {
	return fileProblems(path, text)
		.filter((problem) => !allowed(path, problem))
		.sort((a, b) => a.line - b.line);
}

const SCRIPT_FILE = /\.(ts|js)$/;
const TEST_FILE = /\.(test|spec|bench)\.(ts|js)$/;

function fileProblems(path, text) {
	if (THEME_FILES.includes(path)) return [];
	if (path.endsWith('.css')) return cssProblems(text, 0, text, 'the stylesheet');
	// Tests hold colours as fixtures of the cases they check; they draw nothing.
	if (SCRIPT_FILE.test(path) && !path.endsWith('.d.ts') && !TEST_FILE.test(path))
		return scriptProblems(text, 0, text, path);
	if (!path.endsWith('.svelte')) return [];

	const problems = [];
	for (const script of text.matchAll(/(<script\b[^>]*>)([\s\S]*?)<\/script>/gi)) {
		const start = script.index + script[1].length;
		problems.push(...scriptProblems(script[2], start, text, `${path}.ts`));
	}
	// Script text is blanked so markup offsets stay true.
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
	problems.push(...attributeProblems(markup, 0, text, 'an attribute'));
	for (const utility of markup.matchAll(UTILITY)) {
		problems.push({
			line: lineAt(text, utility.index),
			message: `palette colour ${utility[0]}: use a theme colour (bg-surface, text-muted, …)`
		});
	}
	return problems;
}
