/**
 * Small behaviours of the editor surface: the swallowed Save As key, pasted
 * HTML clean-up, suggestion triggers, the toolbar's blur marker and data-block insertion.
 */
import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import {
	defaultDataBlock,
	dumpDataBlock,
	type DataBlockType
} from '$lib/core/markdown/shared/dataBlock';

declare module '@tiptap/core' {
	interface Commands<ReturnType> {
		dataBlockInsert: {
			insertDataBlock: (type?: DataBlockType) => ReturnType;
		};
	}
}

export { searchHighlight } from '$lib/features/find/searchHighlight';

/**
 * Mod-Shift-S belongs to the page's Save As: the editor takes it from its own keys (the
 * strike-through's among them) and from the browser, and the page still hears it.
 */
export const saveAsShortcut = Extension.create({
	name: 'saveAsShortcut',
	addProseMirrorPlugins() {
		return [
			new Plugin({
				key: new PluginKey('saveAsShortcut'),
				props: {
					handleKeyDown: (_view, event) => {
						const mod = event.ctrlKey || event.metaKey;
						return mod && event.shiftKey && !event.altKey && event.key.toLowerCase() === 's';
					}
				}
			})
		];
	}
});

/**
 * Cleans HTML pasted from elsewhere: code copied from an editor arrives as lines of styled
 * `div`s or spans with preserved white space, which become one code block.
 */
export function rewritePastedCode(html: string): string {
	if (!/white-space:\s*pre/i.test(html)) return html;
	const doc = document.implementation.createHTMLDocument('');
	const root = doc.createElement('div');
	root.innerHTML = html;
	for (const el of Array.from(root.querySelectorAll('[style]'))) {
		if (!el.isConnected && !root.contains(el)) continue;
		if (el.nodeName === 'PRE' || el.closest('pre')) continue;
		if (!/white-space:\s*pre/i.test(el.getAttribute('style') ?? '')) continue;
		const lines =
			el.children.length > 0 &&
			Array.from(el.children).every((c) => c.nodeName === 'DIV' || c.nodeName === 'BR')
				? Array.from(el.children).map((c) => (c.nodeName === 'BR' ? '' : (c.textContent ?? '')))
				: [el.textContent ?? ''];
		const pre = doc.createElement('pre');
		const code = doc.createElement('code');
		code.textContent = lines.join('\n');
		pre.appendChild(code);
		el.replaceWith(pre);
	}
	return root.innerHTML;
}

export const codePaste = Extension.create({
	name: 'codePaste',
	addProseMirrorPlugins() {
		return [
			new Plugin({
				key: new PluginKey('codePaste'),
				props: {
					transformPastedHTML: (html) =>
						html.includes('data-pm-slice') ? html : rewritePastedCode(html)
				}
			})
		];
	}
});

function inCode(view: EditorView, pos: number): boolean {
	const $pos = view.state.doc.resolve(pos);
	if ($pos.parent.type.spec.code) return true;
	return $pos.marks().some((m) => m.type.name === 'code');
}

/** "[[" asks for wiki-link suggestions; "/data" at a word start asks for data-block types. */
export const suggestionTriggers = Extension.create({
	name: 'suggestionTriggers',
	addProseMirrorPlugins() {
		return [
			new Plugin({
				key: new PluginKey('suggestionTriggers'),
				props: {
					handleTextInput: (view, from, _to, text) => {
						if (inCode(view, from)) return false;
						const $from = view.state.doc.resolve(from);
						const before = $from.parent.textBetween(0, $from.parentOffset, undefined, '\uFFFC');
						if (text === '[' && before.endsWith('[')) {
							const detail = { from: from - 1, pos: from + 1 };
							queueMicrotask(() =>
								view.dom.dispatchEvent(
									new CustomEvent('wikilink-suggest', { detail, bubbles: true })
								)
							);
						} else if (text === 'a' && before.endsWith('/dat') && $from.parentOffset >= 4) {
							const start = before.length - 4;
							if (start === 0 || /\s/.test(before[start - 1]!)) {
								const detail = { from: from - 4 };
								queueMicrotask(() =>
									view.dom.dispatchEvent(
										new CustomEvent('datablock-suggest', { detail, bubbles: true })
									)
								);
							}
						}
						return false;
					}
				}
			})
		];
	}
});

export const dataBlockInsert = Extension.create({
	name: 'dataBlockInsert',
	addCommands() {
		return {
			insertDataBlock:
				(type: DataBlockType = 'bar') =>
				({ commands }) =>
					commands.insertContent({
						type: 'dataBlock',
						attrs: { config: dumpDataBlock(defaultDataBlock(type)) }
					})
		};
	}
});

/** Remembers, per editor, whether the last transaction came with the "blur" meta. */
export const toolbarTransactionBoundary = Extension.create<object, { lastWasBlur: boolean }>({
	name: 'toolbarTransactionBoundary',
	addStorage() {
		return { lastWasBlur: false };
	},
	onTransaction({ transaction }) {
		this.storage.lastWasBlur = !!transaction.getMeta('blur');
	}
});
