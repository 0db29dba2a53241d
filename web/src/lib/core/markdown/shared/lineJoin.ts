/**
 * Joining a long text's lines after a pass changed a few of them. `Array.prototype.join` over
 * some forty thousand lines costs more than most passes' own work; runs of lines the pass left
 * as they were are taken from the text they came from whole.
 */

/**
 * `lines.join('\n')`, where a run of lines unchanged from consecutive lines of `source` (by
 * `origin`) is taken from `source` whole: joining a long text line by line costs far more.
 * Given `kept`, only the lines it marks before `end` are joined.
 */
export function joinAlong(
	lines: readonly string[],
	origin: ArrayLike<number>,
	source: string,
	sourceLines: readonly string[],
	kept?: Uint8Array,
	end = lines.length
): string {
	let starts: Int32Array | null = null;
	const parts: string[] = [];
	for (let k = 0; k < end; k++) {
		if (kept && !kept[k]) continue;
		const first = origin[k]!;
		if (first < 0) {
			parts.push(lines[k]!);
			continue;
		}
		if (!starts) {
			starts = new Int32Array(sourceLines.length);
			for (let i = 1; i < sourceLines.length; i++)
				starts[i] = starts[i - 1]! + sourceLines[i - 1]!.length + 1;
		}
		let last = first;
		for (let n = k + 1; n < end; n++) {
			if (kept && !kept[n]) continue;
			if (origin[n] !== last + 1) break;
			k = n;
			last++;
		}
		parts.push(source.slice(starts[first]!, starts[last]! + sourceLines[last]!.length));
	}
	return parts.join('\n');
}

/** `lines.join('\n')` for `lines` made from `sourceLines` (the lines of `source`), line by line. */
export function joinEdited(
	lines: readonly string[],
	source: string,
	sourceLines: readonly string[]
): string {
	if (lines.length !== sourceLines.length) return lines.join('\n');
	const origin = new Array<number>(lines.length);
	let changed = false;
	for (let i = 0; i < lines.length; i++) {
		const same = lines[i] === sourceLines[i];
		origin[i] = same ? i : -1;
		if (!same) changed = true;
	}
	return changed ? joinAlong(lines, origin, source, sourceLines) : source;
}
