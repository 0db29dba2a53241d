import { beforeEach, describe, expect, it } from 'vitest';
import {
	CLOUD_RETURN_KEY,
	EDIT_RETURN_KEY,
	rememberCloudReturn,
	rememberEditReturn,
	rememberSyncReturn,
	renameEditReturn,
	SYNC_RETURN_KEY,
	takeCloudReturn,
	takeEditReturn,
	takeSyncReturn
} from './returnMarkers';

const NOW = 1_700_000_000_000;
const MINUTE = 60_000;

describe('return markers', () => {
	beforeEach(() => localStorage.clear());

	it.each<[string, string | null, string | null]>([
		['a fresh marker', JSON.stringify({ fileId: 'a b', ts: NOW - 9 * MINUTE }), '/edit/a b'],
		[
			'one exactly ten minutes old',
			JSON.stringify({ fileId: 'f', ts: NOW - 10 * MINUTE }),
			'/edit/f'
		],
		['one written 11 minutes ago', JSON.stringify({ fileId: 'f', ts: NOW - 11 * MINUTE }), null],
		['an empty file id', JSON.stringify({ fileId: '', ts: NOW }), null],
		['a time that is text', JSON.stringify({ fileId: 'f', ts: String(NOW) }), null],
		['unparsable text', '{fileId', null],
		['no marker', null, null]
	])('an edit return from %s leads to %s, and is gone after', (_, stored, expected) => {
		if (stored !== null) localStorage.setItem(EDIT_RETURN_KEY, stored);
		expect(takeEditReturn(NOW)).toBe(expected);
		expect(localStorage.getItem(EDIT_RETURN_KEY)).toBeNull();
	});

	it('the sync and cloud returns count only while fresh, and are taken once', () => {
		rememberSyncReturn(NOW - 2 * MINUTE);
		rememberCloudReturn(NOW - 11 * MINUTE);
		expect(takeSyncReturn(NOW)).toBe(true);
		expect(takeSyncReturn(NOW)).toBe(false);
		expect(takeCloudReturn(NOW)).toBe(false);
		expect(localStorage.getItem(SYNC_RETURN_KEY)).toBeNull();
		expect(localStorage.getItem(CLOUD_RETURN_KEY)).toBeNull();
	});

	it('follows a rename of the file it returns to, and only of that file', () => {
		rememberEditReturn('');
		expect(localStorage.getItem(EDIT_RETURN_KEY)).toBeNull();
		rememberEditReturn('old', NOW);
		renameEditReturn('other', 'x');
		renameEditReturn('old', 'new');
		expect(takeEditReturn(NOW)).toBe('/edit/new');
	});
});
