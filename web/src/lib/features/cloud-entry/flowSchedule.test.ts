import { describe, expect, it } from 'vitest';
import { SCHEDULE, dotAt, ringAt } from './flowSchedule';

const close = (value: number | undefined, expected: number) =>
	expect(value).toBeCloseTo(expected, 6);

describe('flow scene schedule', () => {
	const ceo = SCHEDULE[0]!; // 0.2 → 1.5
	const coral = SCHEDULE[4]!; // mkt 2.4 → 3.8, stops at half way
	const back = SCHEDULE[7]!; // mkt 4.4 → 5.6, reverse

	it('draws a dot from its start until 0.4 s after its end, fading past the end', () => {
		expect(dotAt(ceo, 0.1)).toBeNull();
		expect(dotAt(ceo, 0.2)).toEqual({ along: 0, opacity: 1 });
		expect(dotAt(ceo, 1.5)).toEqual({ along: 1, opacity: 1 });
		// 0.2 s past the end of a 1.3 s run: 0.2/1.3 of the run, out of a 0.35 fade.
		close(dotAt(ceo, 1.7)!.opacity, 1 - 0.2 / 1.3 / 0.35);
		expect(dotAt(ceo, 1.85)!.along).toBe(1);
		expect(dotAt(ceo, 1.95)).toBeNull();
	});

	it('stops a dot with a max there and fades it from that point', () => {
		close(dotAt(coral, 3.1)!.along, 0.5);
		close(dotAt(coral, 3.05)!.opacity, 1);
		const later = dotAt(coral, 3.4)!;
		expect(later.along).toBe(0.5);
		close(later.opacity, 1 - (1 / 1.4 - 0.5) / 0.35);
		expect(dotAt(coral, 3.8)!.opacity).toBe(0);
	});

	it('runs a reverse dot from the wire end back to its start', () => {
		expect(dotAt(back, 4.4)!.along).toBe(1);
		expect(dotAt(back, 5.6)!.along).toBe(0);
	});

	it('grows the merge ring from 8 to 42 as it fades from 0.7', () => {
		expect(ringAt(5.3)).toBeNull();
		expect(ringAt(5.4)).toEqual({ r: 8, opacity: 0.7 });
		close(ringAt(5.8)!.r, 25);
		close(ringAt(6.2)!.opacity, 0);
		expect(ringAt(6.3)).toBeNull();
	});
});
