/**
 * Inline and display math written in a note's text: "$...$", "\(...\)", "$$...$$", "\[...\]".
 * The renderer turns each into a math span that carries its canonical source, so that the
 * serializer writes back exactly what was there.
 */
import { escapeHtml } from './html';
import { looksLikeTex } from './fence';

export interface MathSource {
	/** The canonical source: opener, body with continuation lines dedented, closer. */
	raw: string;
	/** The text that was consumed from the input. */
	consumed: string;
	/** The TeX body. */
	tex: string;
	display: boolean;
}

const displayDollar = /^\$\$([\s\S]+?)\$\$(?![\p{L}\p{N}_{(])/u;
const displayBracket = /^\\\[(?!\^)((?:[^\\]|\\[^\]])+?)\\\](?!\(|\\\[)/;
const inlineDollar = /^\$((?:[^\n$\\]|\\[^\n])+)\$(?![\p{L}\p{N}_{(])/u;
const inlineParen = /^\\\(((?:[^\n\\]|\\[^\n])+?)\\\)/;

function dedentContinuation(body: string): string {
	const lines = body.split('\n');
	if (lines.length === 1) return body;
	let common = Infinity;
	for (let i = 1; i < lines.length; i++) {
		const line = lines[i]!;
		if (line.trim() === '') continue;
		common = Math.min(common, /^[ \t]*/.exec(line)![0].length);
	}
	if (!Number.isFinite(common)) common = 0;
	return lines
		.map((line, i) => (i === 0 ? line : line.trim() === '' ? '' : line.slice(common)))
		.join('\n');
}

/** The math starting at the first character of a text, or null. */
export function mathAt(text: string): MathSource | null {
	const first = text[0];
	if (first !== '$' && first !== '\\') return null;
	if (text.startsWith('$$')) {
		const m = displayDollar.exec(text);
		const display = m && displayMath(m, '$$', '$$', false);
		if (display) return display;
	} else if (text.startsWith('\\[')) {
		const m = displayBracket.exec(text);
		return m ? displayMath(m, '\\[', '\\]', true) : null;
	}
	if (first === '$') {
		const m = inlineDollar.exec(text);
		if (!m) return null;
		const body = m[1]!;
		if (/^\s|\s$/.test(body) || body.trim() === '' || body.includes('`')) return null;
		return { raw: m[0], consumed: m[0], tex: body, display: false };
	}
	if (text.startsWith('\\(')) {
		const m = inlineParen.exec(text);
		if (!m) return null;
		const body = m[1]!;
		if (body.trim() === '' || body.includes('`')) return null;
		return { raw: m[0], consumed: m[0], tex: body, display: false };
	}
	return null;
}

function displayMath(
	m: RegExpExecArray,
	open: string,
	close: string,
	needsTex: boolean
): MathSource | null {
	const body = m[1]!;
	if (body.trim() === '' || /\n[ \t]*\n/.test(body) || body.includes('`')) return null;
	if (needsTex && !looksLikeTex(body)) return null;
	const tex = dedentContinuation(body);
	return { raw: open + tex + close, consumed: m[0], tex, display: true };
}

/** The first index at which math may start, or -1. */
export function mathStart(text: string): number {
	for (let i = 0; i < text.length; i++) {
		const c = text.charCodeAt(i);
		if (c === 36 /* $ */) return i;
		if (c === 92 /* \ */) {
			const next = text[i + 1];
			if (next === '(') return i;
			if (next === '[' && !(i >= 2 && text[i - 2] === '\\' && text[i - 1] === ']')) return i;
			i++;
		}
	}
	return -1;
}

export function mathSpanHtml(math: MathSource): string {
	const cls = math.display ? 'inline-math inline-math-display' : 'inline-math';
	return (
		'<span data-type="inlineMath" data-math-encoded="' +
		encodeURIComponent(math.raw) +
		'" class="' +
		cls +
		'">' +
		escapeHtml(math.raw) +
		'</span>'
	);
}

const collapse = (text: string): string => text.replace(/\s+/g, ' ').trim();

/** The math an editor span stands for, when its encoded source is intact; otherwise null. */
export function decodeMathSpan(element: Element): MathSource | null {
	const encoded = element.getAttribute('data-math-encoded');
	if (encoded === null) return null;
	let decoded: string;
	try {
		decoded = decodeURIComponent(encoded);
	} catch {
		return null;
	}
	const math = mathAt(decoded);
	if (!math || math.consumed !== decoded || math.raw !== decoded) return null;
	if (collapse(element.textContent ?? '') !== collapse(decoded)) return null;
	return math;
}
