/** WCAG contrast between colours, for diagram labels drawn on coloured node fills. */

export interface Rgba {
	r: number;
	g: number;
	b: number;
	a: number;
}

/** Parses "#rgb", "#rrggbb", "#rrggbbaa", "rgb(...)" and "rgba(...)"; null otherwise. */
export function parseColor(text: string): Rgba | null {
	const value = text.trim().toLowerCase();
	let m = /^#([0-9a-f]{3})$/.exec(value);
	if (m) {
		const [r, g, b] = [...m[1]!].map((c) => parseInt(c + c, 16)) as [number, number, number];
		return { r, g, b, a: 1 };
	}
	m = /^#([0-9a-f]{6})([0-9a-f]{2})?$/.exec(value);
	if (m) {
		const n = m[1]!;
		return {
			r: parseInt(n.slice(0, 2), 16),
			g: parseInt(n.slice(2, 4), 16),
			b: parseInt(n.slice(4, 6), 16),
			a: m[2] ? parseInt(m[2], 16) / 255 : 1
		};
	}
	m = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)(?:[\s,/]+([\d.]+%?))?\s*\)$/.exec(value);
	if (m) {
		let a = 1;
		if (m[4] !== undefined) a = m[4].endsWith('%') ? parseFloat(m[4]) / 100 : parseFloat(m[4]);
		return { r: Number(m[1]), g: Number(m[2]), b: Number(m[3]), a };
	}
	return null;
}

function channel(value: number): number {
	const c = value / 255;
	return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
}

export function luminance({ r, g, b }: Rgba): number {
	return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

export function contrastRatio(a: Rgba, b: Rgba): number {
	const la = luminance(a);
	const lb = luminance(b);
	return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/**
 * The label colour to use on a fill, or null when the text colour already reads well (4.5:1):
 * the theme's light or dark text when one of them reaches 4.5, else black or white.
 */
export function readableLabelColor(text: Rgba, fill: Rgba): string | null {
	if (contrastRatio(text, fill) >= 4.5) return null;
	const pick = (x: string, y: string): string => {
		const cx = contrastRatio(parseColor(x)!, fill);
		const cy = contrastRatio(parseColor(y)!, fill);
		return cx >= cy ? x : y;
	};
	const themed = pick('#ede0ce', '#282728');
	if (contrastRatio(parseColor(themed)!, fill) >= 4.5) return themed;
	return pick('#000000', '#ffffff');
}
