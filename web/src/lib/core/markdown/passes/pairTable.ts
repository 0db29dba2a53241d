import { keepShapes } from '../shared/keptShapes';

/**
 * Numbers found by a pair of small numbers: the numbers of two lines, or of their shapes. The two
 * joined into one number lie past the small-integer range, where a Map boxes each key as a
 * double and hashes it; here the pairs are chained from slots of a typed array that both
 * numbers pick, so that a lookup reads a few array slots and allocates nothing.
 *
 * Both numbers pick the slot: a line such as a rule or a common heading stands first in
 * thousands of pairs of a long note, and a chain by the first number alone is walked through
 * all of them.
 *
 * The values are numbers in a typed array beside the pairs, grown with them: an array of
 * values grown by a push at a time leaves a trail of dropped backing stores on a long note.
 */
export class PairTable {
	private count = 0;
	private firsts: Int32Array;
	private seconds: Int32Array;
	private values: Int32Array;
	/** The pair before each one in its slot's chain, or -1. */
	private next: Int32Array;
	/** 1 + the last pair added to each slot, or 0: as many slots as room for pairs. */
	private slots: Int32Array;
	private shift: number;

	/** A table with room for `expected` pairs before it grows. */
	constructor(expected = 8) {
		let bits = 3;
		while (1 << bits < expected) bits++;
		this.firsts = new Int32Array(1 << bits);
		this.seconds = new Int32Array(1 << bits);
		this.values = new Int32Array(1 << bits);
		this.next = new Int32Array(1 << bits);
		this.slots = new Int32Array(1 << bits);
		this.shift = 32 - bits;
	}

	get size(): number {
		return this.count;
	}

	/** The number of the last pair added as `first`, `second`, or -1. */
	find(first: number, second: number): number {
		let i = this.slots[this.slotOf(first, second)]! - 1;
		while (i >= 0 && (this.seconds[i] !== second || this.firsts[i] !== first)) i = this.next[i]!;
		return i;
	}

	get(first: number, second: number): number | undefined {
		const i = this.find(first, second);
		return i < 0 ? undefined : this.values[i];
	}

	valueAt(i: number): number {
		return this.values[i]!;
	}

	setAt(i: number, value: number): void {
		this.values[i] = value;
	}

	/**
	 * Adds a pair with a value in the 32-bit integer range, which hides any added before with the
	 * same numbers; its number.
	 */
	add(first: number, second: number, value = 0): number {
		const i = this.count;
		if (i === this.firsts.length) this.grow();
		this.firsts[i] = first;
		this.seconds[i] = second;
		this.values[i] = value;
		this.count = i + 1;
		this.link(i);
		return i;
	}

	private slotOf(first: number, second: number): number {
		return Math.imul(Math.imul(second, 0x85ebca6b) ^ first, 0x9e3779b1) >>> this.shift;
	}

	private link(i: number): void {
		const slot = this.slotOf(this.firsts[i]!, this.seconds[i]!);
		this.next[i] = this.slots[slot]! - 1;
		this.slots[slot] = i + 1;
	}

	/** Twice the room, and the pairs chained again in the twice as many slots. */
	private grow(): void {
		const length = this.firsts.length * 2;
		const firsts = new Int32Array(length);
		firsts.set(this.firsts);
		this.firsts = firsts;
		const seconds = new Int32Array(length);
		seconds.set(this.seconds);
		this.seconds = seconds;
		const values = new Int32Array(length);
		values.set(this.values);
		this.values = values;
		this.next = new Int32Array(length);
		this.slots = new Int32Array(length);
		this.shift--;
		for (let i = 0; i < this.count; i++) this.link(i);
	}
}

keepShapes(new PairTable());
