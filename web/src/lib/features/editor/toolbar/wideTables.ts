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

function scrollableOf(box: HTMLElement): string {
	return box.scrollWidth - box.clientWidth > 4 ? 'true' : 'false';
}

function writeMarks(box: HTMLElement, scrollable: string): void {
	if (box.dataset.scrollable !== scrollable) box.dataset.scrollable = scrollable;
	if (box.dataset.scrollHint !== SCROLL_HINT) box.dataset.scrollHint = SCROLL_HINT;
}

export function markWideTable(box: HTMLElement): void {
	writeMarks(box, scrollableOf(box));
}

/**
 * Marks many boxes: every width is read before any mark is written, since a mark written
 * between two reads would make the engine lay the whole page out again for the next read.
 */
export function markWideTables(boxes: Iterable<HTMLElement>): void {
	const measured = Array.from(boxes, (box) => [box, scrollableOf(box)] as const);
	for (const [box, scrollable] of measured) writeMarks(box, scrollable);
}

/** The tables a change of the content may have widened: those it touched or added. */
function touchedTables(root: HTMLElement, records: MutationRecord[]): Set<HTMLElement> {
	const tables = new Set<HTMLElement>();
	for (const record of records) {
		if (record.type === 'attributes') continue;
		const target = record.target instanceof Element ? record.target : record.target.parentElement;
		const around = target?.closest<HTMLElement>('table');
		if (around && root.contains(around)) tables.add(around);
		for (const added of Array.from(record.addedNodes)) {
			if (!(added instanceof Element)) continue;
			if (added.tagName === 'TABLE') tables.add(added as HTMLElement);
			for (const table of Array.from(added.querySelectorAll<HTMLElement>('table')))
				tables.add(table);
		}
	}
	return tables;
}

export function watchWideTables(root: HTMLElement): () => void {
	let frame = 0;
	let rescanAll = true;
	const changed = new Set<HTMLElement>();
	const observed = new Set<HTMLElement>();
	const resizes =
		typeof ResizeObserver === 'undefined'
			? null
			: new ResizeObserver((entries) =>
					markWideTables(entries.map((entry) => entry.target as HTMLElement))
				);
	// A change of the content measures the tables it touched, not every table of the note.
	const scan = () => {
		frame = 0;
		const tables = rescanAll
			? Array.from(root.querySelectorAll<HTMLElement>('table'))
			: [...changed].filter((table) => table.isConnected);
		rescanAll = false;
		changed.clear();
		const boxes = tables.map(scrollBox);
		markWideTables(boxes);
		for (const box of boxes)
			if (!observed.has(box)) {
				observed.add(box);
				resizes?.observe(box);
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
		const tables = touchedTables(root, records);
		if (tables.size === 0) return;
		for (const table of tables) changed.add(table);
		schedule();
	});
	mutations.observe(root, { childList: true, subtree: true, characterData: true });
	const resized = () => {
		rescanAll = true;
		schedule();
	};
	window.addEventListener('resize', resized);
	scan();
	return () => {
		if (frame) cancelAnimationFrame(frame);
		mutations.disconnect();
		resizes?.disconnect();
		window.removeEventListener('resize', resized);
	};
}
