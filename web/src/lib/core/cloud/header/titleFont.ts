/** The cloud title's font: as large as the layout allows, shrunk until the title fits. */

export const TITLE_FONT_WIDE = 36;
export const TITLE_FONT_NARROW = 24;
export const TITLE_FONT_MIN = 12;
/** Room kept for the caret and the glyphs' overhang. */
const SLACK = 1.05;

export function titleBaseFont(windowWidth: number): number {
	return windowWidth < 768 ? TITLE_FONT_NARROW : TITLE_FONT_WIDE;
}

/** `textWidth` is the title measured at `base`; answers the size at which it fits `fieldWidth`. */
export function fitTitleFont(textWidth: number, fieldWidth: number, base: number): number {
	const needed = textWidth * SLACK;
	if (needed <= fieldWidth || needed <= 0 || fieldWidth <= 0) return base;
	return Math.max(TITLE_FONT_MIN, Math.floor((base * fieldWidth) / needed));
}
