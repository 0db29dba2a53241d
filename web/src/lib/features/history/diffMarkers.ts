/**
 * The change markers of the compare viewer's panels: inserted and deleted elements clustered
 * by distance, one marker per kind of each cluster, merged and spread over three lanes.
 */
import {
	assignLanes,
	canShareMarker,
	documentTopOf,
	geometryOf,
	markerBox,
	mergeMarkers,
	scrollTargetFor,
	type ScrollGeometry,
	type TrackBox
} from '$lib/core/versions/markers';

export type ChangeKind = 'insert' | 'delete';

export interface DiffMarkerStep {
	scrollTarget: number;
	kind: ChangeKind;
	changeId: string;
}

export interface DiffMarker extends TrackBox {
	id: string;
	changeId: string;
	kind: ChangeKind;
	top: number;
	bottom: number;
	percent: number;
	heightPercent: number;
	steps?: DiffMarkerStep[];
}

const MAX_LANES = 3;
const ELEMENTS_PER_STEP = 300;

interface Cluster {
	top: number;
	bottom: number;
	first: number;
	kinds: Map<ChangeKind, { top: number; bottom: number }>;
}

function build(
	kind: ChangeKind,
	position: number,
	first: number,
	range: { top: number; bottom: number },
	g: ScrollGeometry
): DiffMarker {
	const height = Math.max(g.scrollHeight, 1);
	return {
		...markerBox(range, g),
		id: `${kind}-${position}-${Math.round(range.top)}`,
		changeId: `${kind}:${first}`,
		kind,
		top: range.top,
		bottom: range.bottom,
		percent: Math.min(Math.max((range.top / height) * 100, 0), 100),
		heightPercent: Math.max(((range.bottom - range.top) / height) * 100, 0.1),
		scrollTarget: scrollTargetFor(range.top, g)
	};
}

const stepsOf = (m: DiffMarker): DiffMarkerStep[] =>
	m.steps ?? [{ scrollTarget: m.scrollTarget, kind: m.kind, changeId: m.changeId }];

/** Counts the markers of a panel as steps; yields every 300 elements for the next frame. */
export function* countDiffMarkers(
	panel: HTMLElement,
	fontSize: number
): Generator<void, DiffMarker[]> {
	if (panel.scrollHeight <= panel.clientHeight) return [];
	const g = geometryOf(panel);
	const elements = Array.from(panel.querySelectorAll<HTMLElement>('.diff-insert, .diff-delete'));
	const clusters: Cluster[] = [];
	for (let i = 0; i < elements.length; i++) {
		const element = elements[i]!;
		const kind: ChangeKind = element.classList.contains('diff-delete') ? 'delete' : 'insert';
		const top = documentTopOf(panel, element);
		const height = element.getBoundingClientRect().height || 1.4 * fontSize;
		const bottom = top + height;
		const current = clusters.at(-1);
		if (current && top <= current.bottom + 2 * fontSize) {
			current.bottom = Math.max(current.bottom, bottom);
			const range = current.kinds.get(kind);
			if (range) range.bottom = Math.max(range.bottom, bottom);
			else current.kinds.set(kind, { top, bottom });
		} else {
			clusters.push({ top, bottom, first: i, kinds: new Map([[kind, { top, bottom }]]) });
		}
		if ((i + 1) % ELEMENTS_PER_STEP === 0) yield;
	}
	let markers: DiffMarker[] = [];
	clusters.forEach((cluster, position) => {
		for (const [kind, range] of cluster.kinds)
			markers.push(build(kind, position, cluster.first, range, g));
	});
	const span = (a: DiffMarker, b: DiffMarker): DiffMarker => {
		const range = { top: Math.min(a.top, b.top), bottom: Math.max(a.bottom, b.bottom) };
		return { ...build(a.kind, 0, 0, range, g), id: a.id, changeId: a.changeId };
	};
	markers = mergeMarkers(markers, {
		documentTop: (m) => m.top,
		canMerge: (a, b) => a.kind === b.kind && canShareMarker(a, b, g),
		rebuild: span
	});
	markers = assignLanes(markers, MAX_LANES, (kept, added) => ({
		...span(kept, added),
		kind: kept.kind,
		steps: [...stepsOf(kept), ...stepsOf(added)].sort((a, b) => a.scrollTarget - b.scrollTarget)
	}));
	return markers.sort((a, b) => a.topPx - b.topPx);
}

export function diffMarkerTitle(marker: DiffMarker, step: string | null): string {
	const word = marker.kind === 'insert' ? 'Addition' : 'Deletion';
	const base = `${word} at ${marker.percent.toFixed(1)}% (${marker.heightPercent.toFixed(1)}% tall)`;
	return step ? `${base} - ${step}` : base;
}
