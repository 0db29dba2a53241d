/**
 * Paints the last changes into the reading view: only added text is marked, spread over
 * animation frames, and abandoned as soon as a newer paint, another note or a closed view
 * makes it stale.
 */
import {
	addedOnlyProjection,
	clearRenderedDiff,
	markRenderedDiffStepwise
} from '$lib/core/diff/rendered';
import type { DiffSegment } from '$lib/core/diff/textDiff';

const LARGE_NOTE = 300_000;

/** Marks the segments' added text in `root` (or removes all marks when there are none). */
export async function paintLastChanges(
	root: Element,
	segments: readonly DiffSegment[] | null,
	isActive: () => boolean
): Promise<boolean> {
	if (!segments) {
		clearRenderedDiff(root);
		return true;
	}
	const projection = addedOnlyProjection(segments);
	if (projection.markdown.length > LARGE_NOTE)
		await new Promise((resolve) => requestAnimationFrame(resolve));
	if (!isActive()) return false;
	return (await markRenderedDiffStepwise(root, projection, isActive)) !== undefined;
}
