import { describe, expect, it, vi } from 'vitest';
import { LocalSearchIndex, type IndexRead } from './localSearchIndex';

const fm = (status: string) => `---\nstatus: ${status}\n---\n`;
const status = (index: LocalSearchIndex, id: string) => index.fields.fieldsOf(id)?.get('status');

describe('read tokens', () => {
	it('drops a read taken before a change, a clear or a newer applied read', () => {
		const index = new LocalSearchIndex();
		const stale = index.beginBuildRead('a');
		index.set('a', fm('edited'));
		expect(index.applyBuildResult('a', fm('old'), stale)).toBe(false);
		expect(status(index, 'a')).toEqual(['edited']);

		const beforeClear = index.beginBuildRead('a');
		index.clear();
		expect(index.applyBuildResult('a', fm('old'), beforeClear)).toBe(false);
		expect(index.has('a')).toBe(false);

		const first = index.beginBuildRead('b');
		const second = index.beginBuildRead('b');
		expect(index.applyBuildResult('b', fm('second'), second)).toBe(true);
		expect(index.applyBuildResult('b', fm('first'), first)).toBe(false);
		expect(status(index, 'b')).toEqual(['second']);
	});

	it.each([
		['a later time wins over a later read', 20, 10, ['older-read']],
		['the same time goes by read order', 10, 10, ['newer-read']],
		['an unknown time goes by read order', null, 10, ['newer-read']]
	])('%s', (_, firstTime, secondTime, expected) => {
		const index = new LocalSearchIndex();
		const a = index.beginBuildRead('x');
		const b = index.beginBuildRead('x');
		index.applyBuildResult('x', fm('older-read'), a, firstTime);
		index.applyBuildResult('x', fm('newer-read'), b, secondTime);
		expect(status(index, 'x')).toEqual(expected);
	});

	it('removes an id read without content or above 2 MiB', () => {
		const index = new LocalSearchIndex();
		index.set('a', fm('x'));
		index.set('b', fm('x'));
		index.set('c', fm('x'));
		expect(index.applyBuildResult('a', null, index.beginBuildRead('a'))).toBe(true);
		expect(
			index.applyBuildResult('b', fm('y'), index.beginBuildRead('b'), null, 1024 * 1024 + 1)
		).toBe(true);
		const big = fm('big') + 'x'.repeat(3 * 1024 * 1024);
		expect(index.applyBuildResult('c', big, index.beginBuildRead('c'))).toBe(true);
		expect(['a', 'b', 'c'].map((id) => [index.has(id), status(index, id)])).toEqual([
			[false, undefined],
			[false, undefined],
			[false, undefined]
		]);
	});

	it('raises versions on change and reports the registry size once known', () => {
		const index = new LocalSearchIndex();
		index.set('a', 'x');
		index.remove('a');
		expect([index.getVersion('a'), index.getDirectVersion('a'), index.size]).toEqual([2, 2, 0]);
		index.setRegistrySize(7);
		expect(index.memoryCounts()).toEqual({
			localSearchEntries: 7,
			localSearchContentLength: 0,
			localSearchLargeEntries: 0,
			localSearchWideEntries: 0
		});
		index.clear();
		expect(index.size).toBe(0);
	});
});

describe('the batched reader', () => {
	it('reads ten at a time, hands over applied reads and drops stale ones', async () => {
		const index = new LocalSearchIndex();
		const ids = Array.from({ length: 23 }, (_, i) => `f${i}`);
		const batches: number[] = [];
		const reader = vi.fn(async (batch: string[]) => {
			batches.push(batch.length);
			if (batch.includes('f0')) index.invalidateReads('f0');
			return new Map<string, IndexRead>(
				batch.map((id) => [
					id,
					id === 'f1' ? { content: null } : { content: fm(id), mtime: 5, stable: id !== 'f2' }
				])
			);
		});
		const read: [string, number | null][] = [];
		const dropped: string[] = [];
		await index.readBatched(ids, reader, {
			onRead: (id, _content, mtime) => read.push([id, mtime]),
			onDrop: (id) => dropped.push(id)
		});
		expect(batches).toEqual([10, 10, 3]);
		expect(dropped).toEqual(['f0']);
		expect(read[0]).toEqual(['f2', null]);
		expect(read).toHaveLength(21);
		expect([index.has('f0'), index.has('f1'), index.has('f22')]).toEqual([false, false, true]);
	});

	it('logs a failed read and counts it as no content', async () => {
		const index = new LocalSearchIndex();
		index.set('a', fm('x'));
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		await index.readBatched(['a'], () => Promise.reject(new Error('disk')));
		expect(error).toHaveBeenCalledWith(
			'[LocalSearchIndex] Failed to index file:',
			expect.any(Error)
		);
		expect(index.has('a')).toBe(false);
		error.mockRestore();
	});
});
