/**
 * The four tips that introduce reading and editing on the desktop. Each is shown once: the
 * numbers already shown are kept in local storage, and "Dismiss all tips" marks every one.
 */

export const TIPS_STORAGE_KEY = 'desktop-editor-hints-shown';

export type TipNumber = 1 | 2 | 3 | 4;

export const ALL_TIPS: readonly TipNumber[] = [1, 2, 3, 4];

export const TIP_TEXTS: Record<TipNumber, string> = {
	1: 'Click this pencil to start editing. Or click anywhere in the text and choose Edit to start right there.',
	2: 'Changes save automatically. Earlier versions are kept here.',
	3: 'Turn this on to highlight what changed since the previous version. Turn it off the same way.',
	4: 'Selected text is copied automatically in reading mode.'
};

/** The tips already shown; unreadable or foreign values count as none. */
export function shownTips(storage: Pick<Storage, 'getItem'> | null): Set<TipNumber> {
	let raw: string | null = null;
	try {
		raw = storage?.getItem(TIPS_STORAGE_KEY) ?? null;
	} catch {
		return new Set();
	}
	if (!raw) return new Set();
	try {
		const parsed: unknown = JSON.parse(raw);
		if (!Array.isArray(parsed)) return new Set();
		return new Set(parsed.filter((n): n is TipNumber => ALL_TIPS.includes(n as TipNumber)));
	} catch {
		return new Set();
	}
}

/** Adds tips to the shown list (kept sorted, without repeats). */
export function markTipsShown(
	storage: Pick<Storage, 'getItem' | 'setItem'> | null,
	tips: readonly TipNumber[]
): void {
	const shown = shownTips(storage);
	for (const tip of tips) shown.add(tip);
	try {
		storage?.setItem(TIPS_STORAGE_KEY, JSON.stringify([...shown].sort((a, b) => a - b)));
	} catch {
		// A full or refused storage shows the tip again next time; nothing else depends on it.
	}
}

export interface TipConditions {
	readingView: boolean;
	/** The note has history (tip 2) and a version to compare (tip 3). */
	hasHistory: boolean;
	hasComparableVersion: boolean;
	/** Tips 2 and 3 wait while the rail cannot show. */
	railWaiting: boolean;
	/** The user made a selection in the reading view (tip 4). */
	selectionMade: boolean;
}

/** The tips that may show now, in order of priority. */
export function pendingTips(shown: ReadonlySet<TipNumber>, when: TipConditions): TipNumber[] {
	const out: TipNumber[] = [];
	if (!shown.has(1) && when.readingView) out.push(1);
	if (!shown.has(2) && when.hasHistory && !when.railWaiting) out.push(2);
	if (!shown.has(3) && when.hasHistory && when.hasComparableVersion && !when.railWaiting)
		out.push(3);
	// The copy tip is only offered alone.
	if (out.length === 0 && !shown.has(4) && when.readingView && when.selectionMade) out.push(4);
	return out;
}

/** The tip box's label: numbered tips count to three; the copy tip has no count. */
export function tipLabel(tip: TipNumber): string {
	return tip === 4 ? 'Tip' : `Tip ${tip} of 3`;
}

export type Side = 'right' | 'left' | 'bottom' | 'top';

export interface Rect {
	left: number;
	top: number;
	width: number;
	height: number;
}

export interface TipPlacement {
	side: Side;
	left: number;
	top: number;
	/** The arrow's position along the box's edge facing the anchor. */
	arrow: number;
}

const GAP = 12;
const MARGIN = 8;
const ARROW_CORNER = 18;

/**
 * Where a tip box of `box` size sits beside its anchor: 12 px away, on the first side (in the
 * tip's order) where it fits 8 px inside the window, its arrow at the anchor's centre; null
 * when no side fits.
 */
export function placeTip(
	tip: TipNumber,
	anchor: Rect,
	box: { width: number; height: number },
	view: { width: number; height: number }
): TipPlacement | null {
	const sides: Side[] =
		tip === 2 || tip === 3
			? ['right', 'left', 'bottom', 'top']
			: ['bottom', 'top', 'right', 'left'];
	const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));
	const cx = anchor.left + anchor.width / 2;
	const cy = anchor.top + anchor.height / 2;
	for (const side of sides) {
		let left: number;
		let top: number;
		if (side === 'right' || side === 'left') {
			left = side === 'right' ? anchor.left + anchor.width + GAP : anchor.left - GAP - box.width;
			top = clamp(cy - box.height / 2, MARGIN, view.height - MARGIN - box.height);
		} else {
			top = side === 'bottom' ? anchor.top + anchor.height + GAP : anchor.top - GAP - box.height;
			left = clamp(cx - box.width / 2, MARGIN, view.width - MARGIN - box.width);
		}
		const fits =
			left >= MARGIN &&
			top >= MARGIN &&
			left + box.width <= view.width - MARGIN &&
			top + box.height <= view.height - MARGIN;
		if (!fits) continue;
		const along = side === 'right' || side === 'left' ? cy - top : cx - left;
		const length = side === 'right' || side === 'left' ? box.height : box.width;
		const arrow = clamp(along, ARROW_CORNER, length - ARROW_CORNER);
		return { side, left, top, arrow };
	}
	return null;
}
