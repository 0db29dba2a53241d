import { afterEach, describe, expect, it, vi } from 'vitest';
import { launchRecord } from './launch';

afterEach(() => {
	vi.unstubAllGlobals();
});

describe('launchRecord', () => {
	it.each<[string, unknown, unknown]>([
		[
			'the injected record',
			{ deliberatePreviousExit: true, afterAppliedUpdate: false, id: '1765630000123456789' },
			{ deliberatePreviousExit: true, afterAppliedUpdate: false, id: '1765630000123456789' }
		],
		['absent', undefined, null],
		['an ill-typed id', { deliberatePreviousExit: true, afterAppliedUpdate: false, id: 17 }, null],
		['a missing flag', { deliberatePreviousExit: true, id: '0' }, null]
	])('%s', (_name, injected, expected) => {
		vi.stubGlobal('__TEVRA_LAUNCH__', injected);
		expect(launchRecord()).toEqual(expected);
	});
});
