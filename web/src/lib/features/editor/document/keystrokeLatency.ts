/**
 * Keystroke latency sampling: every twentieth counted update of the editor is timed, from the
 * update's start through its serialisation to the next painted frame. A slow one is said on
 * the console; every sample goes to the editor's log.
 */

/** The phases of one update, as times from the same clock. */
export interface LatencySample {
	start: number;
	afterHtml: number;
	afterMarkdown: number;
	end: number;
	contentLength: number;
}

export interface LatencyPorts {
	now: () => number;
	frame: (callback: () => void) => number;
	cancelFrame: (handle: number) => void;
	/** When the last key went down, on the clock of `now`; null when unknown. */
	lastKeyDown: () => number | null;
	warn: (message: string) => void;
	log?: (event: string, fields: Record<string, unknown>) => void;
}

export const sampleEvery = 20;
/** Above this the console hears of the keystroke. */
export const slowPaintMs = 50;
/** Above this a keystroke missed a frame. */
export const frameMs = 16;

const round = (ms: number): number => Math.round(ms * 100) / 100;

function lastKeyDownEntry(): number | null {
	if (typeof performance === 'undefined' || !performance.getEntriesByType) return null;
	const keys = performance.getEntriesByType('event').filter((e) => e.name === 'keydown');
	return keys.length > 0 ? keys[keys.length - 1]!.startTime : null;
}

export function browserLatencyPorts(log?: LatencyPorts['log']): LatencyPorts {
	return {
		now: () => performance.now(),
		frame: (callback) =>
			typeof requestAnimationFrame === 'function'
				? requestAnimationFrame(callback)
				: (setTimeout(callback, frameMs) as unknown as number),
		cancelFrame: (handle) =>
			typeof cancelAnimationFrame === 'function'
				? cancelAnimationFrame(handle)
				: clearTimeout(handle as unknown as ReturnType<typeof setTimeout>),
		lastKeyDown: lastKeyDownEntry,
		warn: (message) => console.warn(message),
		log
	};
}

export function keystrokeLatency(ports: LatencyPorts) {
	let updates = 0;
	let pendingFrame: number | null = null;

	function cancel(): void {
		if (pendingFrame !== null) ports.cancelFrame(pendingFrame);
		pendingFrame = null;
	}

	return {
		/** A counted update starts: answers its start time when it is sampled, else null. */
		begin(): number | null {
			updates += 1;
			return updates % sampleEvery === 0 ? ports.now() : null;
		},
		now: ports.now,
		/** The sampled update ended; its paint is timed on the next frame. */
		finish(sample: LatencySample): void {
			cancel();
			const keyDown = ports.lastKeyDown();
			const updateCount = updates;
			pendingFrame = ports.frame(() => {
				pendingFrame = null;
				const timeToPaint = ports.now() - sample.start;
				const keydownToCallback = keyDown === null ? null : sample.start - keyDown;
				const fields = {
					keydownToCallbackMs: keydownToCallback === null ? null : round(keydownToCallback),
					totalMs: round(sample.end - sample.start),
					getHtmlMs: round(sample.afterHtml - sample.start),
					toMarkdownMs: round(sample.afterMarkdown - sample.afterHtml),
					stateUpdateMs: round(sample.end - sample.afterMarkdown),
					timeToPaintMs: round(timeToPaint),
					contentLength: sample.contentLength,
					isSlow: timeToPaint > frameMs,
					updateCount
				};
				if (timeToPaint > slowPaintMs) {
					const ms = (v: number) => `${Math.round(v)}ms`;
					ports.warn(
						'[SLOW KEYSTROKE] ' +
							[
								`total ${ms(timeToPaint)}`,
								`keydown→callback ${keydownToCallback === null ? '?' : ms(keydownToCallback)}`,
								`getHtml ${ms(fields.getHtmlMs)}`,
								`toMarkdown ${ms(fields.toMarkdownMs)}`,
								`stateUpdate ${ms(fields.stateUpdateMs)}`,
								`${sample.contentLength} chars`
							].join(' | ')
					);
				}
				ports.log?.('keystroke-latency', fields);
			});
		},
		cancel
	};
}
