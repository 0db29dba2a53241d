import { describe, expect, it } from 'vitest';
import {
	comfortDistance,
	markerFor,
	markerTitle,
	mergeMarkers,
	sampleMatchIndices,
	scrollTargetFor,
	type ScrollGeometry
} from './markers';

const g: ScrollGeometry = { clientHeight: 800, scrollHeight: 80_000, covered: 0, thumbMin: 0 };

describe('scroll-bar markers', () => {
	it.each([
		[0, []],
		[1, [0]],
		[3, [0, 1, 2]],
		[150, Array.from({ length: 150 }, (_, i) => i)]
	])('samples all of %i matches', (n, expected) => {
		expect(sampleMatchIndices(n)).toEqual(expected);
	});

	it('samples 10,000 matches evenly into 150, keeping both ends', () => {
		const picked = sampleMatchIndices(10_000);
		expect(picked).toHaveLength(150);
		expect(picked[0]).toBe(0);
		expect(picked.at(-1)).toBe(9_999);
		expect(new Set(picked).size).toBe(150);
	});

	it.each([
		[200, 100],
		[800, 200],
		[300, 120]
	])('keeps a comfort distance in a %ipx view of %ipx', (height, comfort) => {
		expect(comfortDistance(height)).toBe(comfort);
	});

	it('clamps scroll targets to the scroll range', () => {
		expect(scrollTargetFor(50, g)).toBe(0);
		expect(scrollTargetFor(10_000, g)).toBe(10_000 - 200);
		expect(scrollTargetFor(80_000, g)).toBe(79_200);
	});

	it('places markers along the track and inside it', () => {
		const first = markerFor(0, 20, 0, g);
		const middle = markerFor(40_000, 40_020, 1, g);
		const last = markerFor(79_980, 80_000, 2, g);
		expect(first.topPx).toBeLessThanOrEqual(4);
		expect(first.heightPx).toBeGreaterThanOrEqual(4);
		expect(middle.topPx).toBeGreaterThan(350);
		expect(middle.topPx).toBeLessThan(450);
		expect(last.topPx + last.heightPx).toBeLessThanOrEqual(800);
	});

	it('merges 10,000 crowded matches into few markers that keep their steps', () => {
		const dense: ScrollGeometry = { ...g, clientHeight: 400, scrollHeight: 200_000 };
		const markers = sampleMatchIndices(10_000).map((index) => {
			const top = (index / 10_000) * 200_000 + (index % 3);
			return markerFor(top, top + 18, index, dense);
		});
		const merged = mergeMarkers(markers, dense);
		const steps = merged.flatMap((m) => m.steps ?? [m]).map((s) => s.matchIndex);
		expect(steps).toEqual(sampleMatchIndices(10_000));
		expect(merged.length).toBeLessThan(markers.length);
		expect(merged.length).toBeGreaterThan(0);
		for (const marker of merged) expect(marker.heightPx).toBeGreaterThanOrEqual(4);
		// No marker's centre lies inside another once grouping is done.
		for (const a of merged)
			for (const b of merged)
				if (a !== b) {
					const centre = b.topPx + b.heightPx / 2;
					expect(centre >= a.topPx && centre <= a.topPx + a.heightPx).toBe(false);
				}
	});

	it('merges matches on one line and keeps far ones apart', () => {
		const markers = [
			markerFor(1000, 1020, 0, g),
			markerFor(1000, 1020, 1, g),
			markerFor(60_000, 60_020, 2, g)
		];
		const merged = mergeMarkers(markers, g);
		expect(merged).toHaveLength(2);
		expect(markerTitle(merged[1]!)).toBe('Jump to search match');
	});

	it('titles a grouped marker with the step the next click goes to', () => {
		const marker = {
			...markerFor(0, 20, 0, g),
			steps: [
				{ matchIndex: 0, scrollTarget: 0 },
				{ matchIndex: 1, scrollTarget: 0 }
			]
		};
		expect(markerTitle(marker, 1)).toBe('Jump to search match - Match 2 of 2');
	});
});
