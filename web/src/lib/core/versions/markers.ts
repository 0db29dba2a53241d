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

/** The scrollTop that puts a document y at the anchor offset below the container's top. */
export function scrollTargetFor(docTop: number, g: ScrollGeometry): number;
export function scrollTargetFor(docTop: number, clientHeight: number, scrollHeight: number): number;
export function scrollTargetFor(
	docTop: number,
	g: ScrollGeometry | number,
	scrollHeight = 0
): number {
	const client = typeof g === 'number' ? g : g.clientHeight;
	const height = typeof g === 'number' ? scrollHeight : g.scrollHeight;
	const range = Math.max(height - client, 0);
	return Math.min(Math.max(docTop - comfortDistance(client), 0), range);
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
export function mergeMarkers(input: ScrollMarker[], g: ScrollGeometry): ScrollMarker[];
export function mergeMarkers<M extends TrackBox>(input: M[], options: MergeOptions<M>): M[];
export function mergeMarkers<M extends TrackBox>(
	input: ScrollMarker[] | M[],
	g: ScrollGeometry | MergeOptions<M>
): ScrollMarker[] | M[] {
	if ('rebuild' in g) return mergeWith(input as M[], g);
	return mergeFindMarkers(input as ScrollMarker[], g);
}

function mergeFindMarkers(input: ScrollMarker[], g: ScrollGeometry): ScrollMarker[] {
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

// ---------------------------------------------------------------------------------------------
// The general form shared by the compare viewer and the reading view's last changes: boxes of
// document ranges, merging by a caller's rule, lanes for markers sharing a band, combined
// markers with steps that repeated clicks cycle through.

export interface TrackBox {
	topPx: number;
	heightPx: number;
	scrollTarget: number;
	lane?: number;
	paired?: boolean;
}

export interface DocumentRange {
	top: number;
	bottom: number;
}

/** The anchor offset of a container: how far below its top a jump puts the target. */
export const anchorOffset = comfortDistance;

/** Where a document range is drawn on the track. */
export function markerBox(
	range: DocumentRange,
	g: ScrollGeometry
): { topPx: number; heightPx: number } {
	const track = Math.max(g.clientHeight - g.covered, 0);
	const half = MIN_MARKER_HEIGHT / 2;
	const c = trackPosition((range.top + range.bottom) / 2, g);
	const h = Math.max(
		c - (trackPosition(range.top, g) - half),
		trackPosition(range.bottom, g) + half - c,
		half
	);
	const top = Math.max(c - h, 0);
	const height = Math.min(Math.max(c + h - top, MIN_MARKER_HEIGHT), track);
	return { topPx: Math.min(top, Math.max(track - height, 0)), heightPx: height };
}

/** Two ranges share a marker when they touch, or when both fit below the anchor at once. */
export function canShareMarker(a: DocumentRange, b: DocumentRange, g: ScrollGeometry): boolean {
	const gap = Math.max(a.top, b.top) - Math.min(a.bottom, b.bottom);
	if (gap <= 1) return true;
	const span = Math.max(a.bottom, b.bottom) - Math.min(a.top, b.top);
	return span <= g.clientHeight - anchorOffset(g.clientHeight);
}

export interface MergeOptions<M> {
	documentTop(marker: M): number;
	rebuild(earlier: M, later: M): M;
	canMerge(earlier: M, later: M): boolean;
}

const overlaps = (a: TrackBox, b: TrackBox) =>
	a.topPx < b.topPx + b.heightPx && b.topPx < a.topPx + a.heightPx;

function mergeWith<M extends TrackBox>(input: M[], options: MergeOptions<M>): M[] {
	const markers = [...input].sort((a, b) => options.documentTop(a) - options.documentTop(b));
	for (let changed = true; changed;) {
		changed = false;
		for (let i = 0; i + 1 < markers.length && !changed; i++) {
			const earlier = markers[i]!;
			const later = markers[i + 1]!;
			if (!options.canMerge(earlier, later)) continue;
			const overlapping = overlaps(earlier, later);
			if (!overlapping && Math.abs(earlier.scrollTarget - later.scrollTarget) >= 1) continue;
			const merged = options.rebuild(earlier, later);
			const upper = Math.min(earlier.topPx, later.topPx);
			const lower = Math.max(earlier.topPx, later.topPx);
			const reaches = merged.topPx <= upper + 0.5 && merged.topPx + merged.heightPx >= lower - 0.5;
			if (!overlapping && !reaches) continue;
			markers.splice(i, 2, merged);
			changed = true;
		}
	}
	return markers;
}

/** Lanes for markers that share a band; past `maxLanes`, `combine` folds one into the last lane. */
export function assignLanes<M extends TrackBox>(
	input: readonly M[],
	maxLanes: number,
	combine?: (kept: M, added: M) => M
): M[] {
	const out: M[] = [];
	let active: M[] = [];
	for (const marker of [...input].sort((a, b) => a.topPx - b.topPx)) {
		active = active.filter((m) => m.topPx + m.heightPx > marker.topPx);
		const used = new Set(active.map((m) => m.lane ?? 0));
		let lane = 0;
		while (used.has(lane)) lane++;
		if (lane >= maxLanes && combine) {
			const last = active.find((m) => m.lane === maxLanes - 1)!;
			const merged = { ...combine(last, marker), lane: maxLanes - 1, paired: true };
			for (const m of active) m.paired = true;
			out[out.indexOf(last)] = merged;
			active[active.indexOf(last)] = merged;
			continue;
		}
		marker.lane = lane;
		if (active.length) {
			marker.paired = true;
			for (const m of active) m.paired = true;
		}
		out.push(marker);
		active.push(marker);
	}
	return out;
}

/** Groups of markers whose boxes contain each other's centres (transitively), in document order. */
export function groupByCentres<M extends TrackBox>(
	markers: readonly M[],
	documentTop: (marker: M) => number
): M[][] {
	const sorted = [...markers].sort((a, b) => documentTop(a) - documentTop(b));
	const parent = sorted.map((_m, i) => i);
	const find = (i: number): number => (parent[i] === i ? i : (parent[i] = find(parent[i]!)));
	const contains = (box: TrackBox, other: TrackBox) => {
		const centre = other.topPx + other.heightPx / 2;
		return centre >= box.topPx && centre <= box.topPx + box.heightPx;
	};
	for (let i = 0; i < sorted.length; i++)
		for (let j = i + 1; j < sorted.length; j++)
			if (contains(sorted[i]!, sorted[j]!) || contains(sorted[j]!, sorted[i]!))
				parent[find(j)] = find(i);
	const groups = new Map<number, M[]>();
	sorted.forEach((m, i) => {
		const root = find(i);
		groups.set(root, [...(groups.get(root) ?? []), m]);
	});
	return [...groups.values()];
}

export interface StepState {
	key: string;
	index: number;
}

export function nextStepIndex(state: StepState | null, key: string, n: number): number {
	if (n < 2) return 0;
	return state && state.key === key ? (state.index + 1) % n : 0;
}

/** Names the step the next click goes to. */
export function stepLabel(
	state: StepState | null,
	key: string,
	n: number,
	word = 'Change'
): string {
	return `${word} ${nextStepIndex(state, key, n) + 1} of ${n}`;
}

/** The scroll bar's minimum thumb length, when the page styles the scroll bar it draws. */
export function thumbMinPx(container: Element): number {
	const view = container.ownerDocument.defaultView;
	if (!view) return 0;
	const style = view.getComputedStyle(container);
	if (style.scrollbarColor && style.scrollbarColor !== 'auto') return 0;
	const html = container as HTMLElement;
	const measured =
		html.offsetWidth -
		html.clientWidth -
		(parseFloat(style.borderLeftWidth) || 0) -
		(parseFloat(style.borderRightWidth) || 0);
	const bar = view.getComputedStyle(container, '::-webkit-scrollbar');
	const styledWidth = parseFloat(bar.width);
	if (!(styledWidth > 0) || Math.abs(styledWidth - measured) > 1) return 0;
	const thumb = parseFloat(view.getComputedStyle(container, '::-webkit-scrollbar-thumb').minHeight);
	return thumb > 0 ? thumb : 0;
}

/** The part of the container hidden under a sticky header. */
export function coveredBy(container: Element, header: Element | null): number {
	if (!header) return 0;
	const covered = header.getBoundingClientRect().bottom - container.getBoundingClientRect().top;
	return Math.min(Math.max(covered, 0), container.clientHeight);
}

export function geometryOf(container: Element, header: Element | null = null): ScrollGeometry {
	return {
		clientHeight: container.clientHeight,
		scrollHeight: container.scrollHeight,
		covered: coveredBy(container, header),
		thumbMin: thumbMinPx(container)
	};
}

/** Where the marker overlay goes on screen: beside the container's scroll bar, below the header. */
export function overlayBox(
	container: Element,
	header: Element | null
): { top: number; right: number; height: number } | null {
	if (container.scrollHeight <= container.clientHeight) return null;
	const covered = coveredBy(container, header);
	if (covered >= container.clientHeight) return null;
	const box = container.getBoundingClientRect();
	const view = container.ownerDocument.defaultView;
	return {
		top: box.top + covered,
		right: (view?.innerWidth ?? box.right) - box.right,
		height: box.height - covered
	};
}

/** The document top of an element inside a scroll container. */
export function documentTopOf(container: Element, element: Element): number {
	return (
		element.getBoundingClientRect().top -
		container.getBoundingClientRect().top +
		container.scrollTop
	);
}

/** Scrolls so that the element's top lands at the anchor offset; answers the target. */
export function scrollToElement(
	container: Element,
	element: Element,
	behavior: ScrollBehavior = 'smooth'
): number {
	const target = scrollTargetFor(
		documentTopOf(container, element),
		container.clientHeight,
		container.scrollHeight
	);
	container.scrollTo({ top: target, behavior });
	return target;
}

export interface HighlightStep {
	matchIndex: number;
	scrollTarget: number;
}

export interface HighlightMarker extends TrackBox {
	matchIndex: number;
	steps?: HighlightStep[];
}

interface Measured extends HighlightMarker {
	top: number;
	bottom: number;
}

/**
 * Markers for the elements matching `selector`, as steps: the sequence yields after every
 * hundred elements so a caller can spread the layout reads over animation frames.
 */
export function* layoutHighlightMarkers(
	container: Element,
	selector: string,
	maxMarkers: number,
	header: Element | null
): Generator<void, HighlightMarker[]> {
	if (container.scrollHeight <= container.clientHeight) return [];
	const elements = Array.from(container.querySelectorAll(selector));
	const g = geometryOf(container, header);
	if (elements.length === 0 || g.clientHeight - g.covered <= 0) return [];
	const k = Math.min(elements.length, maxMarkers);
	let markers: Measured[] = [];
	for (let i = 0; i < k; i++) {
		const at = Math.round((i * (elements.length - 1)) / Math.max(k - 1, 1));
		const rect = elements[at]!.getBoundingClientRect();
		if (rect.height > 0) {
			const top = documentTopOf(container, elements[at]!);
			const range = { top, bottom: top + rect.height };
			markers.push({
				...markerBox(range, g),
				...range,
				scrollTarget: scrollTargetFor(top, g),
				matchIndex: at
			});
		}
		if ((i + 1) % 100 === 0) yield;
	}
	const stepsOfMarker = (m: Measured): HighlightStep[] =>
		m.steps ?? [{ matchIndex: m.matchIndex, scrollTarget: m.scrollTarget }];
	const spanning = (members: Measured[]): Measured => {
		const top = Math.min(...members.map((m) => m.top));
		const bottom = Math.max(...members.map((m) => m.bottom));
		const boxTop = Math.min(...members.map((m) => m.topPx));
		const boxBottom = Math.max(...members.map((m) => m.topPx + m.heightPx));
		return {
			topPx: boxTop,
			heightPx: boxBottom - boxTop,
			top,
			bottom,
			scrollTarget: scrollTargetFor(top, g),
			matchIndex: members[0]!.matchIndex
		};
	};
	markers = mergeMarkers(markers, {
		documentTop: (m) => m.top,
		canMerge: (a, b) => canShareMarker(a, b, g),
		rebuild: (a, b) => ({
			...spanning([a, b]),
			...markerBox({ top: Math.min(a.top, b.top), bottom: Math.max(a.bottom, b.bottom) }, g)
		})
	});
	for (let pass = 0; pass < 8; pass++) {
		const groups = groupByCentres(markers, (m) => m.top);
		if (groups.every((group) => group.length === 1)) break;
		markers = groups.map((group) => {
			if (group.length === 1) return group[0]!;
			return { ...spanning(group), steps: group.flatMap(stepsOfMarker) };
		});
	}
	return markers.map((m) => {
		const marker: HighlightMarker = {
			topPx: m.topPx,
			heightPx: m.heightPx,
			scrollTarget: m.scrollTarget,
			matchIndex: m.matchIndex
		};
		if (m.steps) marker.steps = m.steps;
		return marker;
	});
}

/** Runs a step sequence to its end at once. */
export function runToEnd<T>(steps: Generator<void, T>): T {
	for (;;) {
		const next = steps.next();
		if (next.done) return next.value;
	}
}
