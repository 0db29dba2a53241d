import { describe, expect, it } from 'vitest';
import { formatRelativeTime } from './relativeTime';

describe('formatRelativeTime', () => {
	const now = new Date(2025, 5, 15, 12, 0, 0).getTime();
	const ago = (ms: number) => now - ms;
	const MIN = 60_000;
	const HOUR = 60 * MIN;
	const DAY = 24 * HOUR;
	it.each<[string, number | null, string]>([
		['no time', null, ''],
		['a few seconds', ago(59_999), 'just now'],
		['a time in the future', ago(-5 * MIN), 'just now'],
		['one minute', ago(MIN), '1 min ago'],
		['59 minutes', ago(60 * MIN - 1), '59 min ago'],
		['one hour', ago(HOUR), '1 hour ago'],
		['23 hours', ago(DAY - 1), '23 hours ago'],
		['one day', ago(DAY), 'yesterday'],
		['47 hours', ago(2 * DAY - 1), 'yesterday'],
		['two days', ago(2 * DAY), '2 days ago'],
		['one week', ago(7 * DAY), '1 week ago'],
		['29 days', ago(29 * DAY), '4 weeks ago'],
		['this year', new Date(2025, 2, 4, 9).getTime(), 'Mar 4'],
		['another year', new Date(2023, 10, 20).getTime(), 'Nov 20, 2023']
	])('%s', (_name, time, expected) => {
		expect(formatRelativeTime(time, now)).toBe(expected);
	});
});
