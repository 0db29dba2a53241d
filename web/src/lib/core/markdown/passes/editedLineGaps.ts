/**
 * The gaps around an edited line. An edit changes a line, and the two pairs of lines it stood
 * in are no longer found by the restore of blank lines: the writer's gap stands there, where
 * the author's may have been another and meant something (no blank line before the list the
 * library read right under a paragraph, none between two items of a list loose elsewhere),
 * which the structure check, blind to tight and loose, cannot tell. The line on the other
 * side of each pair is still the author's: where the record has exactly one pair with that
 * line on that side, and the line it was paired with is gone from the output (the line the
 * edit changed), the edited line takes that pair's gap.
 */

export class EditedLineGaps<K> {
	// Each line's one pair on that side, as its number in the arrays below, or -1 where the line
	// has several or its pair stood more than once: numbers, not an object for each side of
	// each of a long note's pairs.
	private readonly byFirst = new Map<K, number>();
	private readonly bySecond = new Map<K, number>();
	private readonly firsts: K[] = [];
	private readonly seconds: K[] = [];
	private readonly gaps: number[] = [];

	/**
	 * The recorded pairs: each pair's lines, by key, its gap and how many times it stood in the
	 * note. A pair that stood more than once tells nothing of one edited copy.
	 */
	constructor(pairs: Iterable<readonly [K, K, number, number]> = []) {
		for (const [first, second, gap, occurrences] of pairs)
			this.add(first, second, gap, occurrences);
	}

	/** Adds a recorded pair: its lines, by key, its gap and how many times it stood in the note. */
	add(first: K, second: K, gap: number, occurrences: number): void {
		let pair = -1;
		if (occurrences === 1) {
			pair = this.gaps.length;
			this.firsts.push(first);
			this.seconds.push(second);
			this.gaps.push(gap);
		}
		add(this.byFirst, first, pair);
		add(this.bySecond, second, pair);
	}

	/**
	 * The gap between two adjacent lines of the output whose pair the record does not hold,
	 * where the line on one side of them stands once in the output and was paired only with a
	 * line that is gone from it; null where neither side tells, or they disagree. `count` is
	 * how many times a line stands in the output.
	 */
	gapBetween(first: K, second: K, count: (line: K) => number): number | null {
		const before = this.bySecond.get(second) ?? -1;
		const fromSecond =
			before >= 0 && count(second) === 1 && count(this.firsts[before]!) === 0
				? this.gaps[before]!
				: null;
		const after = this.byFirst.get(first) ?? -1;
		const fromFirst =
			after >= 0 && count(first) === 1 && count(this.seconds[after]!) === 0
				? this.gaps[after]!
				: null;
		if (fromSecond !== null && fromFirst !== null && fromSecond !== fromFirst) return null;
		return fromSecond ?? fromFirst;
	}
}

function add<K>(sides: Map<K, number>, line: K, pair: number): void {
	sides.set(line, sides.has(line) ? -1 : pair);
}
