import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshDb } from './testing';
import type { LocalFilesDb } from './localFilesDb';
import type { SnapshotSource } from './records';

const MINUTE = 60000;
const DAY = 24 * 60 * MINUTE;
let db: LocalFilesDb;

beforeEach(async () => {
	vi.spyOn(console, 'debug').mockImplementation(() => {});
	vi.useFakeTimers({ toFake: ['Date'] });
	vi.setSystemTime(100 * DAY);
	db = freshDb();
	await db.ready();
});
afterEach(() => {
	db.close();
	vi.useRealTimers();
	vi.restoreAllMocks();
});

const at = (ms: number) => 100 * DAY + ms;

function capture(
	content: string,
	timestamp: number,
	source: SnapshotSource = 'autosave-overwrite',
	fileId = 'f'
) {
	vi.setSystemTime(timestamp);
	return db.putSnapshotCoalesced({ fileId, content, timestamp, source });
}

async function contents(fileId = 'f') {
	const list = await db.listSnapshots(fileId);
	return Promise.all(list.map(async (s) => (await db.getSnapshot(s.id))?.content));
}

describe('snapshot coalescing', () => {
	it.each<[string, SnapshotSource, number[], string[]]>([
		[
			'two saves 5 minutes apart merge into the first content',
			'autosave-overwrite',
			[0, 5 * MINUTE],
			['v0']
		],
		['saves 10 minutes apart stay apart', 'autosave-overwrite', [0, 10 * MINUTE], ['v1', 'v0']],
		['outside changes 20 s apart merge', 'external-adoption', [0, 20000], ['v0']],
		[
			'outside changes stop merging 10 minutes after the first capture',
			'external-adoption',
			Array.from({ length: 32 }, (_, i) => i * 20000),
			['v31', 'v0']
		],
		['restores never merge', 'restore', [0, 1000], ['v1', 'v0']]
	])('%s', async (_case, source, times, expected) => {
		for (const [i, t] of times.entries()) await capture(`v${i}`, at(t), source);
		expect(await contents()).toEqual(expected);
	});

	it('a merged snapshot moves its time forward and keeps its first capture time', async () => {
		const id = await capture('first', at(0));
		expect(await capture('second', at(4 * MINUTE))).toBe(id);
		expect((await db.listSnapshots('f'))[0]).toMatchObject({
			id,
			timestamp: at(4 * MINUTE),
			createdAt: at(0),
			size: 5
		});
	});

	it('does not store the content the newest snapshot already holds', async () => {
		await db.putSnapshot({ fileId: 'f', content: 'same', timestamp: at(0), source: 'restore' });
		expect(
			await db.putSnapshot({ fileId: 'f', content: 'same', timestamp: at(1000), source: 'restore' })
		).toBeNull();
		expect(await contents()).toEqual(['same']);
	});

	it('starts a new snapshot after the user deleted the newest one', async () => {
		await capture('old', at(0));
		const newest = await capture('newer', at(11 * MINUTE));
		expect(await db.deleteSnapshot(newest as number, 'f')).toBe(true);
		await capture('after delete', at(12 * MINUTE));
		expect(await contents()).toEqual(['after delete', 'old']);
	});

	it('deletes only a snapshot of the named file', async () => {
		const id = await capture('x', at(0));
		expect(await db.deleteSnapshot(id as number, 'other')).toBe(false);
		expect(await contents()).toEqual(['x']);
	});
});

describe('snapshot retention', () => {
	it('keeps the newest 50 of a file', async () => {
		for (let i = 0; i <= 50; i++) {
			await db.putSnapshot({ fileId: 'f', content: `v${i}`, timestamp: at(i), source: 'restore' });
		}
		const kept = await contents();
		expect(kept).toHaveLength(50);
		expect(kept.at(-1)).toBe('v1');
	});

	it('drops snapshots older than 7 days', async () => {
		await db.putSnapshot({ fileId: 'f', content: 'week old', timestamp: at(0), source: 'restore' });
		vi.setSystemTime(at(7 * DAY));
		await db.putSnapshot({
			fileId: 'g',
			content: 'today',
			timestamp: at(7 * DAY),
			source: 'restore'
		});
		expect(await contents()).toEqual([]);
		expect(await contents('g')).toEqual(['today']);
	});

	it('keeps at most 400 in all, the oldest going first', async () => {
		for (let i = 0; i < 401; i++) {
			await db.putSnapshot({
				fileId: `file-${i % 20}`,
				content: `v${i}`,
				timestamp: at(i),
				source: 'restore'
			});
		}
		expect((await db.snapshotStats()).count).toBe(400);
		expect(await contents('file-0')).not.toContain('v0');
		expect(await contents('file-0')).toContain('v20');
	}, 60000);

	it('keeps at most 32 MiB of content, but always the newest snapshot whatever its size', async () => {
		const mib = 'x'.repeat(1024 * 1024);
		await db.putSnapshot({
			fileId: 'a',
			content: mib.repeat(20),
			timestamp: at(0),
			source: 'restore'
		});
		await db.putSnapshot({
			fileId: 'b',
			content: mib.repeat(13),
			timestamp: at(1),
			source: 'restore'
		});
		expect(await db.snapshotStats(true)).toEqual({ count: 1, totalBytes: 13 * 1024 * 1024 });
		await db.putSnapshot({
			fileId: 'c',
			content: mib.repeat(33),
			timestamp: at(2),
			source: 'restore'
		});
		expect(await db.snapshotStats(true)).toEqual({ count: 1, totalBytes: 33 * 1024 * 1024 });
	}, 60000);
});
