/**
 * Marks tables wider than their box, so the page can hint that they scroll sideways: each table
 * (or its scroll wrapper) carries `data-scrollable` and `data-scroll-hint`, kept up to date on
 * resizes and on changes of the content (once per frame).
 */

export const SCROLL_HINT = 'Swipe to scroll';

/** What is measured: the table's scroll wrapper when it has one. */
function scrollBox(table: HTMLElement): HTMLElement {
	const wrapper = table.parentElement;
	return wrapper?.classList.contains('tableWrapper') ? wrapper : table;
}

export function markWideTable(box: HTMLElement): void {
	const scrollable = box.scrollWidth - box.clientWidth > 4 ? 'true' : 'false';
	if (box.dataset.scrollable !== scrollable) box.dataset.scrollable = scrollable;
	if (box.dataset.scrollHint !== SCROLL_HINT) box.dataset.scrollHint = SCROLL_HINT;
}

export function watchWideTables(root: HTMLElement): () => void {
	let frame = 0;
	const observed = new Set<HTMLElement>();
	const resizes =
		typeof ResizeObserver === 'undefined'
			? null
			: new ResizeObserver((entries) => {
					for (const entry of entries) markWideTable(entry.target as HTMLElement);
				});
	const scan = () => {
		frame = 0;
		for (const table of Array.from(root.querySelectorAll<HTMLElement>('table'))) {
			const box = scrollBox(table);
			markWideTable(box);
			if (!observed.has(box)) {
				observed.add(box);
				resizes?.observe(box);
			}
		}
		for (const box of observed)
			if (!box.isConnected) {
				observed.delete(box);
				resizes?.unobserve(box);
			}
	};
	const schedule = () => {
		if (!frame) frame = requestAnimationFrame(scan);
	};
	const mutations = new MutationObserver((records) => {
		// Our own attribute writes are not changes of the content.
		if (records.some((r) => r.type !== 'attributes')) schedule();
	});
	mutations.observe(root, { childList: true, subtree: true, characterData: true });
	window.addEventListener('resize', schedule);
	scan();
	return () => {
		if (frame) cancelAnimationFrame(frame);
		mutations.disconnect();
		resizes?.disconnect();
		window.removeEventListener('resize', schedule);
	};
}
