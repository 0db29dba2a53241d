import { describe, expect, it } from 'vitest';
import { keystrokeLatency, sampleEvery, type LatencyPorts } from './keystrokeLatency';

function harness(keyDown: number | null) {
	let clock = 0;
	const frames: Array<() => void> = [];
	const warnings: string[] = [];
	const logs: Array<Record<string, unknown>> = [];
	const ports: LatencyPorts = {
		now: () => clock,
		frame: (callback) => frames.push(callback),
		cancelFrame: (handle) => {
			frames[handle - 1] = () => {};
		},
		lastKeyDown: () => keyDown,
		warn: (message) => warnings.push(message),
		log: (event, fields) => logs.push({ event, ...fields })
	};
	const latency = keystrokeLatency(ports);
	/** One update whose phases take the given times, painted `paint` ms after its start. */
	const update = (html: number, markdown: number, state: number, paint: number) => {
		const start = latency.begin();
		if (start === null) return false;
		const sample = {
			start,
			afterHtml: start + html,
			afterMarkdown: start + html + markdown,
			end: start + html + markdown + state,
			contentLength: 1234
		};
		latency.finish(sample);
		clock = start + paint;
		frames.at(-1)!();
		return true;
	};
	return { update, warnings, logs, setClock: (t: number) => (clock = t) };
}

describe('keystroke latency sampling', () => {
	it('times one update in twenty', () => {
		const h = harness(null);
		const sampled = Array.from({ length: 2 * sampleEvery }, () => h.update(1, 1, 1, 5));
		expect(sampled.filter(Boolean).length).toBe(2);
		expect(sampled[sampleEvery - 1]).toBe(true);
		expect(h.logs.map((l) => l.updateCount)).toEqual([sampleEvery, 2 * sampleEvery]);
	});

	it.each([
		// [paint ms, key down, warning, isSlow]
		[
			60,
			-12,
			'[SLOW KEYSTROKE] total 60ms | keydown→callback 12ms | getHtml 3ms | toMarkdown 4ms | stateUpdate 5ms | 1234 chars',
			true
		],
		[
			70,
			null,
			'[SLOW KEYSTROKE] total 70ms | keydown→callback ? | getHtml 3ms | toMarkdown 4ms | stateUpdate 5ms | 1234 chars',
			true
		],
		[30, null, null, true],
		[10, null, null, false]
	])('a paint after %i ms warns %#, and is always logged', (paint, keyDown, warning, slow) => {
		const h = harness(keyDown);
		h.setClock(0);
		for (let i = 0; i < sampleEvery; i++) h.update(3, 4, 5, paint);
		expect(h.warnings).toEqual(warning ? [warning] : []);
		expect(h.logs).toEqual([
			{
				event: 'keystroke-latency',
				keydownToCallbackMs: keyDown === null ? null : -keyDown,
				totalMs: 12,
				getHtmlMs: 3,
				toMarkdownMs: 4,
				stateUpdateMs: 5,
				timeToPaintMs: paint,
				contentLength: 1234,
				isSlow: slow,
				updateCount: sampleEvery
			}
		]);
	});
});
