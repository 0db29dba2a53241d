/**
 * Fixed-size rings the input listeners write into without allocating: the monitor keeps its
 * measurements here between rows.
 */
export const SAMPLE_CAPACITY = 512;
export const KEY_ORDER_CAPACITY = 64;

const round1 = (value: number) => Math.round(value * 10) / 10;

export type SampleSummary = { n: number } | { n: number; p50: number; p95: number; max: number };

/** The last 512 samples, with the count and maximum of all of them. */
export class SampleSet {
	readonly #ring = new Float64Array(SAMPLE_CAPACITY);
	#count = 0;
	#max = 0;

	add(value: number): void {
		this.#ring[this.#count % SAMPLE_CAPACITY] = value;
		this.#count += 1;
		if (this.#count === 1 || value > this.#max) this.#max = value;
	}

	get count(): number {
		return this.#count;
	}

	reset(): void {
		this.#count = 0;
		this.#max = 0;
	}

	/** Nearest-rank percentiles over the retained samples, rounded to 0.1. */
	summary(): SampleSummary {
		if (this.#count === 0) return { n: 0 };
		const kept = this.#ring.slice(0, Math.min(this.#count, SAMPLE_CAPACITY)).sort();
		const at = (p: number) =>
			kept[Math.min(kept.length - 1, Math.max(0, Math.ceil(p * kept.length) - 1))] ?? 0;
		return { n: this.#count, p50: round1(at(0.5)), p95: round1(at(0.95)), max: round1(this.#max) };
	}
}

const EVENT_TYPES = ['keydown', 'beforeinput', 'input'] as const;
const CATEGORIES = ['other', 'del', 'ins'] as const;
const INPUT_TYPES = [
	'other',
	'deleteContentBackward',
	'insertText',
	'insertReplacementText'
] as const;

export type KeyEventType = (typeof EVENT_TYPES)[number];

export interface KeyOrderEntry {
	type: KeyEventType;
	category: (typeof CATEGORIES)[number];
	inputType: (typeof INPUT_TYPES)[number];
	timeStamp: number;
	now: number;
	isTrusted: 0 | 1;
}

function categoryOf(type: KeyEventType, key: string, inputType: string): number {
	if (type === 'keydown') {
		if (key === 'Backspace') return 1;
		return key.length === 1 ? 2 : 0;
	}
	if (inputType === 'deleteContentBackward') return 1;
	return inputType === 'insertText' || inputType === 'insertReplacementText' ? 2 : 0;
}

/** The last 64 keyboard and input events, stored as numbers. */
export class KeyOrderRing {
	readonly #type = new Uint8Array(KEY_ORDER_CAPACITY);
	readonly #category = new Uint8Array(KEY_ORDER_CAPACITY);
	readonly #inputType = new Uint8Array(KEY_ORDER_CAPACITY);
	readonly #stamp = new Float64Array(KEY_ORDER_CAPACITY);
	readonly #now = new Float64Array(KEY_ORDER_CAPACITY);
	readonly #trusted = new Uint8Array(KEY_ORDER_CAPACITY);
	#count = 0;

	add(type: KeyEventType, key: string, inputType: string, event: Event, now: number): void {
		const slot = this.#count % KEY_ORDER_CAPACITY;
		this.#type[slot] = EVENT_TYPES.indexOf(type);
		this.#category[slot] = categoryOf(type, key, inputType);
		this.#inputType[slot] = Math.max(0, INPUT_TYPES.indexOf(inputType as never));
		this.#stamp[slot] = event.timeStamp;
		this.#now[slot] = now;
		this.#trusted[slot] = event.isTrusted ? 1 : 0;
		this.#count += 1;
	}

	reset(): void {
		this.#count = 0;
	}

	/** Oldest first. */
	entries(): KeyOrderEntry[] {
		const kept = Math.min(this.#count, KEY_ORDER_CAPACITY);
		const first = this.#count - kept;
		const list: KeyOrderEntry[] = [];
		for (let i = first; i < this.#count; i++) {
			const slot = i % KEY_ORDER_CAPACITY;
			list.push({
				type: EVENT_TYPES[this.#type[slot] ?? 0] ?? 'keydown',
				category: CATEGORIES[this.#category[slot] ?? 0] ?? 'other',
				inputType: INPUT_TYPES[this.#inputType[slot] ?? 0] ?? 'other',
				timeStamp: this.#stamp[slot] ?? 0,
				now: this.#now[slot] ?? 0,
				isTrusted: this.#trusted[slot] === 1 ? 1 : 0
			});
		}
		return list;
	}
}
