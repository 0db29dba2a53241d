/** The left panel's width rules: bounds, keyboard steps and when dragging is offered. */

export const PANEL_MIN_WIDTH = 200;
export const PANEL_MAX_WIDTH = 600;
export const PANEL_KEY_STEP = 20;
/** Below this window width the panel overlays the page and is not resized by dragging. */
export const PANEL_RESIZE_MIN_WINDOW = 768;

export function clampPanelWidth(px: number): number {
	if (!Number.isFinite(px)) return PANEL_MIN_WIDTH;
	return Math.min(PANEL_MAX_WIDTH, Math.max(PANEL_MIN_WIDTH, Math.round(px)));
}

/** The width after an arrow key on the handle, or null for any other key. */
export function widthAfterKey(current: number, key: string): number | null {
	if (key === 'ArrowLeft') return clampPanelWidth(current - PANEL_KEY_STEP);
	if (key === 'ArrowRight') return clampPanelWidth(current + PANEL_KEY_STEP);
	return null;
}
