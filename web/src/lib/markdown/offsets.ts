/** Positions kept as sorted offsets, counted by bisection: a long note holds thousands. */

/** How many of the ascending `offsets` are below `limit` (or equal to it, when `inclusive`). */
export function offsetsBefore(
	offsets: readonly number[],
	limit: number,
	inclusive = false
): number {
	let lo = 0;
	let hi = offsets.length;
	while (lo < hi) {
		const mid = (lo + hi) >> 1;
		const offset = offsets[mid]!;
		if (offset < limit || (inclusive && offset === limit)) lo = mid + 1;
		else hi = mid;
	}
	return lo;
}
