import { describe, expect, it } from 'vitest';
import {
	assignLanes,
	markerBox,
	nextStepIndex,
	scrollTargetFor,
	stepLabel,
	type ScrollGeometry,
	type StepState,
	type TrackBox
} from './markers';

describe('change marker geometry', () => {
	it.each([
		[600, 150],
		[200, 100],
		[2000, 500]
	])('a %i px container jumps so the change sits %i px below its top', (height, offset) => {
		expect(scrollTargetFor(5000, height, 100_000)).toBe(5000 - offset);
	});

	it('targets are clamped to the scroll range', () => {
		expect(scrollTargetFor(10, 600, 5000)).toBe(0);
		expect(scrollTargetFor(4990, 600, 5000)).toBe(4400);
		expect(scrollTargetFor(50, 600, 300)).toBe(0);
	});

	it('a fourth marker in one band is combined into the third lane, whose steps cycle', () => {
		const box = (top: number, scrollTarget: number): TrackBox & { steps?: number[] } => ({
			topPx: top,
			heightPx: 20,
			scrollTarget
		});
		const combine = (kept: ReturnType<typeof box>, added: ReturnType<typeof box>) => ({
			...kept,
			steps: [...(kept.steps ?? [kept.scrollTarget]), added.scrollTarget]
		});
		const laid = assignLanes([box(0, 10), box(2, 20), box(4, 30), box(6, 40)], 3, combine);
		expect(laid.map((m) => m.lane)).toEqual([0, 1, 2]);
		expect(laid.every((m) => m.paired)).toBe(true);
		expect(laid[2]!.steps).toEqual([30, 40]);

		let state: StepState | null = null;
		const key = '30,40';
		const titles: string[] = [];
		for (let click = 0; click < 3; click++) {
			titles.push(stepLabel(state, key, 2));
			state = { key, index: nextStepIndex(state, key, 2) };
		}
		expect(titles).toEqual(['Change 1 of 2', 'Change 2 of 2', 'Change 1 of 2']);
		expect(nextStepIndex({ key: 'other', index: 1 }, key, 2)).toBe(0);
	});

	it('under a tall header, the first part of the document is squeezed into the first 12 px', () => {
		const g: ScrollGeometry = {
			clientHeight: 800,
			scrollHeight: 80_000,
			covered: 300,
			thumbMin: 0
		};
		for (const top of [0, 200, 400, 600]) {
			const box = markerBox({ top, bottom: top + 10 }, g);
			expect(box.topPx).toBeGreaterThanOrEqual(0);
			expect(box.topPx).toBeLessThanOrEqual(12);
		}
		const late = markerBox({ top: 40_000, bottom: 40_010 }, g);
		expect(late.topPx).toBeGreaterThan(12);
		expect(late.topPx + late.heightPx).toBeLessThanOrEqual(500);
	});
});
