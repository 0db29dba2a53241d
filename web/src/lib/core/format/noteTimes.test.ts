import { describe, expect, it } from 'vitest';
import { formatLastEdited, formatTimestamp, isoToMs } from './noteTimes';

// Local times, so that "today" and "this year" hold in any time zone.
const now = new Date(2026, 2, 20, 15, 7, 0).getTime();
const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

describe('formatTimestamp', () => {
	it.each<[string, number | undefined, string]>([
		['no time', undefined, ''],
		['just after midnight today', new Date(2026, 2, 20, 0, 5).getTime(), '12:05 AM'],
		['yesterday', new Date(2026, 2, 19, 15, 7).getTime(), 'Mar 19, 3:07 PM'],
		['another year', new Date(2024, 11, 31, 9, 30).getTime(), 'Dec 31, 2024, 9:30 AM']
	])('%s', (_name, at, text) => {
		expect(formatTimestamp(at, now)).toBe(text);
	});
});

describe('formatLastEdited', () => {
	it.each<[string, number, string]>([
		['seconds', now - 30_000, 'Just now'],
		['one minute', now - MIN, '1 minute ago'],
		['five minutes', now - 5 * MIN, '5 minutes ago'],
		['one hour', now - HOUR, '1 hour ago'],
		['one day', now - DAY, '1 day ago'],
		['exactly a week', now - 7 * DAY, '7 days ago'],
		['over a week', now - 8 * DAY, new Date(now - 8 * DAY).toLocaleDateString()]
	])('%s', (_name, at, text) => {
		expect(formatLastEdited(at, now)).toBe(text);
	});

	it('reads ISO times and refuses unreadable ones', () => {
		expect(isoToMs('2026-03-20T10:00:00Z')).toBe(Date.UTC(2026, 2, 20, 10));
		expect(isoToMs('yesterday')).toBeNull();
		expect(isoToMs(null)).toBeNull();
	});
});
