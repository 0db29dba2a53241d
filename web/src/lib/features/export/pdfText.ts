/**
 * Text made drawable with the embedded Roboto faces: markdown escapes and terminal sequences
 * dropped, box drawing turned into ASCII, well-known symbols into short words, and whatever
 * else the faces cannot show removed rather than drawn as empty boxes.
 */

const ESCAPED = /\\([.!#()*+\-[\\\]_`{}])/g;
// eslint-disable-next-line no-control-regex -- terminal sequences start with the escape character
const TERMINAL = /\u001b\[[\d;]*[A-Za-z]|\u001b\][^\u0007]*\u0007/g;
const CORNERS = /[╔╗╚╝┌┐└┘╠╣╟╢├┤┣┫╦╩╤╧┬┴┯┷╬╪┼]/g;
const HORIZONTAL = /[═─┄┈]/g;
const VERTICAL = /[║│┃┆┊]/g;

const WORDS: [RegExp, string][] = [
	[/(?:[✅☑✔]\uFE0F?|✓)/gu, '(/)'],
	[/[❌✗✘]/gu, '(x)'],
	[/⊘/gu, '[skip]'],
	[/🔍/gu, '[search]'],
	[/📊/gu, '[chart]'],
	[/🚨/gu, '[alert]'],
	[/[📁📂]/gu, '[folder]'],
	[/[📄📃]/gu, '[file]'],
	[/⚠\uFE0F?/gu, '[warn]'],
	[/ℹ\uFE0F?/gu, '[info]'],
	[/🤖/gu, '[bot]'],
	[/[🎉🎊]/gu, '[party]'],
	[/💡/gu, '[idea]'],
	[/[🔧🔨]/gu, '[tool]'],
	[/📝/gu, '[note]'],
	[/[→➜➔]/gu, '->'],
	[/←/gu, '<-']
];

const UNDRAWABLE =
	// eslint-disable-next-line no-control-regex -- control characters are what it removes
	/[\u{1F300}-\u{1F9FF}\u{2600}-\u{26FF}\u{2700}-\u{27BF}\u{2500}-\u{257F}\u0000-\u0008\u000B\u000C\u000E-\u001F]/gu;

/** A text as the PDF draws it; code keeps its backslashes. */
export function cleanPdfText(text: string, code = false): string {
	let out = code ? text : text.replace(ESCAPED, '$1');
	out = out
		.replace(TERMINAL, '')
		.replace(CORNERS, '+')
		.replace(HORIZONTAL, '-')
		.replace(VERTICAL, '|');
	for (const [pattern, word] of WORDS) out = out.replace(pattern, word);
	return out.replace(UNDRAWABLE, '');
}

const MIN_COLUMN = 14;

/**
 * Column widths of a table over the width available: natural widths scaled up when they fit;
 * equal shares when even the minimums do not; otherwise the minimums plus the rest shared by
 * how much more each column would like.
 */
export function pdfColumnWidths(
	headerWidths: readonly number[],
	bodyWidths: readonly number[],
	available: number
): number[] {
	const natural = headerWidths.map((hw, i) => Math.max(hw, bodyWidths[i] ?? 0) + 4);
	const minimum = headerWidths.map((hw) => Math.max(MIN_COLUMN, hw + 4));
	const sum = (values: number[]) => values.reduce((a, b) => a + b, 0);
	const naturalSum = sum(natural);
	if (naturalSum <= available) return natural.map((n) => (n * available) / naturalSum);
	const minimumSum = sum(minimum);
	if (minimumSum >= available) return natural.map(() => available / natural.length);
	const rest = available - minimumSum;
	const wants = natural.map((n, i) => Math.max(0, n - minimum[i]!));
	const wantSum = sum(wants);
	return minimum.map(
		(m, i) => m + (wantSum > 0 ? (rest * wants[i]!) / wantSum : rest / minimum.length)
	);
}
