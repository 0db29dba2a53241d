/**
 * Scroll-bar marker geometry: where a document range shows on the scroll track, where clicking
 * it scrolls to, and how nearby markers merge. Shared by find in note and version history so
 * both kinds of marker sit exactly where the scroll bar's thumb would be for that range.
 */

export const MAX_MARKERS = 150;
export const MIN_MARKER_HEIGHT = 4;

export interface ScrollGeometry {
	clientHeight: number;
	scrollHeight: number;
	/** The part of the container hidden under a sticky header, already clamped. */
	covered: number;
	/** The styled scroll bar's minimum thumb length, 0 when unknown. */
	thumbMin: number;
}

export interface MarkerStep {
	matchIndex: number;
	scrollTarget: number;
}

export interface ScrollMarker {
	topPx: number;
	heightPx: number;
	scrollTarget: number;
	matchIndex: number;
	steps?: MarkerStep[];
	/** The document range the marker stands for. */
	docTop: number;
	docBottom: number;
}

/** Which of n matches get a marker: at most `limit`, spread evenly and keeping both ends. */
export function sampleMatchIndices(n: number, limit = MAX_MARKERS): number[] {
	const k = Math.min(n, limit);
	const out: number[] = [];
	for (let m = 0; m < k; m++) out.push(Math.round((m * (n - 1)) / Math.max(k - 1, 1)));
	return out;
}

/** The distance kept above a target when scrolling to it, so it is not glued to the edge. */
export function comfortDistance(clientHeight: number): number {
	return Math.min(Math.max(clientHeight / 4, 120), clientHeight / 2);
}

export function scrollTargetFor(docTop: number, g: ScrollGeometry): number {
	const range = Math.max(g.scrollHeight - g.clientHeight, 0);
	return Math.min(Math.max(docTop - comfortDistance(g.clientHeight), 0), range);
}

/** The track position of a document y: the centre of the thumb when y is centred in view. */
export function trackPosition(y: number, g: ScrollGeometry): number {
	const range = Math.max(g.scrollHeight - g.clientHeight, 0);
	const visible = g.clientHeight - g.covered;
	const offset = Math.min(Math.max(y - g.covered - visible / 2, 0), range);
	const length = Math.min(
		Math.max((g.clientHeight * g.clientHeight) / Math.max(g.scrollHeight, 1), g.thumbMin),
		g.clientHeight
	);
	const thumbTop = range > 0 ? (offset / range) * (g.clientHeight - length) : 0;
	let position = thumbTop + length / 2 - g.covered;
	const band = Math.min(12, visible / 8);
	if (g.covered > length / 2 && position < band) {
		// The thumb's first half lies under the header: squeeze those positions into a thin band.
		const low = length / 2 - g.covered;
		position = band * Math.max(0, (position - low) / Math.max(band - low, 1));
	}
	return position;
}

export function markerFor(
	docTop: number,
	docBottom: number,
	matchIndex: number,
	g: ScrollGeometry
): ScrollMarker {
	const visible = Math.max(g.clientHeight - g.covered, 0);
	const half = MIN_MARKER_HEIGHT / 2;
	let top = trackPosition(docTop, g) - half;
	let bottom = trackPosition(docBottom, g) + half;
	if (bottom - top < MIN_MARKER_HEIGHT) bottom = top + MIN_MARKER_HEIGHT;
	top = Math.min(Math.max(top, 0), Math.max(visible - MIN_MARKER_HEIGHT, 0));
	bottom = Math.min(Math.max(bottom, top + MIN_MARKER_HEIGHT), visible);
	const scrollTarget = scrollTargetFor(docTop, g);
	return {
		topPx: top,
		heightPx: bottom - top,
		scrollTarget,
		matchIndex,
		docTop,
		docBottom
	};
}

function stepsOf(marker: ScrollMarker): MarkerStep[] {
	return marker.steps ?? [{ matchIndex: marker.matchIndex, scrollTarget: marker.scrollTarget }];
}

function spanning(members: ScrollMarker[], g: ScrollGeometry, grouped: boolean): ScrollMarker {
	const first = members.reduce((a, b) => (b.docTop < a.docTop ? b : a));
	const top = Math.min(...members.map((m) => m.topPx));
	const bottom = Math.max(...members.map((m) => m.topPx + m.heightPx));
	const docTop = Math.min(...members.map((m) => m.docTop));
	const docBottom = Math.max(...members.map((m) => m.docBottom));
	const merged: ScrollMarker = {
		topPx: top,
		heightPx: bottom - top,
		scrollTarget: scrollTargetFor(docTop, g),
		matchIndex: first.matchIndex,
		docTop,
		docBottom
	};
	if (grouped) {
		const steps = members.flatMap(stepsOf).sort((a, b) => a.matchIndex - b.matchIndex);
		if (steps.length > 1) merged.steps = steps;
	}
	return merged;
}

/**
 * Joins markers that touch on the track and whose ranges fit in one view, then groups markers
 * whose centre sits inside another, so a crowded track keeps every match reachable by cycling.
 */
export function mergeMarkers(input: ScrollMarker[], g: ScrollGeometry): ScrollMarker[] {
	let markers = [...input].sort((a, b) => a.topPx - b.topPx || a.docTop - b.docTop);
	const fitsOneView = g.clientHeight - comfortDistance(g.clientHeight);
	for (let changed = true; changed;) {
		changed = false;
		for (let i = 0; i + 1 < markers.length; i++) {
			const a = markers[i]!;
			const b = markers[i + 1]!;
			const touch =
				b.topPx <= a.topPx + a.heightPx || Math.abs(a.scrollTarget - b.scrollTarget) < 1;
			const overlap = b.docTop <= a.docBottom + 1 && a.docTop <= b.docBottom + 1;
			const union = Math.max(a.docBottom, b.docBottom) - Math.min(a.docTop, b.docTop);
			if (touch && (overlap || union <= fitsOneView)) {
				markers.splice(i, 2, spanning([a, b], g, false));
				changed = true;
				i--;
			}
		}
	}
	for (let round = 0; round < 8; round++) {
		const grouped: ScrollMarker[] = [];
		const used = new Set<number>();
		let any = false;
		markers.forEach((host, i) => {
			if (used.has(i)) return;
			const members = [host];
			used.add(i);
			markers.forEach((other, j) => {
				if (used.has(j)) return;
				const centre = other.topPx + other.heightPx / 2;
				if (centre >= host.topPx && centre <= host.topPx + host.heightPx) {
					members.push(other);
					used.add(j);
				}
			});
			if (members.length > 1) any = true;
			grouped.push(members.length > 1 ? spanning(members, g, true) : host);
		});
		markers = grouped;
		if (!any) break;
	}
	return markers;
}

/** The marker's title: a grouped one says which of its steps the next click goes to. */
export function markerTitle(marker: ScrollMarker, nextStep = 0): string {
	if (!marker.steps) return 'Jump to search match';
	return `Jump to search match - Match ${nextStep + 1} of ${marker.steps.length}`;
}
