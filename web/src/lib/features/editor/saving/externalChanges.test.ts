import { describe, expect, it } from 'vitest';
import { externalChangeDiff } from './externalChanges';

describe('an outside change', () => {
	it('counts the words an outside change added and removed', () => {
		const diff = externalChangeDiff('The quick brown fox.\n', '  The slow brown fox jumps.');
		expect([diff.added, diff.removed]).toEqual([2, 1]);
	});
});
