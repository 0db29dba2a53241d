import { describe, expect, it } from 'vitest';
import { placeFloating, type PlaceOptions } from './placement';

const viewport = { width: 800, height: 600 };
const menu = { width: 200, height: 240 };

describe('placeFloating', () => {
	it.each<[string, { left: number; top: number }, PlaceOptions, object]>([
		[
			'below the anchor when it fits',
			{ left: 100, top: 100 },
			{},
			{ side: 'bottom', left: 100, top: 124 }
		],
		['above when the room below is short', { left: 100, top: 500 }, {}, { side: 'top', top: 256 }],
		[
			'below again when asked for above but the top is short',
			{ left: 100, top: 40 },
			{ side: 'top' },
			{ side: 'bottom', top: 64 }
		],
		['inside the right edge', { left: 700, top: 100 }, {}, { left: 592 }],
		['inside the left edge', { left: -50, top: 100 }, {}, { left: 8 }],
		[
			"with its end under the anchor's end",
			{ left: 300, top: 100 },
			{ align: 'end' },
			{ left: 180 }
		],
		[
			'left of an anchor at the right edge',
			{ left: 700, top: 100 },
			{ side: 'right' },
			{ side: 'left', left: 496 }
		]
	])('goes %s', (_, at, options, expected) => {
		const anchor = { ...at, width: 80, height: 20 };
		expect(placeFloating(anchor, menu, viewport, options)).toMatchObject(expected);
	});

	it('caps a box that fits on neither side to the larger room, inside the window', () => {
		const tall = { width: 200, height: 900 };
		const placed = placeFloating({ left: 100, top: 200, width: 80, height: 20 }, tall, viewport);
		expect(placed).toMatchObject({ side: 'bottom', top: 224, maxHeight: 368 });
		expect(placed.top + placed.maxHeight).toBeLessThanOrEqual(viewport.height - 8);
		const high = placeFloating({ left: 100, top: 400, width: 80, height: 20 }, tall, viewport);
		expect(high).toMatchObject({ side: 'top', top: 8, maxHeight: 388 });
	});

	it('stays inside the window when its anchor is scrolled partly out of it', () => {
		for (const top of [560, 700, -60]) {
			const placed = placeFloating({ left: 100, top, width: 80, height: 20 }, menu, viewport);
			expect(placed.top).toBeGreaterThanOrEqual(8);
			expect(placed.top + Math.min(menu.height, placed.maxHeight)).toBeLessThanOrEqual(592);
		}
	});
});
