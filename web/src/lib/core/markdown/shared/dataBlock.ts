/**
 * Data blocks: a fenced block with the info string "data" whose body is a small YAML mapping
 * describing a chart or a table. Validation, the normalised form the editor carries, defaults
 * and conversions between chart types, and the reading view's figure.
 */
import yaml from 'js-yaml';

export const dataBlockTypes = ['bar', 'stacked-bar', 'line', 'area', 'table'] as const;
export type DataBlockType = (typeof dataBlockTypes)[number];

export const maxPayloadLength = 300000;
export const maxTitleLength = 500;
export const maxPoints = 1000;
export const maxSeries = 50;
export const maxColumns = 100;
export const maxRows = 5000;
export const maxRowCells = 100;
export const maxOptionHeight = 4000;
/**
 * Aliases let a short YAML text stand for a huge tree ("billion laughs"); the normalised form
 * writes every alias out in full, so the expanded size is bounded as well.
 */
export const maxExpandedSize = 1000000;

export interface DataPoint {
	label?: unknown;
	value?: unknown;
}
export interface DataSeries {
	name?: unknown;
	data?: DataPoint[];
}
export interface DataBlock {
	type: DataBlockType;
	title?: string;
	options?: { height?: number; [key: string]: unknown };
	data?: DataPoint[];
	series?: DataSeries[];
	columns?: unknown[];
	rows?: unknown[][];
	[key: string]: unknown;
}

