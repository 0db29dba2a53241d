import { describe, expect, it } from 'vitest';
import { rowAt, rowOffsets, rowsBetween, scrollDelta } from './treeViewport';

// Rows of 24 px with a 1 px sentinel at index 3 and a 41 px folder header at index 0.
const offsets = rowOffsets([41, 24, 24, 1, 24], (h) => h);

describe('tree viewport', () => {
	it('places rows one after another', () => {
		expect([...offsets]).toEqual([0, 41, 65, 89, 90, 114]);
		expect([...rowOffsets([], () => 24)]).toEqual([0]);
	});

	it.each([
		[-5, 0],
		[0, 0],
		[40.5, 0],
		[41, 1],
		[89.5, 3],
		[113, 4],
		[114, 5],
		[500, 5]
	])('finds the row at %s px: %s', (y, row) => {
		expect(rowAt(offsets, y)).toBe(row);
	});

	it.each([
		[0, 50, { first: 0, end: 2 }],
		[-100, 0, { first: 0, end: 0 }],
		[60, 95, { first: 1, end: 5 }],
		[114, 300, { first: 0, end: 0 }],
		[-100, 1000, { first: 0, end: 5 }]
	])('draws the rows between %s and %s px', (top, bottom, range) => {
		expect(rowsBetween(offsets, top, bottom)).toEqual(range);
	});

	it.each([
		['in view', { top: 100, bottom: 124 }, 'nearest', 0],
		['above', { top: 40, bottom: 64 }, 'nearest', -60],
		['below', { top: 400, bottom: 424 }, 'nearest', 24],
		['taller than the view', { top: 400, bottom: 800 }, 'nearest', 300],
		['to the middle', { top: 400, bottom: 424 }, 'center', 162]
	] as const)('scrolls a row %s', (_case, band, block, delta) => {
		expect(scrollDelta(band, { top: 100, height: 300 }, block)).toBe(delta);
	});
});
