/**
 * One concern of the workspace (the open note, the records, the tree's view…) as a store of its
 * own: its subscribers hear its changes and no other's. The group of operations that owns a
 * concern is handed it whole; every other group is handed it as `Reads`, and asks the owner.
 */
import { writable, type Readable, type Writable } from 'svelte/store';

/** A concern as its readers see it: its value now, and its changes. */
export interface Reads<T> extends Readable<T> {
	readonly current: T;
}

export class Concern<T> implements Reads<T> {
	readonly #initial: () => T;
	readonly #store: Writable<T>;
	#value: T;

	constructor(initial: () => T) {
		this.#initial = initial;
		this.#value = initial();
		this.#store = writable(this.#value);
	}

	readonly subscribe: Readable<T>['subscribe'] = (run, invalidate) =>
		this.#store.subscribe(run, invalidate);

	get current(): T {
		return this.#value;
	}

	set(value: T): void {
		this.#value = value;
		this.#store.set(value);
	}

	/** Replaces the value with a copy carrying the changes. */
	patch(changes: Partial<T>): void {
		this.set({ ...this.#value, ...changes });
	}

	update(change: (value: T) => T): void {
		this.set(change(this.#value));
	}

	/** Back to the value it started with. */
	reset(): void {
		this.set(this.#initial());
	}
}

/** A concern's writes left out: what a class of named operations hands to the groups. */
export type WithoutRawWrites<C> = Omit<C, 'set' | 'patch' | 'update' | 'reset'>;
