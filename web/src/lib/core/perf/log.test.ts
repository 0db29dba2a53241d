import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, type FakeBridge } from '$lib/platform/bridge/fake-bridge';

type Perf = typeof import('./index');

const DIR = '/state/logs';
const at = (name: string) => `${DIR}/${name}`;

let fake: FakeBridge;
let files: Map<string, string>;
/** Paths whose write fails. */
let failingWrites: Set<string>;
let perf: Perf;

beforeEach(async () => {
	vi.useFakeTimers({ now: 1_700_000_000_000 });
	fake = createFakeBridge();
	files = new Map();
	failingWrites = new Set();
	fake.answer = (cmd, args) => {
		const { path, content } = (args ?? {}) as { path?: string; content?: string };
		switch (cmd) {
			case 'plugin:path|resolve_directory':
				return `${DIR}//`;
			case 'fs_create_dir_all':
				return null;
			case 'fs_path_exists':
				return files.has(path ?? '');
			case 'fs_read_text_file':
				if (!files.has(path ?? '')) throw 'No such file or directory (os error 2)';
				return {
					content: files.get(path ?? ''),
					mtime_ms: 0,
					stable: true,
					hash: '',
					lossy: false
				};
			case 'fs_write_text_file':
				if (failingWrites.has(path ?? '')) throw 'No space left on device (os error 28)';
				files.set(path ?? '', content ?? '');
				return 0;
			default:
				throw `Command ${cmd} not found`;
		}
	};
	vi.stubGlobal('__TEVRA_IPC__', fake.bridge);
	// The log's state lives as long as the page: every test gets a fresh module.
	vi.resetModules();
	perf = await import('./index');
});

afterEach(() => {
	vi.useRealTimers();
	vi.unstubAllGlobals();
});

const writesTo = (path: string) =>
	fake.invocations.filter(
		(call) => call.cmd === 'fs_write_text_file' && (call.args as { path: string }).path === path
	).length;

/** Lets the chained write run after its timer. */
async function flushWrites() {
	await vi.advanceTimersByTimeAsync(1000);
}

const isStartRow = (row: Record<string, unknown>) =>
	row.type === 'perf-log' && row.outcome === 'started';

/** The rows of a log file, without the row that opens every start's log. */
function parsedLog(path = at('tevra-perf.json')): Record<string, unknown>[] {
	const rows: Record<string, unknown>[] = JSON.parse(files.get(path) ?? '[]');
	return rows.filter((row) => !isStartRow(row));
}

describe('switching the log on', () => {
	it('stays off without the switch: nothing but the folder is touched', async () => {
		files.set(at('tevra-perf.json'), '[\nold\n]');
		await perf.initPerfLog();
		expect(perf.isPerfLogEnabled()).toBe(false);
		perf.recordPerfEntry({ type: 'x' });
		await flushWrites();
		expect(fake.invocations.map((call) => call.cmd)).toEqual([
			'plugin:path|resolve_directory',
			'fs_create_dir_all',
			'fs_path_exists'
		]);
		expect(fake.invocations[1]?.args).toEqual({ path: DIR });
	});

	it('stays off in a browser without the native side', async () => {
		vi.unstubAllGlobals();
		await perf.initPerfLog();
		expect(perf.isPerfLogEnabled()).toBe(false);
	});

	it('rotates the previous logs in order, keeping the sources, and starts only once', async () => {
		files.set(at('tevra-perf-on'), '');
		files.set(at('tevra-perf.json'), 'current');
		files.set(at('tevra-perf.prev-1.json'), 'one');
		files.set(at('tevra-perf.prev-2.json'), 'two');
		await Promise.all([perf.initPerfLog(), perf.initPerfLog()]);
		expect(perf.isPerfLogEnabled()).toBe(true);
		const written = fake.invocations
			.filter((call) => call.cmd === 'fs_write_text_file')
			.map((call) => (call.args as { path: string }).path.slice(DIR.length + 1));
		expect(written).toEqual([
			'tevra-perf.prev-3.json',
			'tevra-perf.prev-2.json',
			'tevra-perf.prev-1.json'
		]);
		expect([1, 2, 3].map((n) => files.get(at(`tevra-perf.prev-${n}.json`)))).toEqual([
			'current',
			'one',
			'two'
		]);
		expect(files.get(at('tevra-perf.json'))).toBe('current');
	});

	it("opens every start's log with a row naming the launch", async () => {
		vi.stubGlobal('__TEVRA_LAUNCH__', {
			id: '42',
			deliberatePreviousExit: true,
			afterAppliedUpdate: false
		});
		files.set(at('tevra-perf-on'), '');
		await perf.initPerfLog();
		await flushWrites();
		expect(files.get(at('tevra-perf.json'))).toBe(
			`[\n{"t":${Date.now() - 1000},"type":"perf-log","outcome":"started","launchId":"42"}\n]`
		);
	});

	it('moves to a file of its own when a copy fails, and keeps what it could not copy', async () => {
		files.set(at('tevra-perf-on'), '');
		files.set(at('tevra-perf.json'), 'current');
		files.set(at('tevra-perf.prev-1.json'), 'one');
		failingWrites.add(at('tevra-perf.prev-2.json'));
		await perf.initPerfLog();
		perf.recordPerfEntry({ type: 'probe' });
		await flushWrites();
		const failedLog = at(`tevra-perf.after-failed-copy-${Date.now() - 1000}.json`);
		expect(parsedLog(failedLog)).toEqual([
			{
				t: expect.any(Number),
				type: 'perf-log',
				outcome: 'previous-copy-failed',
				step: 'tevra-perf.prev-1.json -> tevra-perf.prev-2.json'
			},
			{ t: expect.any(Number), type: 'probe' }
		]);
		expect(files.get(at('tevra-perf.json'))).toBe('current');
		expect(files.get(at('tevra-perf.prev-1.json'))).toBe('one');
	});
});

