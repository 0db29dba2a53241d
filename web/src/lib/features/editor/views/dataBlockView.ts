/**
 * A data block in the editor: its chart or table, and while editable a collapsible form that
 * edits the block's YAML through a structured view (title, type, points, table cells or
 * stacked series). Every edit writes the whole configuration back in one transaction.
 */
import type { NodeViewRendererProps } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import {
	convertDataBlock,
	dataBlockTypes,
	dumpDataBlock,
	maxColumns,
	maxPoints,
	maxRows,
	maxSeries,
	maxTitleLength,
	renderDataBlock,
	validateDataBlock,
	type DataBlock,
	type DataBlockType,
	type DataPoint,
	type DataSeries
} from '$lib/core/markdown/shared/dataBlock';

const typeNames: Record<DataBlockType, string> = {
	bar: 'Bar chart',
	'stacked-bar': 'Stacked bar',
	line: 'Line chart',
	area: 'Area chart',
	table: 'Table'
};

function el<K extends keyof HTMLElementTagNameMap>(
	tag: K,
	props: Partial<Record<string, string>> = {},
	text?: string
): HTMLElementTagNameMap[K] {
	const node = document.createElement(tag);
	for (const [key, value] of Object.entries(props))
		if (value !== undefined) node.setAttribute(key, value);
	if (text !== undefined) node.textContent = text;
	return node;
}

function button(text: string, label: string, onClick: () => void): HTMLButtonElement {
	const b = el('button', { type: 'button', 'aria-label': label, title: label }, text);
	b.addEventListener('click', (event) => {
		event.preventDefault();
		onClick();
	});
	return b;
}

function addButton(text: string, count: number, limit: number, onClick: () => void) {
	const b = el('button', { type: 'button' }, text);
	const wrap = el('span', { class: 'tv-data-add' });
	wrap.appendChild(b);
	if (count >= limit) {
		const hint = 'Limit reached (max ' + limit + ')';
		b.disabled = true;
		b.title = hint;
		wrap.appendChild(el('span', { class: 'tv-data-hint' }, hint));
	} else
		b.addEventListener('click', (event) => {
			event.preventDefault();
			onClick();
		});
	return { wrap, button: b };
}

const text = (value: unknown): string =>
	value === undefined || value === null
		? ''
		: typeof value === 'object'
			? JSON.stringify(value)
			: String(value);

/** A number typed in a field, or null for a blank or non-numeric entry (which is ignored). */
function numberFrom(input: string): number | null {
	if (input.trim() === '') return null;
	const n = Number(input);
	return Number.isFinite(n) ? n : null;
}

function categoriesOf(series: DataSeries[]): string[] {
	const seen: string[] = [];
	for (const s of series)
		for (const p of s.data ?? []) if (!seen.includes(text(p.label))) seen.push(text(p.label));
	return seen;
}

