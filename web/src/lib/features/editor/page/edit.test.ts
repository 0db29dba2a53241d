import { describe, expect, it } from 'vitest';
import { fileKind, windowTitle } from '$lib/core/files/fileKinds';
import { settleMessage, settleSaves, type SettleTarget } from '$lib/features/shell/settle';

function target(
	results: (boolean | Error)[],
	dirtyAfter: boolean[]
): SettleTarget & { calls: number } {
	const t = {
		calls: 0,
		async flush() {
			const r = results[Math.min(t.calls, results.length - 1)]!;
			t.calls++;
			if (r instanceof Error) throw r;
			return r;
		},
		hasUnsavedChanges: () => dirtyAfter[Math.min(t.calls - 1, dirtyAfter.length - 1)]!
	};
	return t;
}

describe('settling before closing', () => {
	it.each([
		['a clean buffer', [true], [false], 'clean', 1],
		['a save that clears on the second flush', [true], [true, false], 'clean', 2],
		['a refused flush', [false], [true], 'refused', 1],
		['a save that throws', [new Error('disk')], [true], 'rejected', 1],
		['a save still busy after three flushes', [true], [true], 'busy', 3]
	] as const)('%s -> %s', async (_name, results, dirty, outcome, calls) => {
		const t = target([...results], [...dirty]);
		expect(await settleSaves(t)).toBe(outcome);
		expect(t.calls).toBe(calls);
	});

	it.each([
		['busy', false, 'Still saving your changes — try to close the note again in a moment'],
		['rejected', false, 'Failed to save file'],
		['rejected', true, 'File no longer exists on disk'],
		['refused', false, null],
		['clean', false, null]
	] as const)('%s (missing %s) says %j', (outcome, missing, message) => {
		expect(settleMessage(outcome, 'close the note', missing)).toBe(message);
	});
});

describe('pages', () => {
	it.each([
		['/n/a.md', 'markdown'],
		['/n/A.MARKDOWN', 'markdown'],
		['/n/../a.md', 'other'],
		['/n/c.YML', 'data'],
		['/n/d.json', 'data'],
		['/n/e.htm', 'html'],
		['/n/f.txt', 'other']
	])('%s is %s', (path, kind) => {
		expect(fileKind(path)).toBe(kind);
	});

	it('titles the window by the note and its unsaved state', () => {
		expect([
			windowTitle('a.md', true),
			windowTitle('a.md', false),
			windowTitle(null, true)
		]).toEqual(['• a.md', 'a.md', 'Tevra']);
	});
});