describe('writing', () => {
	beforeEach(async () => {
		files.set(at('tevra-perf-on'), '');
		await perf.initPerfLog();
	});

	it('writes one JSON array, a row per line, one second after the last row', async () => {
		await flushWrites();
		fake.invocations.length = 0;
		// Bytes add up over the page's life; writes and the longest write start again.
		const earlierBytes = perf.takePerfWriteStats().bytes;
		vi.setSystemTime(1_700_000_000_000);
		perf.recordPerfEntry({ type: 'a', n: 1 });
		await vi.advanceTimersByTimeAsync(600);
		perf.recordPerfEntry({ type: 'b' });
		await vi.advanceTimersByTimeAsync(600);
		expect(writesTo(at('tevra-perf.json'))).toBe(0);
		await vi.advanceTimersByTimeAsync(400);
		expect(writesTo(at('tevra-perf.json'))).toBe(1);
		const t0 = 1_700_000_000_000;
		expect(files.get(at('tevra-perf.json'))).toMatch(
			new RegExp(
				`^\\[\n\\{.*"outcome":"started".*\\},\n\\{"t":${t0},"type":"a","n":1\\},\n\\{"t":${t0 + 600},"type":"b"\\}\n\\]$`
			)
		);
		expect(perf.takePerfWriteStats()).toMatchObject({
			writes: 1,
			bytes: earlierBytes + (files.get(at('tevra-perf.json'))?.length ?? 0)
		});
		expect(perf.takePerfWriteStats()).toMatchObject({ writes: 0, maxMs: 0 });
	});

	it('keeps the newest 4000 rows', async () => {
		for (let i = 0; i < 5000; i += 1) perf.recordPerfEntry({ type: 'row', i });
		await flushWrites();
		const rows = parsedLog();
		expect(rows).toHaveLength(4000);
		expect(rows[0]?.i).toBe(1000);
		expect(rows[3999]?.i).toBe(4999);
	});

	it('counts measurer throws on the next row, and always on cloud rows', async () => {
		expect(perf.guardPerfCall(() => 7)).toBe(7);
		expect(
			perf.guardPerfCall(() => {
				throw new Error('measurer');
			})
		).toBeUndefined();
		perf.guardPerfCall(() => {
			throw new Error('again');
		});
		perf.recordPerfEntry({ type: 'a' });
		perf.recordPerfEntry({ type: 'b' });
		perf.recordPerfEntry({ type: 'cloud-save' });
		await flushWrites();
		expect(parsedLog().map((row) => row.markerErrors)).toEqual([2, undefined, 0]);
	});

	it('counts a repeated last-changes row on the row already kept', async () => {
		const log = perf.createLastChangesLogger();
		for (let i = 0; i < 10; i += 1) {
			vi.setSystemTime(1_700_000_100_000 + i);
			log('file-1', 'rail-routing', { engine: 'git', ms: i }, ({ engine }) => ({ engine }));
		}
		log('file-1', 'rail-routing', () => ({ engine: 'snapshot' }));
		log('file-1', 'highlight', { segments: 2 });
		await flushWrites();
		expect(parsedLog()).toEqual([
			{
				t: 1_700_000_100_000,
				type: 'last-changes',
				fileId: 'file-1',
				phase: 'rail-routing',
				engine: 'git',
				ms: 9,
				repeat: 9,
				lastSeen: 1_700_000_100_009
			},
			expect.objectContaining({ phase: 'rail-routing', engine: 'snapshot', repeat: 0 }),
			expect.objectContaining({ phase: 'highlight', segments: 2, repeat: 0 })
		]);
	});

	it('starts a new last-changes row once the remembered one left the log', async () => {
		const log = perf.createLastChangesLogger();
		log('f', 'p', { a: 1 });
		for (let i = 0; i < 4000; i += 1) perf.recordPerfEntry({ type: 'filler' });
		log('f', 'p', { a: 1 });
		await flushWrites();
		expect(parsedLog().filter((row) => row.type === 'last-changes')).toEqual([
			expect.objectContaining({ repeat: 0 })
		]);
	});
});