function isMapping(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Size of the tree with every shared (aliased) node counted each time it is reached. */
function expandedSize(root: unknown, budget: number): number {
	let size = 0;
	const stack: unknown[] = [root];
	while (stack.length > 0) {
		const value = stack.pop();
		size += typeof value === 'string' ? 1 + value.length : 1;
		if (size > budget) return size;
		if (Array.isArray(value)) for (const item of value) stack.push(item);
		else if (isMapping(value)) for (const key of Object.keys(value)) stack.push(key, value[key]);
	}
	return size;
}

function checkList(value: unknown, name: string, cap: number): unknown[] | undefined {
	if (value === undefined) return undefined;
	if (!Array.isArray(value)) throw new Error(`data block "${name}" must be an array`);
	if (value.length > cap) throw new Error(`data block "${name}" exceeds the ${cap}-item cap`);
	return value;
}

/** The validated mapping of a data block's YAML text; throws with a message for the user. */
export function validateDataBlock(text: string): DataBlock {
	if (text.length > maxPayloadLength)
		throw new Error('data block payload exceeds ' + maxPayloadLength + ' characters');
	const parsed: unknown = yaml.load(text);
	if (!isMapping(parsed)) throw new Error('data block payload is not a YAML mapping');
	if (expandedSize(parsed, maxExpandedSize) > maxExpandedSize)
		throw new Error(
			'data block payload expands beyond ' + maxExpandedSize + ' nodes through aliases'
		);
	if (parsed.type === undefined || parsed.type === null)
		throw new Error('data block is missing "type"');
	if (!(dataBlockTypes as readonly unknown[]).includes(parsed.type))
		throw new Error('data block has unknown "type": ' + String(parsed.type));
	if (parsed.title !== undefined) {
		if (typeof parsed.title !== 'string') throw new Error('data block "title" must be a string');
		if (parsed.title.length > maxTitleLength)
			throw new Error('data block "title" exceeds ' + maxTitleLength + ' characters');
	}
	checkList(parsed.data, 'data', maxPoints);
	const series = checkList(parsed.series, 'series', maxSeries);
	series?.forEach((s, i) => {
		if (isMapping(s)) checkList(s.data, `series[${i}].data`, maxPoints);
	});
	checkList(parsed.columns, 'columns', maxColumns);
	const rows = checkList(parsed.rows, 'rows', maxRows);
	rows?.forEach((row, i) => checkList(row, `rows[${i}]`, maxRowCells));
	if (isMapping(parsed.options) && parsed.options.height !== undefined) {
		const h = parsed.options.height;
		if (typeof h !== 'number' || !Number.isFinite(h) || h <= 0 || h > maxOptionHeight)
			throw new Error(
				'data block "options.height" must be a number between 0 and ' + maxOptionHeight
			);
	}
	return parsed as DataBlock;
}

/** The normalised YAML of a data block. */
export function dumpDataBlock(block: DataBlock | Record<string, unknown>): string {
	return yaml
		.dump(block, { indent: 2, lineWidth: -1, noRefs: true, sortKeys: false })
		.replace(/\n+$/, '');
}

/**
 * The normal form of a data block's text, or null where it is no valid data block, asked again
 * for the same text from a memo: a long note repeats its charts, and reading and writing the
 * YAML of each costs more than the rest of the code block's rendering. The memo lives as long
 * as the function the caller keeps.
 */
export function dataBlockNormaliser(): (text: string) => string | null {
	const forms = new Map<string, string | null>();
	return (text) => {
		let form = forms.get(text);
		if (form === undefined) {
			try {
				form = dumpDataBlock(validateDataBlock(text));
			} catch {
				form = null;
			}
			forms.set(text, form);
		}
		return form;
	};
}

/** The fenced block text of a data block. */
export function dataBlockFence(block: DataBlock | Record<string, unknown>): string {
	const body = dumpDataBlock(block);
	let longest = 0;
	for (const run of body.match(/`+/g) ?? []) longest = Math.max(longest, run.length);
	const fence = '`'.repeat(Math.max(3, longest + 1));
	return fence + 'data\n' + body + '\n' + fence;
}

export function encodeDataConfig(yamlText: string): string {
	return encodeURIComponent(yamlText);
}

export function decodeDataConfig(attribute: string): string {
	try {
		return decodeURIComponent(attribute);
	} catch {
		return attribute;
	}
}

const point = (label: string, value: number): DataPoint => ({ label, value });

export function defaultDataBlock(type: DataBlockType = 'bar'): DataBlock {
	if (type === 'table')
		return {
			type,
			title: 'Untitled table',
			columns: ['Label', 'Value'],
			rows: [
				['Row 1', 1],
				['Row 2', 2]
			]
		};
	if (type === 'stacked-bar')
		return {
			type,
			title: 'Untitled chart',
			series: [
				{ name: 'Series 1', data: [point('A', 3), point('B', 5)] },
				{ name: 'Series 2', data: [point('A', 2), point('B', 4)] }
			]
		};
	return { type, title: 'Untitled chart', data: [point('A', 3), point('B', 7), point('C', 5)] };
}

function toNumber(value: unknown): number {
	if (typeof value === 'number' && Number.isFinite(value)) return value;
	if (typeof value === 'string' && value.trim() !== '') {
		const n = Number(value);
		if (Number.isFinite(n)) return n;
	}
	return 0;
}

function toText(value: unknown): string {
	if (value === undefined || value === null) return '';
	return typeof value === 'object' ? JSON.stringify(value) : String(value);
}

function pointsOf(value: unknown): DataPoint[] {
	return Array.isArray(value) ? value.filter(isMapping) : [];
}

function seriesOf(block: DataBlock): DataSeries[] {
	return Array.isArray(block.series) ? block.series.filter(isMapping) : [];
}

function longestLabels(series: DataSeries[]): string[] {
	let longest: DataPoint[] = [];
	for (const s of series) {
		const data = pointsOf(s.data);
		if (data.length > longest.length) longest = data;
	}
	return longest.map((p) => toText(p.label));
}

function valueAt(series: DataSeries, label: string, index: number): number {
	const data = pointsOf(series.data);
	const byLabel = data.find((p) => toText(p.label) === label);
	return toNumber((byLabel ?? data[index])?.value);
}

function rowsOf(block: DataBlock): unknown[][] {
	return Array.isArray(block.rows) ? block.rows.filter(Array.isArray) : [];
}

/** The block converted to another chart type, keeping its title and options. */
export function convertDataBlock(block: DataBlock, target: DataBlockType): DataBlock {
	const result: DataBlock = { type: target };
	if (block.title !== undefined) result.title = block.title;
	if (block.options !== undefined) result.options = block.options;
	const fallback = defaultDataBlock(target);
	const series = seriesOf(block);
	const rows = rowsOf(block);
	const columns = Array.isArray(block.columns) ? block.columns : [];
	if (target === 'table') {
		let cols: string[];
		let out: unknown[][];
		if (block.type === 'table' && columns.length > 0) {
			cols = columns.map(toText);
			out = rows.map((r) => [...r]);
		} else if (block.type === 'stacked-bar' && series.length > 0) {
			const labels = longestLabels(series);
			cols = ['Category', ...series.map((s) => toText(s.name))];
			out = labels.map((label, i) => [label, ...series.map((s) => valueAt(s, label, i))]);
		} else {
			cols = ['Label', 'Value'];
			out = pointsOf(block.data).map((p) => [toText(p.label), toNumber(p.value)]);
		}
		if (out.length === 0) {
			result.columns = fallback.columns;
			result.rows = fallback.rows;
		} else {
			result.columns = cols;
			result.rows = out;
		}
		return result;
	}
	if (target === 'stacked-bar') {
		let out: DataSeries[];
		if (block.type === 'stacked-bar' && series.length > 0) {
			const labels = longestLabels(series);
			out = series.map((s) => ({
				name: s.name,
				data: labels.map((label, i) => point(label, valueAt(s, label, i)))
			}));
		} else if (block.type === 'table' && columns.length >= 2 && rows.length > 0) {
			out = columns.slice(1).map((column, c) => ({
				name: toText(column),
				data: rows.map((r) => point(toText(r[0]), toNumber(r[c + 1])))
			}));
		} else {
			const name = typeof block.title === 'string' && block.title !== '' ? block.title : 'Series 1';
			out = [
				{ name, data: pointsOf(block.data).map((p) => point(toText(p.label), toNumber(p.value))) }
			];
		}
		const total = out.reduce((n, s) => n + pointsOf(s.data).length, 0);
		result.series = total > 0 ? out : fallback.series;
		return result;
	}
	let data: DataPoint[];
	if (block.type === 'stacked-bar' && series.length > 0) {
		const labels = longestLabels(series);
		data = labels.map((label, i) =>
			point(
				label,
				series.reduce((sum, s) => sum + toNumber(pointsOf(s.data)[i]?.value), 0)
			)
		);
	} else if (block.type === 'table' && rows.length > 0) {
		data = rows.map((r) => point(toText(r[0]), toNumber(r[1])));
	} else {
		data = pointsOf(block.data).map((p) => ({ label: p.label, value: toNumber(p.value) }));
	}
	result.data = data.length > 0 ? data : fallback.data;
	return result;
}

const svgNs = 'http://www.w3.org/2000/svg';

function svgEl(doc: Document, name: string, attrs: Record<string, string | number>): SVGElement {
	const el = doc.createElementNS(svgNs, name) as SVGElement;
	for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, String(v));
	return el;
}

function svgText(
	doc: Document,
	x: string | number,
	y: string | number,
	cls: string,
	text: string
): SVGElement {
	const el = svgEl(doc, 'text', { x, y, class: cls, 'text-anchor': 'middle' });
	el.textContent = text;
	return el;
}

const fmt = (n: number): string => String(Math.round(n * 100) / 100);

/** The reading view's figure of a validated data block. */
export function renderDataBlock(block: DataBlock, doc: Document = document): HTMLElement {
	const figure = doc.createElement('figure');
	figure.className = 'tv-data-block';
	if (typeof block.title === 'string') {
		const caption = doc.createElement('figcaption');
		caption.className = 'tv-data-caption';
		caption.textContent = block.title;
		figure.appendChild(caption);
	}
	const height =
		typeof block.options?.height === 'number' && block.options.height > 0
			? block.options.height
			: 220;
	const chart = (): SVGElement =>
		svgEl(doc, 'svg', { viewBox: `0 0 640 ${height}`, class: 'tv-chart', role: 'img' });
	const points = pointsOf(block.data);
	const series = seriesOf(block);
	const bottom = height - 28;
	if (block.type === 'bar' && points.length > 0) {
		const svg = chart();
		const max = Math.max(1, ...points.map((p) => toNumber(p.value)));
		const slot = 624 / points.length;
		points.forEach((p, i) => {
			const value = toNumber(p.value);
			const h = Math.max(0, (value / max) * (bottom - 24));
			const x = 8 + slot * i;
			const cx = x + slot / 2;
			svg.appendChild(
				svgEl(doc, 'rect', {
					x: fmt(x + slot * 0.2),
					y: fmt(bottom - h),
					width: fmt(slot * 0.6),
					height: fmt(h),
					rx: 3,
					style: 'fill: var(--primary)'
				})
			);
			svg.appendChild(svgText(doc, fmt(cx), fmt(bottom - h - 6), 'tv-chart-val', toText(p.value)));
			svg.appendChild(svgText(doc, fmt(cx), bottom + 18, 'tv-chart-lbl', toText(p.label)));
		});
		figure.appendChild(svg);
		return figure;
	}
	if (block.type === 'stacked-bar' && series.length > 0) {
		const svg = chart();
		const labels = pointsOf(series[0]!.data).map((p) => toText(p.label));
		const totals = labels.map((_, i) =>
			series.reduce((sum, s) => sum + Math.max(0, toNumber(pointsOf(s.data)[i]?.value)), 0)
		);
		const max = Math.max(1, ...totals);
		const slot = 624 / Math.max(1, labels.length);
		const opacity = (n: number): string => Math.max(0.25, 1 - n * 0.28).toFixed(2);
		labels.forEach((label, i) => {
			let y = bottom;
			const x = 8 + slot * i;
			series.forEach((s, n) => {
				const value = Math.max(0, toNumber(pointsOf(s.data)[i]?.value));
				const h = (value / max) * (bottom - 24);
				y -= h;
				svg.appendChild(
					svgEl(doc, 'rect', {
						x: fmt(x + slot * 0.2),
						y: fmt(y),
						width: fmt(slot * 0.6),
						height: fmt(h),
						style: `fill: var(--primary); fill-opacity: ${opacity(n)}`
					})
				);
			});
			svg.appendChild(svgText(doc, fmt(x + slot / 2), bottom + 18, 'tv-chart-lbl', label));
		});
		figure.appendChild(svg);
		const legend = doc.createElement('div');
		legend.className = 'tv-data-legend';
		series.forEach((s, n) => {
			const item = doc.createElement('span');
			item.className = 'tv-data-legend-item';
			const swatch = doc.createElement('span');
			swatch.className = 'tv-data-legend-swatch';
			swatch.setAttribute('style', `background: var(--primary); opacity: ${opacity(n)}`);
			item.appendChild(swatch);
			item.appendChild(doc.createTextNode(toText(s.name)));
			legend.appendChild(item);
		});
		figure.appendChild(legend);
		return figure;
	}
	if ((block.type === 'line' || block.type === 'area') && points.length > 0) {
		const svg = chart();
		const max = Math.max(1, ...points.map((p) => toNumber(p.value)));
		const step = points.length > 1 ? 592 / (points.length - 1) : 0;
		const coords = points.map((p, i) => ({
			x: 24 + step * i,
			y: bottom - Math.max(0, (toNumber(p.value) / max) * (bottom - 24)),
			p
		}));
		const list = coords.map((c) => `${fmt(c.x)},${fmt(c.y)}`).join(' ');
		if (block.type === 'area') {
			const last = coords[coords.length - 1]!;
			svg.appendChild(
				svgEl(doc, 'polygon', {
					points: `${fmt(coords[0]!.x)},${bottom} ${list} ${fmt(last.x)},${bottom}`,
					style: 'fill: rgba(var(--primary-rgb), 0.18)'
				})
			);
		}
		svg.appendChild(
			svgEl(doc, 'polyline', {
				points: list,
				fill: 'none',
				'stroke-width': 2.5,
				style: 'stroke: var(--primary)'
			})
		);
		for (const c of coords) {
			svg.appendChild(
				svgEl(doc, 'circle', { cx: fmt(c.x), cy: fmt(c.y), r: 3.5, style: 'fill: var(--primary)' })
			);
			svg.appendChild(svgText(doc, fmt(c.x), fmt(c.y - 8), 'tv-chart-val', toText(c.p.value)));
			svg.appendChild(svgText(doc, fmt(c.x), bottom + 18, 'tv-chart-lbl', toText(c.p.label)));
		}
		figure.appendChild(svg);
		return figure;
	}
	if (block.type === 'table') {
		const table = doc.createElement('table');
		table.className = 'tv-data-table';
		const columns = Array.isArray(block.columns) ? block.columns : [];
		if (columns.length > 0) {
			const head = doc.createElement('thead');
			const tr = doc.createElement('tr');
			for (const c of columns) {
				const th = doc.createElement('th');
				th.textContent = toText(c);
				tr.appendChild(th);
			}
			head.appendChild(tr);
			table.appendChild(head);
		}
		const body = doc.createElement('tbody');
		const rows = rowsOf(block);
		const cells = rows.length > 0 ? rows : points.map((p) => [p.label, p.value]);
		for (const row of cells) {
			const tr = doc.createElement('tr');
			for (const cell of row) {
				const td = doc.createElement('td');
				td.textContent = toText(cell);
				tr.appendChild(td);
			}
			body.appendChild(tr);
		}
		table.appendChild(body);
		figure.appendChild(table);
		return figure;
	}
	const empty = doc.createElement('div');
	empty.className = 'tv-data-empty';
	empty.textContent = 'No data to display';
	figure.appendChild(empty);
	return figure;
}

/**
 * Replaces every data-block element of a reading view by its figure; one that no longer
 * validates is shown as a code block of its YAML instead.
 */
export function renderDataBlocksIn(root: ParentNode): void {
	const doc = (root as Node).ownerDocument ?? document;
	for (const el of Array.from(root.querySelectorAll('[data-type="dataBlock"]'))) {
		if (el.getAttribute('data-rendered') === 'true') continue;
		const text = decodeDataConfig(el.getAttribute('data-config') ?? '');
		let replacement: HTMLElement;
		try {
			replacement = renderDataBlock(validateDataBlock(text), doc);
		} catch {
			replacement = doc.createElement('pre');
			replacement.className = 'code-block';
			const code = doc.createElement('code');
			code.className = 'language-data';
			code.textContent = text;
			replacement.appendChild(code);
		}
		replacement.setAttribute('data-rendered', 'true');
		el.replaceWith(replacement);
	}
}
