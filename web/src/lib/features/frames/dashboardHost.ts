/**
 * The page's side of a dashboard note shown in a sandboxed frame: which frame document is
 * current (its generation), the frame's messages (boot, height reports, jumps), sizing the frame
 * to its content or giving it a fixed height it scrolls inside, and the font size and theme that
 * follow the page without rebuilding the document. Everything outside (the frame element, the
 * page's scrolling, storage) is handed in, so the rules here are plain to test.
 */
import { frameHeightState, type FrameHeightReport, type FrameTheme } from './frameDocument';

export const DASHBOARD_FONT_MIN = 12;
export const DASHBOARD_FONT_MAX = 24;
export const DASHBOARD_FONT_DEFAULT = 18;

/** Where a note's dashboard font size is kept; a note without an id shares the bare prefix. */
export function dashboardFontKey(noteId: string | null | undefined): string {
	return 'tv-dash-font-' + (noteId ?? '');
}

/** The stored size when it is a whole number in range, else the default. */
export function readDashboardFontSize(
	storage: Pick<Storage, 'getItem'> | null,
	noteId: string | null | undefined
): number {
	let stored: string | null = null;
	try {
		stored = storage?.getItem(dashboardFontKey(noteId)) ?? null;
	} catch {
		stored = null;
	}
	const size = stored === null || !/^\d+$/.test(stored.trim()) ? NaN : Number(stored);
	return Number.isInteger(size) && size >= DASHBOARD_FONT_MIN && size <= DASHBOARD_FONT_MAX
		? size
		: DASHBOARD_FONT_DEFAULT;
}

/** The size one step up or down, never past the bounds. */
export function stepDashboardFontSize(size: number, step: 1 | -1): number {
	return Math.min(DASHBOARD_FONT_MAX, Math.max(DASHBOARD_FONT_MIN, size + step));
}

/** The text whose change rebuilds the frame document. */
export function dashboardRebuildKey(noteId: string, content: string, showing: boolean): string {
	return `${noteId}|${content}|${showing}`;
}

/** What the host reaches outside itself. */
export interface DashboardFrameSurface {
	/** The current frame's window: messages from any other window are not the frame's. */
	frameWindow(): Window | null | undefined;
	/** Posts to the current frame's window (target origin "*": a sandboxed frame has none). */
	post(message: Record<string, unknown>): void;
	/** Sets the frame's height in pixels; null clears the explicit heights of frame and holder. */
	setHeight(height: number | null): void;
	/** Gives the frame the height the pane has left, now and on every change; answers the stop. */
	fillViewport(): () => void;
	/** Scrolls the page around the frame to a range inside it. */
	scrollTo(top: number, bottom: number, block: string): void;
}

export interface DashboardHost {
	/** Starts a new frame document; answers its generation. */
	rebuild(): number;
	readonly generation: number;
	readonly viewportMode: boolean;
	/** The frame's window message listener. */
	handleMessage(event: Pick<MessageEvent, 'source' | 'data'>): void;
	/** The frame loaded: the page's theme and font size are posted to it a moment later. */
	postLook(theme: FrameTheme, fontSize: number): void;
	postTheme(theme: FrameTheme): void;
	postFontSize(fontSize: number): void;
	destroy(): void;
}

function numberOrNaN(value: unknown): number {
	if (typeof value === 'number') return value;
	if (typeof value === 'string' && value.trim() !== '') return Number(value);
	return NaN;
}

/** A height report as the frame sent it, or null when it is not a usable one. */
export function readHeightReport(data: Record<string, unknown>): FrameHeightReport | null {
	const height = numberOrNaN(data.height);
	const raw = data.viewportDelta;
	const viewportDelta = raw === null || raw === undefined ? null : numberOrNaN(raw);
	if (!Number.isFinite(height) || height <= 0) return null;
	if (viewportDelta !== null && !Number.isFinite(viewportDelta)) return null;
	return { height, viewportDelta };
}

export function createDashboardHost(surface: DashboardFrameSurface): DashboardHost {
	const heights = frameHeightState();
	let generation = 0;
	let booted = false;
	let resized = false;
	let parked: FrameHeightReport | null = null;
	let stopViewport: (() => void) | null = null;
	let lookTimer: ReturnType<typeof setTimeout> | null = null;

	const reset = () => {
		heights.reset();
		resized = false;
		parked = null;
		booted = false;
		stopViewport?.();
		stopViewport = null;
		surface.setHeight(null);
	};

	const apply = (report: FrameHeightReport) => {
		const next = heights.next(report);
		if (next.viewportMode) {
			stopViewport ??= surface.fillViewport();
			surface.post({ type: 'tv-viewport-mode', gen: generation });
		} else if (next.height !== null) {
			surface.setHeight(next.height);
		}
	};

	const postTheme = (theme: FrameTheme) => surface.post({ type: 'tv-theme', theme });
	const postFontSize = (fontSize: number) =>
		surface.post({ type: 'tv-fontsize', size: fontSize, gen: generation });

	return {
		rebuild() {
			generation += 1;
			reset();
			return generation;
		},
		get generation() {
			return generation;
		},
		get viewportMode() {
			return stopViewport !== null;
		},
		handleMessage(event) {
			const frame = surface.frameWindow();
			if (!frame || event.source !== frame) return;
			const data = event.data as Record<string, unknown> | null;
			if (data === null || typeof data !== 'object') return;
			const current = data.gen === generation;
			switch (data.type) {
				case 'tv-boot':
					if (!current) return;
					reset();
					booted = true;
					return;
				case 'tv-resize':
					if (!booted) return;
					resized = true;
					if (parked) {
						const report = parked;
						parked = null;
						apply(report);
					}
					surface.post({ type: 'tv-request-measure', gen: generation });
					return;
				case 'tv-dash-resize': {
					if (!current) return;
					const report = readHeightReport(data);
					if (!report) return;
					if (resized) apply(report);
					else parked = report;
					return;
				}
				case 'tv-scroll-to':
					surface.scrollTo(
						numberOrNaN(data.top) || 0,
						numberOrNaN(data.bottom) || 0,
						typeof data.block === 'string' ? data.block : 'start'
					);
					return;
			}
		},
		postLook(theme, fontSize) {
			if (lookTimer) clearTimeout(lookTimer);
			lookTimer = setTimeout(() => {
				lookTimer = null;
				postTheme(theme);
				postFontSize(fontSize);
			}, 50);
		},
		postTheme,
		postFontSize,
		destroy() {
			if (lookTimer) clearTimeout(lookTimer);
			lookTimer = null;
			stopViewport?.();
			stopViewport = null;
		}
	};
}

/** Posts the page's theme whenever the root's class changes; answers the stop. */
export function observeDashboardTheme(
	root: Element,
	onTheme: (theme: FrameTheme) => void
): () => void {
	if (typeof MutationObserver === 'undefined') return () => {};
	const observer = new MutationObserver(() =>
		onTheme(root.classList.contains('dark') ? 'dark' : 'light')
	);
	observer.observe(root, { attributes: true, attributeFilter: ['class'] });
	return () => observer.disconnect();
}