export function dataBlockView({ node: initial, editor, getPos }: NodeViewRendererProps) {
	let node: PmNode = initial;
	const dom = el('div', { class: 'tv-data-block-node', contenteditable: 'false' });
	const display = el('div', { class: 'tv-data-display' });
	const details = el('details', { class: 'tv-data-edit' });
	dom.append(display, details);

	const write = (block: DataBlock) => {
		const pos = typeof getPos === 'function' ? getPos() : undefined;
		if (pos === undefined) return;
		editor.view.dispatch(
			editor.state.tr.setNodeMarkup(pos, undefined, { ...node.attrs, config: dumpDataBlock(block) })
		);
	};

	const renderDisplay = (): DataBlock | null => {
		display.replaceChildren();
		try {
			const block = validateDataBlock(node.attrs.config);
			display.appendChild(renderDataBlock(block));
			return block;
		} catch {
			display.appendChild(el('pre', { class: 'tv-data-invalid' }, node.attrs.config));
			return null;
		}
	};

	const buildForm = (block: DataBlock) => {
		const open = details.open;
		details.replaceChildren(el('summary', {}, 'Edit data'));
		details.open = open;
		const form = el('div', { class: 'tv-data-form' });
		details.appendChild(form);
		const rebuild = (next: DataBlock) => {
			structural = true;
			write(next);
		};

		const title = el('input', { type: 'text', placeholder: 'Title', 'aria-label': 'Title' });
		title.maxLength = maxTitleLength;
		title.value = typeof block.title === 'string' ? block.title : '';
		title.addEventListener('input', () => {
			const next = { ...block };
			if (title.value.trim() === '') delete next.title;
			else next.title = title.value;
			write(next);
		});
		const type = el('select', { 'aria-label': 'Type' });
		for (const t of dataBlockTypes) {
			const option = el('option', { value: t }, typeNames[t]);
			if (t === block.type) option.selected = true;
			type.appendChild(option);
		}
		type.addEventListener('change', () =>
			rebuild(convertDataBlock(block, type.value as DataBlockType))
		);
		form.append(title, type);

		if (block.type === 'table') {
			const columns = [...(block.columns ?? [])];
			const rows = (block.rows ?? []).map((r) => [...r]);
			const grid = el('table', { class: 'tv-data-grid' });
			const head = el('tr');
			columns.forEach((c, i) => {
				const th = el('th');
				const input = el('input', { type: 'text', 'aria-label': 'Column ' + (i + 1) });
				input.value = text(c);
				input.addEventListener('input', () => {
					columns[i] = input.value;
					write({ ...block, columns: [...columns], rows });
				});
				th.append(
					input,
					button('×', 'Remove column', () =>
						rebuild({
							...block,
							columns: columns.filter((_, n) => n !== i),
							rows: rows.map((r) => r.filter((_, n) => n !== i))
						})
					)
				);
				head.appendChild(th);
			});
			grid.appendChild(head);
			rows.forEach((row, r) => {
				const tr = el('tr');
				columns.forEach((_c, i) => {
					const td = el('td');
					const input = el('input', {
						type: 'text',
						'aria-label': 'Row ' + (r + 1) + ' cell ' + (i + 1)
					});
					input.value = text(row[i]);
					input.addEventListener('input', () => {
						const n = numberFrom(input.value);
						row[i] = n ?? input.value;
						write({ ...block, columns, rows: rows.map((x) => [...x]) });
					});
					td.appendChild(input);
					tr.appendChild(td);
				});
				const td = el('td');
				td.appendChild(
					button('×', 'Remove row', () =>
						rebuild({ ...block, columns, rows: rows.filter((_, n) => n !== r) })
					)
				);
				tr.appendChild(td);
				grid.appendChild(tr);
			});
			form.appendChild(grid);
			form.appendChild(
				addButton('+ Col', columns.length, maxColumns, () =>
					rebuild({
						...block,
						columns: [...columns, 'Column ' + (columns.length + 1)],
						rows: rows.map((r) => [...r, ''])
					})
				).wrap
			);
			form.appendChild(
				addButton('+ Row', rows.length, maxRows, () =>
					rebuild({ ...block, columns, rows: [...rows, columns.map(() => '')] })
				).wrap
			);
			return;
		}

		if (block.type === 'stacked-bar') {
			const series = (block.series ?? []).map((s) => ({ ...s, data: [...(s.data ?? [])] }));
			const categories = categoriesOf(series);
			const valueOf = (s: DataSeries, category: string): unknown =>
				(s.data ?? []).find((p) => text(p.label) === category)?.value;
			const withValues = (list: DataSeries[], cats: string[]): DataSeries[] =>
				list.map((s) => ({
					...s,
					data: cats.map((c) => ({ label: c, value: valueOf(s, c) ?? 0 }))
				}));
			const strip = el('div', { class: 'tv-data-categories' }, 'Categories');
			categories.forEach((c, i) => {
				const input = el('input', { type: 'text', 'aria-label': 'Category ' + (i + 1) });
				input.value = c;
				input.addEventListener('change', () => {
					const next = series.map((s) => ({
						...s,
						data: (s.data ?? []).map((p) =>
							text(p.label) === c ? { ...p, label: input.value } : p
						)
					}));
					rebuild({ ...block, series: next });
				});
				strip.append(
					input,
					button('×', 'Remove category', () =>
						rebuild({
							...block,
							series: withValues(
								series,
								categories.filter((x) => x !== c)
							)
						})
					)
				);
			});
			strip.appendChild(
				addButton('+ Category', categories.length, maxPoints, () => {
					const name = 'Cat ' + (categories.length + 1);
					rebuild({ ...block, series: withValues(series, [...categories, name]) });
				}).wrap
			);
			form.appendChild(strip);
			series.forEach((s, si) => {
				const row = el('div', { class: 'tv-data-series' });
				const name = el('input', {
					type: 'text',
					placeholder: 'Series name',
					'aria-label': 'Series name'
				});
				name.value = text(s.name);
				name.addEventListener('input', () => {
					series[si] = { ...series[si]!, name: name.value };
					write({ ...block, series: [...series] });
				});
				row.append(
					name,
					button('×', 'Remove series', () =>
						rebuild({ ...block, series: series.filter((_, n) => n !== si) })
					)
				);
				categories.forEach((c, ci) => {
					const cell = el('input', { type: 'number', 'aria-label': c || '#' + (ci + 1) });
					cell.value = text(valueOf(s, c) ?? 0);
					cell.addEventListener('input', () => {
						const n = numberFrom(cell.value);
						if (n === null) return;
						series[si] = {
							...series[si],
							data: withValues([series[si]!], categories)[0]!.data!.map((p) =>
								text(p.label) === c ? { ...p, value: n } : p
							)
						};
						write({ ...block, series: [...series] });
					});
					row.appendChild(cell);
				});
				form.appendChild(row);
			});
			form.appendChild(
				addButton('+ Series', series.length, maxSeries, () =>
					rebuild({
						...block,
						series: [
							...series,
							{
								name: 'Series ' + (series.length + 1),
								data: categories.map((c) => ({ label: c, value: 0 }))
							}
						]
					})
				).wrap
			);
			return;
		}

		const points: DataPoint[] = (block.data ?? []).map((p) => ({ ...p }));
		points.forEach((p, i) => {
			const row = el('div', { class: 'tv-data-point' });
			const label = el('input', { type: 'text', placeholder: 'Label', 'aria-label': 'Label' });
			label.value = text(p.label);
			label.addEventListener('input', () => {
				points[i] = { ...points[i], label: label.value };
				write({ ...block, data: points.map((x) => ({ ...x })) });
			});
			const value = el('input', { type: 'number', 'aria-label': 'Value' });
			value.value = text(p.value);
			value.addEventListener('input', () => {
				const n = numberFrom(value.value);
				if (n === null) return;
				points[i] = { ...points[i], value: n };
				write({ ...block, data: points.map((x) => ({ ...x })) });
			});
			row.append(
				label,
				value,
				button('×', 'Remove point', () =>
					rebuild({ ...block, data: points.filter((_, n) => n !== i) })
				)
			);
			form.appendChild(row);
		});
		form.appendChild(
			addButton('+ Add point', points.length, maxPoints, () => {
				focusNewPoint = true;
				rebuild({ ...block, data: [...points, { label: 'New', value: 0 }] });
			}).wrap
		);
	};

	let focusNewPoint = false;
	let structural = false;
	const refresh = (force: boolean) => {
		const block = renderDisplay();
		if (!editor.isEditable || !block) {
			details.hidden = true;
			return;
		}
		details.hidden = false;
		if (!force && details.contains(document.activeElement)) return;
		buildForm(block);
		if (focusNewPoint) {
			focusNewPoint = false;
			const labels = details.querySelectorAll<HTMLInputElement>(
				'.tv-data-point input[aria-label="Label"]'
			);
			labels[labels.length - 1]?.focus();
		}
	};
	refresh(true);

	return {
		dom,
		update(next: PmNode) {
			if (next.type !== node.type) return false;
			const changed = next.attrs.config !== node.attrs.config;
			node = next;
			if (changed) refresh(structural);
			structural = false;
			return true;
		},
		stopEvent: () => true,
		ignoreMutation: () => true
	};
}
