import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, type FakeBridge } from '$lib/platform/bridge/fake-bridge';

type Perf = typeof import('./index');

let fake: FakeBridge;
let written: string | null;
let perf: Perf;

async function start(on: boolean) {
	fake = createFakeBridge();
	written = null;
	fake.answer = (cmd, args) => {
		if (cmd === 'plugin:path|resolve_directory') return '/logs';
		if (cmd === 'fs_path_exists') return on && (args as { path: string }).path.endsWith('-on');
		if (cmd === 'fs_write_text_file') written = (args as { content: string }).content;
		return null;
	};
	vi.stubGlobal('__TEVRA_IPC__', fake.bridge);
	vi.resetModules();
	perf = await import('./index');
	await perf.initPerfLog();
}

async function rows(): Promise<Record<string, unknown>[]> {
	await vi.advanceTimersByTimeAsync(1100);
	const list: Record<string, unknown>[] = written === null ? [] : JSON.parse(written);
	return list.filter((row) => row.type !== 'perf-log');
}

beforeEach(() => {
	vi.useFakeTimers();
});

afterEach(() => {
	vi.useRealTimers();
	vi.unstubAllGlobals();
});

describe('diff trace', () => {
	it('books phases of the current trace only and records one painted row', async () => {
		await start(true);
		const stale = perf.beginDiffTrace('1->2');
		const trace = perf.beginDiffTrace('2->uncommitted');
		expect(perf.currentDiffTrace()).toBe(trace);

		const answer = await perf.timeDiffTracePhase(trace, 'ipc', async () => 'diff text');
		expect(answer).toBe('diff text');
		perf.timeDiffTracePhase(stale, 'ipc', () => 1);
		perf.timeDiffTracePhase(trace, 'parse', () => 2);
		perf.setDiffTraceBytes(trace, { diffBytes: 120, segments: 3 });
		perf.setDiffTraceBytes(stale, { diffBytes: 999 });
		perf.setDiffTraceLayout(trace, 'rendered');
		perf.timeDiffTracePhase(trace, 'render', () => 3);
		const container = document.createElement('div');
		container.innerHTML = '<p><span>a</span></p><p>b</p>';
		let enhanced = 0;
		perf.paintDiffTrace(trace, container, () => (enhanced += 1));
		expect(enhanced).toBe(1);

		const [row] = await rows();
		expect(row).toMatchObject({
			type: 'diff-painted',
			key: '2->uncommitted',
			layout: 'rendered',
			nodes: 3,
			diffBytes: 120,
			newerBytes: 0,
			segments: 3,
			calls: { ipc: 1, parse: 1, project: 0, render: 1, enhance: 1, marks: 0 }
		});
		expect(Object.keys(row ?? {})).toContain('domInsertMs');
		expect(perf.currentDiffTrace()).toBeNull();
	});

	it('a cancelled trace records nothing, and a stale cancel leaves the current one', async () => {
		await start(true);
		const first = perf.beginDiffTrace('a');
		const second = perf.beginDiffTrace('b');
		perf.cancelDiffTrace(first);
		expect(perf.currentDiffTrace()).toBe(second);
		const cancel = perf.paintDiffTrace(second, null, () => {});
		cancel(true);
		expect(perf.currentDiffTrace()).toBeNull();
		expect(await rows()).toEqual([]);
	});

	it('while the log is off only runs what it is given', async () => {
		await start(false);
		const trace = perf.beginDiffTrace('a');
		expect(trace).toBeNull();
		expect(perf.timeDiffTracePhase(trace, 'ipc', () => 5)).toBe(5);
		let ran = false;
		perf.paintDiffTrace(trace, null, () => (ran = true));
		perf.recordDiffRail({ ms: 1, changeNodes: 1, markers: 1, yields: 0 });
		expect(ran).toBe(true);
		expect(await rows()).toEqual([]);
	});
});

describe('open trace', () => {
	it('records the phases of an open and its first paint', async () => {
		await start(true);
		perf.beginOpenTrace('f1');
		perf.setOpenTraceBytes(2048);
		perf.addOpenTracePhase('read', 4);
		perf.addOpenTracePhase('read', 1);
		perf.addOpenParsePhases({ lex: 1.26, render: 2 });
		perf.timeOpenTracePhase('sanitize', () => null);
		perf.paintOpenTrace(document.createElement('div'), () => {});
		const [row] = await rows();
		expect(row).toMatchObject({
			type: 'open-painted',
			fileId: 'f1',
			bytes: 2048,
			nodes: 0,
			readMs: 5,
			readCalls: 2,
			parseCalls: 1,
			parsePhases: { lex: 1.3, render: 2 }
		});
		expect(row).not.toHaveProperty('marksMs');
	});
});
