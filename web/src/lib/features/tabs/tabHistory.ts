/**
 * Back and forward inside one tab: `TabHistory` keeps the documents a tab showed, and
 * `AnchorJumpHistory` the in-document jumps (links to headings) of one document in one tab.
 */

export const HISTORY_LIMIT = 50;
export const ANCHOR_PAIR_LIMIT = 500;

export type Direction = 'back' | 'forward';
export type ArrivalKind = 'visit' | 'back' | 'forward' | 'same';

export interface PendingMove {
	direction: Direction;
	targetId: string;
}

function mergeAdjacent(stack: string[], index: number): { stack: string[]; index: number } {
	const out: string[] = [];
	let newIndex = -1;
	stack.forEach((id, i) => {
		if (out[out.length - 1] !== id) out.push(id);
		if (i <= index) newIndex = out.length - 1;
	});
	return { stack: out, index: stack.length === 0 ? -1 : newIndex };
}

/** A document source for moving back and forward. */
export interface HistoryDocuments {
	hasFile(id: string): boolean;
	/** Opens the file; answers whether it opened. `canAdopt` turns false once the move is stale. */
	openFile(id: string, canAdopt: () => boolean): Promise<boolean>;
	canAdopt(): boolean;
	didOpen(id: string): void;
}

/**
 * Whether back and forward may go to a note: its record is there and its file too. A note
 * deleted on disk keeps its record, marked missing, for its tab to say so; history passes it by.
 */
export function onDisk(files: readonly { id: string; status?: string }[], id: string): boolean {
	return files.some((f) => f.id === id && f.status !== 'missing');
}

export class TabHistory {
	stack: string[] = [];
	index = -1;
	pending: PendingMove | null = null;
	generation = 0;

	get current(): string | null {
		return this.stack[this.index] ?? null;
	}

	recordArrival(fileId: string): ArrivalKind {
		const pending = this.pending;
		if (pending && pending.targetId === fileId) {
			this.pending = null;
			const step = pending.direction === 'back' ? -1 : 1;
			for (let i = this.index + step; i >= 0 && i < this.stack.length; i += step) {
				if (this.stack[i] === fileId) {
					this.index = i;
					return pending.direction;
				}
			}
		}
		if (this.current === fileId) return 'same';
		this.stack = [...this.stack.slice(0, this.index + 1), fileId];
		if (this.stack.length > HISTORY_LIMIT) this.stack = this.stack.slice(-HISTORY_LIMIT);
		this.index = this.stack.length - 1;
		return 'visit';
	}

	/** The position of the next usable entry in a direction, or -1. */
	private nextIndex(direction: Direction, skip: ReadonlySet<string>, from = this.index): number {
		const step = direction === 'back' ? -1 : 1;
		const current = this.current;
		for (let i = from + step; i >= 0 && i < this.stack.length; i += step) {
			const id = this.stack[i] as string;
			if (!skip.has(id) && id !== current) return i;
		}
		return -1;
	}

	can(direction: Direction, skip: ReadonlySet<string>): boolean {
		return this.nextIndex(direction, skip) !== -1;
	}

	/** Cancels a pending move (the tab stopped being active). */
	cancelPending(): void {
		this.pending = null;
		this.generation++;
	}

	async go(
		direction: Direction,
		skip: ReadonlySet<string>,
		docs: HistoryDocuments
	): Promise<boolean> {
		let target = this.nextIndex(direction, skip);
		while (target !== -1 && !docs.hasFile(this.stack[target] as string)) {
			this.dropAt(target);
			target = this.nextIndex(direction, skip);
		}
		if (target === -1) return false;
		const id = this.stack[target] as string;
		const generation = ++this.generation;
		this.pending = { direction, targetId: id };
		const fresh = () => this.generation === generation && docs.canAdopt();
		const opened = await docs.openFile(id, fresh);
		if (!opened) {
			if (this.pending?.targetId === id && this.generation === generation) this.pending = null;
			if (!docs.hasFile(id) && this.current !== id) this.drop(id);
			return false;
		}
		docs.didOpen(id);
		return true;
	}

	private dropAt(position: number): void {
		const stack = [...this.stack];
		stack.splice(position, 1);
		const merged = mergeAdjacent(stack, position < this.index ? this.index - 1 : this.index);
		this.stack = merged.stack;
		this.index = merged.index;
	}

