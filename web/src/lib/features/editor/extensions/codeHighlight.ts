/**
 * Code blocks highlighted as they change. The library's highlighter looks through the whole
 * document for code blocks at every transaction and, for a key typed in any code block,
 * highlights every code block of the note again: in a long note each key cost what the
 * note's size did. Here a change highlights again only the code blocks in the changed blocks
 * and moves every other block's highlighting with the document.
 */
import type { Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { changedBlocks } from './changedBlocks';

/** The part of lowlight the highlighting uses. */
export interface Highlighter {
	highlight(language: string, text: string): { children: HighlightNode[] };
	highlightAuto(text: string): { children: HighlightNode[] };
	listLanguages(): string[];
	registered?(language: string): boolean;
}

interface HighlightNode {
	value?: string;
	children?: HighlightNode[];
	properties?: { className?: string[] };
}

/** The highlighted runs of a code text: each run's length and classes. */
function runsOf(nodes: HighlightNode[], classes: string[], out: Array<[number, string[]]>): void {
	for (const node of nodes) {
		const own = [...classes, ...(node.properties?.className ?? [])];
		if (node.children) runsOf(node.children, own, out);
		else out.push([node.value?.length ?? 0, own]);
	}
}

function blockDecorations(
	block: PmNode,
	pos: number,
	lowlight: Highlighter,
	defaultLanguage: string | null
): Decoration[] {
	const language = (block.attrs.language as string | null) || defaultLanguage;
	const text = block.textContent;
	const known =
		!!language &&
		(lowlight.listLanguages().includes(language) || !!lowlight.registered?.(language));
	const result = known ? lowlight.highlight(language!, text) : lowlight.highlightAuto(text);
	const runs: Array<[number, string[]]> = [];
	runsOf(result.children ?? [], [], runs);
	const decorations: Decoration[] = [];
	let from = pos + 1;
	for (const [length, classes] of runs) {
		if (classes.length)
			decorations.push(Decoration.inline(from, from + length, { class: classes.join(' ') }));
		from += length;
	}
	return decorations;
}

/** The decorations of the code blocks (of type `name`) between two positions of `doc`. */
function decorationsBetween(
	doc: PmNode,
	from: number,
	to: number,
	name: string,
	lowlight: Highlighter,
	defaultLanguage: string | null
): Decoration[] {
	const decorations: Decoration[] = [];
	doc.nodesBetween(from, to, (node, pos) => {
		if (node.type.name !== name) return true;
		decorations.push(...blockDecorations(node, pos, lowlight, defaultLanguage));
		return false;
	});
	return decorations;
}

export const codeHighlightKey = new PluginKey<DecorationSet>('codeHighlight');

export function codeHighlightPlugin(
	name: string,
	lowlight: Highlighter,
	defaultLanguage: string | null
): Plugin<DecorationSet> {
	return new Plugin<DecorationSet>({
		key: codeHighlightKey,
		state: {
			init: (_config, { doc }) =>
				DecorationSet.create(
					doc,
					decorationsBetween(doc, 0, doc.content.size, name, lowlight, defaultLanguage)
				),
			apply: (tr, set, oldState, newState) => {
				if (!tr.docChanged) return set;
				const mapped = set.map(tr.mapping, tr.doc);
				const stretch = changedBlocks(oldState.doc, newState.doc);
				if (!stretch) return mapped;
				return mapped
					.remove(mapped.find(stretch.from, stretch.to))
					.add(
						newState.doc,
						decorationsBetween(
							newState.doc,
							stretch.from,
							stretch.to,
							name,
							lowlight,
							defaultLanguage
						)
					);
			}
		},
		props: {
			decorations: (state) => codeHighlightKey.getState(state)
		}
	});
}
