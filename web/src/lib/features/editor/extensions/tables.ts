/** Tables: resizable columns, cell alignment as written, column widths from a column group. */
import Table from '@tiptap/extension-table';
import TableCell from '@tiptap/extension-table-cell';
import TableHeader from '@tiptap/extension-table-header';
import TableRow from '@tiptap/extension-table-row';

const alignments = new Set(['left', 'center', 'right']);

const align = {
	default: null,
	parseHTML: (el: HTMLElement) => {
		const value = (el.getAttribute('align') ?? '').toLowerCase();
		return alignments.has(value) ? value : null;
	},
	renderHTML: (attrs: Record<string, unknown>) =>
		attrs.align ? { align: attrs.align as string } : {}
};

/**
 * The widths of a table's column group, looked up once per table and task. Page-wide, but kept
 * only until the task that parses the table ends.
 */
const columnWidths = new WeakMap<Element, (number | null)[]>();

function groupWidths(table: Element): (number | null)[] {
	let widths = columnWidths.get(table);
	if (!widths) {
		widths = Array.from(table.querySelectorAll(':scope > colgroup > col')).map((col) => {
			const width = parseInt(col.getAttribute('width') ?? '', 10);
			return Number.isFinite(width) ? width : null;
		});
		columnWidths.set(table, widths);
		queueMicrotask(() => columnWidths.delete(table));
	}
	return widths;
}

function colwidthOf(el: HTMLElement): number[] | null {
	const own = el.getAttribute('colwidth');
	if (own) {
		const widths = own.split(',').map((w) => parseInt(w, 10));
		return widths.every(Number.isFinite) ? widths : null;
	}
	const table = el.closest('table');
	if (!table) return null;
	const index = Array.from(el.parentElement?.children ?? []).indexOf(el);
	const width = groupWidths(table)[index];
	return width ? [width] : null;
}

export const table = Table.configure({ resizable: true });
export const tableRow = TableRow;

export const tableCell = TableCell.extend({
	addAttributes() {
		return {
			...this.parent?.(),
			colwidth: {
				default: null,
				parseHTML: colwidthOf,
				renderHTML: (attrs: Record<string, unknown>) =>
					attrs.colwidth ? { colwidth: (attrs.colwidth as number[]).join(',') } : {}
			},
			align
		};
	}
});

export const tableHeader = TableHeader.extend({
	addAttributes() {
		return { ...this.parent?.(), align };
	}
});
