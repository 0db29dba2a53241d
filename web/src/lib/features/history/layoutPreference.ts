/** The compare viewer's last chosen layout, kept across openings. */
export type DiffLayout = 'unified-render' | 'unified' | 'side-by-side';

export const LAYOUT_KEY = 'diff-view-layout-v2';
export const OLD_LAYOUT_KEY = 'diff-view-layout';

const layouts: readonly string[] = ['unified-render', 'unified', 'side-by-side'];

export function readLayout(renderAvailable: boolean): DiffLayout {
	let stored: string | null = null;
	try {
		stored = localStorage.getItem(LAYOUT_KEY);
	} catch {
		stored = null;
	}
	const layout = stored && layouts.includes(stored) ? (stored as DiffLayout) : null;
	if (layout === 'unified-render' || layout === null)
		return renderAvailable ? 'unified-render' : 'unified';
	return layout;
}

export function storeLayout(layout: DiffLayout): void {
	try {
		localStorage.setItem(LAYOUT_KEY, layout);
	} catch {
		// The choice holds for this opening only.
	}
}