describe('memory snapshots', () => {
	it('adds every registered measurement, zeros for the rest, and survives a throwing measurer', async () => {
		files.set(at('tevra-perf-on'), '');
		await perf.initPerfLog();
		perf.registerPerfMemoryProbe('localSearch', () => ({
			localSearchEntries: 3,
			localSearchContentLength: 40
		}));
		perf.registerPerfMemoryProbe('localFiles', () => {
			throw new Error('store gone');
		});
		perf.registerPerfMapStore('versions', () => ({
			a: [{ content: 'xyz' }, { content: 'q' }],
			b: []
		}));
		perf.registerPerfListStore('recentNotes', () =>
			perf.countListStrings([{ title: 'ab', n: 5 }, { title: 'c', body: 'de' }, null])
		);
		perf.recordMemorySnapshot('interval');
		await flushWrites();
		const [row] = parsedLog();
		expect(row).toMatchObject({
			type: 'mem-snapshot',
			reason: 'interval',
			localSearchEntries: 3,
			localSearchContentLength: 40,
			localFilesCount: 0,
			versionsStoreNotes: 2,
			versionsStoreVersions: 2,
			versionsStoreContentLength: 4,
			promptsStoreNotes: 0,
			recentNotesStoreCount: 3,
			recentNotesStoreStringLength: 5,
			searchResultsStoreCount: 0,
			markerErrors: 1
		});
	});

	it('answers zero store sizes while the log is off, without calling a measurer', async () => {
		await perf.initPerfLog();
		const measure = vi.fn(() => ({ count: 9, stringLength: 9 }));
		perf.registerPerfListStore('folders', measure);
		const sizes = perf.storeSizeSnapshot();
		expect(Object.values(sizes).every((size) => size === 0)).toBe(true);
		expect(sizes).toHaveProperty('foldersStoreCount', 0);
		expect(measure).not.toHaveBeenCalled();
	});
});

describe('summaries', () => {
	it.each<[string | null | undefined, { length: number; hash: string } | null]>([
		['', { length: 0, hash: '811c9dc5' }],
		['a', { length: 1, hash: 'e40c292c' }],
		['foobar', { length: 6, hash: 'bf9cf968' }],
		['\u{1F600}', { length: 2, hash: expect.stringMatching(/^[0-9a-f]{8}$/) }],
		[null, null],
		[undefined, null]
	])('textFingerprint(%j)', (text, expected) => {
		expect(perf.textFingerprint(text)).toEqual(expected);
	});

	it('diffSegmentSummary counts segments by type', () => {
		expect(perf.diffSegmentSummary([{ type: 1 }, { type: -1 }, { type: 0 }, { type: 1 }])).toEqual({
			segments: 4,
			addedSegments: 2,
			removedSegments: 1,
			equalSegments: 1
		});
	});

	it('summarizeNoteForLog keeps no text of the note', () => {
		expect(
			perf.summarizeNoteForLog({
				id: 'n1',
				title: 'Plan',
				content: 'héllo',
				published_content: 'secret',
				metadata: { content_type: 'markdown', is_collection: false, vault_data: ['x'] }
			})
		).toEqual({
			id: 'n1',
			title: 'Plan',
			metadata: { content_type: 'markdown', is_collection: false },
			content_bytes: 6
		});
	});
});
