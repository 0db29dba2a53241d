/**
 * Where the update pill goes: the root layout holds the pill once it has loaded; a workspace
 * with a tab strip takes it into the strip's row, beside "+", and the layout shows it in the
 * window's corner only where no strip has taken it.
 */
import type { Component } from 'svelte';

export const UPDATE_PILL_PLACE = Symbol('update-pill-place');

export interface UpdatePillPlace {
	readonly component: Component | null;
	/** A tab strip shows the pill. */
	inStrip: boolean;
}
