/**
 * Block atoms: preserved blocks (text the editor cannot represent, kept verbatim and shown as
 * a chip or a rendering) and data blocks (charts and tables edited through a form).
 */
import { Node } from '@tiptap/core';
import { preservedText } from '$lib/markdown/labels';
import { decodeDataConfig, encodeDataConfig } from '$lib/markdown/dataBlock';
import { durableBlockView } from '../views/durableBlockView';
import { dataBlockView } from '../views/dataBlockView';

export interface DurableBlockStorage {
	/** The verbatim source of a block id, when the page offers the note's blocks. */
	getBlockSource: ((id: number) => string | undefined) | null;
	isLossyHtmlBlock: ((id: number) => boolean) | null;
	/** Opens the source dialog for a block id; null when the page has none. */
	onEditSource: ((id: number) => void) | null;
	/** Every live node view, so the page can ask them to draw again. */
	views: Set<{ rerender(): void }>;
}

export function tokenIdsOf(value: string | null): number[] {
	if (!value) return [];
	return value
		.split(',')
		.map((s) => s.trim())
		.filter((s) => /^\d+$/.test(s))
		.map(Number);
}

export const durableBlock = Node.create<object, DurableBlockStorage>({
	name: 'durableBlock',
	group: 'block',
	atom: true,
	selectable: true,
	draggable: false,
	addStorage() {
		return { getBlockSource: null, isLossyHtmlBlock: null, onEditSource: null, views: new Set() };
	},
	addAttributes() {
		return {
			tokenIds: {
				default: null,
				parseHTML: (el) => el.getAttribute('data-token-ids'),
				renderHTML: (attrs) => (attrs.tokenIds !== null ? { 'data-token-ids': attrs.tokenIds } : {})
			},
			label: {
				default: 'Preserved block',
				parseHTML: (el) => el.getAttribute('data-durable-label') ?? 'Preserved block',
				renderHTML: (attrs) => ({ 'data-durable-label': attrs.label })
			},
			taskLine: {
				default: null,
				parseHTML: (el) => {
					const line = el.getAttribute('data-tv-task-line');
					return line !== null && /^\d+$/.test(line) ? line : null;
				},
				renderHTML: (attrs) =>
					attrs.taskLine !== null ? { 'data-tv-task-line': attrs.taskLine } : {}
			}
		};
	},
	parseHTML() {
		return [{ tag: 'div[data-durable-block]' }];
	},
	renderHTML({ node, HTMLAttributes }) {
		return [
			'div',
			{
				'data-durable-block': '',
				...HTMLAttributes,
				contenteditable: 'false',
				class: 'durable-block-chip'
			},
			preservedText(node.attrs.label)
		];
	},
	renderText({ node }) {
		const source = this.storage.getBlockSource;
		const ids = tokenIdsOf(node.attrs.tokenIds);
		if (!source) return '';
		return ids.map((id) => source(id) ?? '').join('\n');
	},
	addNodeView() {
		return durableBlockView(this.storage);
	}
});

export const dataBlock = Node.create({
	name: 'dataBlock',
	group: 'block',
	atom: true,
	selectable: true,
	draggable: false,
	addAttributes() {
		return {
			config: {
				default: '',
				parseHTML: (el) => decodeDataConfig(el.getAttribute('data-config') ?? ''),
				renderHTML: () => ({})
			}
		};
	},
	parseHTML() {
		return [{ tag: 'div[data-type="dataBlock"]' }];
	},
	renderHTML({ node }) {
		return [
			'div',
			{ 'data-type': 'dataBlock', 'data-config': encodeDataConfig(node.attrs.config) },
			node.attrs.config
		];
	},
	addNodeView() {
		return dataBlockView;
	}
});