	/** Removes every entry of a file, unless it is the current entry. */
	drop(fileId: string): boolean {
		if (this.current === fileId) {
			console.warn(
				'[editorHistory] refused to drop the entry the window is currently showing:',
				fileId
			);
			return false;
		}
		let keptBefore = -1;
		const stack: string[] = [];
		this.stack.forEach((id, i) => {
			if (id === fileId) return;
			stack.push(id);
			if (i <= this.index) keptBefore = stack.length - 1;
		});
		const merged = mergeAdjacent(stack, keptBefore);
		this.stack = merged.stack;
		this.index = merged.index;
		return true;
	}

	rename(from: string, to: string): void {
		if (this.pending?.targetId === from) this.pending = { ...this.pending, targetId: to };
		if (!this.stack.includes(from)) return;
		const merged = mergeAdjacent(
			this.stack.map((id) => (id === from ? to : id)),
			this.index
		);
		this.stack = merged.stack;
		this.index = merged.index;
	}

	clone(): TabHistory {
		const copy = new TabHistory();
		copy.stack = [...this.stack];
		copy.index = this.index;
		return copy;
	}
}

export interface AnchorJump {
	from: number;
	to: number;
}

export class AnchorJumpHistory {
	back: AnchorJump[] = [];
	forward: AnchorJump[] = [];

	record(from: number, to: number): void {
		this.back.push({ from, to });
		if (this.back.length > HISTORY_LIMIT) this.back.shift();
		this.forward = [];
	}

	goBack(): number | null {
		const jump = this.back.pop();
		if (!jump) return null;
		this.forward.push(jump);
		if (this.forward.length > HISTORY_LIMIT) this.forward.shift();
		return jump.from;
	}

	goForward(): number | null {
		const jump = this.forward.pop();
		if (!jump) return null;
		this.back.push(jump);
		if (this.back.length > HISTORY_LIMIT) this.back.shift();
		return jump.to;
	}

	clone(): AnchorJumpHistory {
		const copy = new AnchorJumpHistory();
		copy.back = [...this.back];
		copy.forward = [...this.forward];
		return copy;
	}
}

export function anchorKey(tabId: string, fileId: string): string {
	return JSON.stringify([tabId, fileId]);
}

/** The anchor histories of every (tab, file) pair, oldest created evicted past 500. */
export class AnchorJumpBook {
	private pairs = new Map<string, AnchorJumpHistory>();

	get size(): number {
		return this.pairs.size;
	}

	find(tabId: string, fileId: string): AnchorJumpHistory | null {
		return this.pairs.get(anchorKey(tabId, fileId)) ?? null;
	}

	obtain(tabId: string, fileId: string): AnchorJumpHistory {
		const key = anchorKey(tabId, fileId);
		let history = this.pairs.get(key);
		if (!history) {
			if (this.pairs.size >= ANCHOR_PAIR_LIMIT) {
				const oldest = this.pairs.keys().next().value as string;
				this.pairs.delete(oldest);
			}
			history = new AnchorJumpHistory();
			this.pairs.set(key, history);
		}
		return history;
	}

	/** Drops the pairs of tabs that are gone. */
	keepTabs(tabIds: ReadonlySet<string>): void {
		for (const key of [...this.pairs.keys()]) {
			const [tabId] = JSON.parse(key) as [string, string];
			if (!tabIds.has(tabId)) this.pairs.delete(key);
		}
	}

	/** Every pair of a tab, for a snapshot. */
	ofTab(tabId: string): Map<string, AnchorJumpHistory> {
		const out = new Map<string, AnchorJumpHistory>();
		for (const [key, history] of this.pairs) {
			if ((JSON.parse(key) as [string, string])[0] === tabId) out.set(key, history.clone());
		}
		return out;
	}

	replaceTab(tabId: string, pairs: Map<string, AnchorJumpHistory>): void {
		this.deleteTab(tabId);
		for (const [key, history] of pairs) this.pairs.set(key, history.clone());
	}

	deleteTab(tabId: string): void {
		for (const key of [...this.pairs.keys()]) {
			if ((JSON.parse(key) as [string, string])[0] === tabId) this.pairs.delete(key);
		}
	}

	/**
	 * Moves every pair of file A to B. Where the tab already has a pair for B that one is kept,
	 * unless the tab is active and A is the current anchor file.
	 */
	rename(
		from: string,
		to: string,
		activeTabId: string | null,
		currentAnchorFile: string | null
	): void {
		for (const [key, history] of [...this.pairs]) {
			const [tabId, fileId] = JSON.parse(key) as [string, string];
			if (fileId !== from) continue;
			this.pairs.delete(key);
			const target = anchorKey(tabId, to);
			const preferMoved = tabId === activeTabId && currentAnchorFile === from;
			if (!this.pairs.has(target) || preferMoved) this.pairs.set(target, history);
		}
	}
}
