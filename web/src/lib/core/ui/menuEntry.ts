/** One entry of a `Menu`: an action, or a separator between groups of them. */
export interface MenuEntry {
	id: string;
	label: string;
	/** Drawn in the danger colour: it removes or discards something. */
	danger?: boolean;
	/** A choice that is on or off; absent for a plain action. */
	checked?: boolean;
	disabled?: boolean;
	/** A tip with more about the entry. */
	title?: string;
	separator?: boolean;
}
