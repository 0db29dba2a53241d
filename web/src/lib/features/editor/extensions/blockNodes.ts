/**
 * Block atoms: preserved blocks (text the editor cannot represent, kept verbatim and shown as
 * a chip or a rendering) and data blocks (charts and tables edited through a form).
 */
import { Node } from '@tiptap/core';
import { DOMSerializer, Fragment, Slice, type Node as PmNode, type Schema } from '@tiptap/pm/model';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { preservedText } from '$lib/core/markdown/shared/labels';
import { decodeDataConfig, encodeDataConfig } from '$lib/core/markdown/shared/dataBlock';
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
	/**
	 * Adds pasted block sources to the note under fresh ids and answers those ids; null when
	 * the page cannot take them (the pasted chips are then left out).
	 */
	registerPastedSources: ((sources: string[]) => number[] | null) | null;
}

function pastedSourcesOf(el: HTMLElement): string[] | null {
	try {
		const value: unknown = JSON.parse(el.getAttribute('data-durable-sources') ?? 'null');
		return Array.isArray(value) && value.length > 0 && value.every((s) => typeof s === 'string')
			? value
			: null;
	} catch {
		return null;
	}
}

/**
 * Chips pasted from elsewhere never keep their ids, which name blocks of another note: the
 * clipboard carries each chip's sources, and a paste registers them under fresh ids. A chip
 * without its sources is left out. Chips moved by dragging inside the editor stay as they are.
 */
function pastedChips(storage: DurableBlockStorage, schema: Schema) {
	const base = DOMSerializer.fromSchema(schema);
	const clipboardSerializer = new DOMSerializer(
		{
			...base.nodes,
			durableBlock: (node) => {
				const dom = base.serializeNode(node) as HTMLElement;
				const source = storage.getBlockSource;
				const sources = source ? tokenIdsOf(node.attrs.tokenIds).map((id) => source(id)) : [];
				if (sources.length > 0 && sources.every((s) => s !== undefined))
					dom.setAttribute('data-durable-sources', JSON.stringify(sources));
				return dom;
			}
		},
		base.marks
	);
	const rewrite = (fragment: Fragment): Fragment => {
		const nodes: PmNode[] = [];
		fragment.forEach((node) => {
			if (node.type.name !== 'durableBlock') {
				nodes.push(node.isLeaf ? node : node.copy(rewrite(node.content)));
				return;
			}
			const sources: string[] | null = node.attrs.pastedSources;
			const ids = sources && storage.registerPastedSources?.(sources);
			if (!ids) return;
			nodes.push(node.type.create({ ...node.attrs, tokenIds: ids.join(','), pastedSources: null }));
		});
		return Fragment.from(nodes);
	};
	return new Plugin({
		key: new PluginKey('durableBlockPaste'),
		props: {
			clipboardSerializer,
			transformPasted: (slice, view) =>
				view.dragging ? slice : new Slice(rewrite(slice.content), slice.openStart, slice.openEnd)
		}
	});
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
		return {
			getBlockSource: null,
			isLossyHtmlBlock: null,
			onEditSource: null,
			views: new Set(),
			registerPastedSources: null
		};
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
			pastedSources: {
				default: null,
				parseHTML: pastedSourcesOf,
				renderHTML: () => ({})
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
	},
	addProseMirrorPlugins() {
		return [pastedChips(this.storage, this.editor.schema)];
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
			},
			// The block as the author wrote it, saved as it was while the configuration is the same.
			source: {
				default: null,
				parseHTML: (el) => el.getAttribute('data-tv-source'),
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
			{
				'data-type': 'dataBlock',
				'data-config': encodeDataConfig(node.attrs.config),
				...(node.attrs.source ? { 'data-tv-source': node.attrs.source } : {})
			},
			node.attrs.config
		];
	},
	addNodeView() {
		return dataBlockView;
	}
});
