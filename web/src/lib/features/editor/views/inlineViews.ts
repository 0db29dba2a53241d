/** Node views of formulas and images: drawn when possible, their source otherwise. */
import type { NodeViewRendererProps } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { TextSelection } from '@tiptap/pm/state';
import { mathAt } from '$lib/core/markdown/shared/math';
import { loadKatex, typeset } from '$lib/core/render/libraries';
import { expandButton } from '$lib/core/render/staticBlocks';
import { whenNearView } from '$lib/core/render/nearView';
import {
	imageName,
	isRemoteSource,
	resolveImageSource,
	type ImageResolveContext
} from '$lib/core/render/imageSources';
import { imageMarkdown } from '$lib/core/markdown/roundtrip';

export function inlineMathView({ node: initial, editor, getPos }: NodeViewRendererProps) {
	let node: PmNode = initial;
	let pass = 0;
	const dom = document.createElement('span');
	dom.setAttribute('data-type', 'inlineMath');
	dom.setAttribute('contenteditable', 'false');
	const draw = () => {
		const current = ++pass;
		const source: string = node.attrs.source ?? '';
		const math = mathAt(source);
		dom.className = math?.display ? 'inline-math inline-math-display' : 'inline-math';
		dom.textContent = source;
		if (!math) return;
		loadKatex().then(
			(katex) => {
				if (current !== pass) return;
				try {
					dom.innerHTML = typeset(katex, math.tex, math.display);
				} catch {
					dom.textContent = source;
				}
			},
			() => undefined
		);
	};
	draw();
	dom.addEventListener('dblclick', (event) => {
		if (!editor.isEditable) return;
		const pos = typeof getPos === 'function' ? getPos() : undefined;
		if (pos === undefined) return;
		event.preventDefault();
		const source: string = node.attrs.source ?? '';
		const tr = editor.state.tr.replaceWith(pos, pos + node.nodeSize, editor.schema.text(source));
		tr.setSelection(TextSelection.create(tr.doc, pos, pos + source.length));
		editor.view.dispatch(tr);
		editor.view.focus();
	});
	return {
		dom,
		update(next: PmNode) {
			if (next.type !== node.type) return false;
			const changed = next.attrs.source !== node.attrs.source;
			node = next;
			if (changed) draw();
			return true;
		},
		ignoreMutation: () => true,
		destroy() {
			pass++;
		}
	};
}

/** The image context of the open note, set by the page; views re-resolve when it changes. */
export interface ImageViewStorage {
	context: ImageResolveContext | null;
	views: Set<{ resolve(): void; refresh(): void }>;
}

/**
 * Resolves every shown picture again after pictures changed on disk. The address carries the
 * file's version, so a rewritten picture gets a new one and is loaded anew; an unchanged one
 * keeps its address and is not loaded again.
 */
export function refreshImageViews(storage: ImageViewStorage): void {
	for (const view of [...storage.views]) view.refresh();
}

export function markdownImageView(storage: ImageViewStorage) {
	return ({ node: initial }: NodeViewRendererProps) => {
		let node: PmNode = initial;
		let pass = 0;
		const dom = document.createElement('span');
		dom.setAttribute('data-type', 'markdownImage');
		dom.setAttribute('contenteditable', 'false');
		let blob: string | null = null;
		let shown: HTMLImageElement | null = null;
		let cancelNear: (() => void) | null = null;
		const chip = () => {
			shown = null;
			dom.className = 'markdown-image-chip';
			dom.textContent = imageMarkdown(
				node.attrs.alt ?? '',
				node.attrs.src ?? '',
				node.attrs.title ?? ''
			);
		};
		const resolve = () => {
			const current = ++pass;
			chip();
			const src: string = node.attrs.src;
			const context = storage.context;
			if (!context || isRemoteSource(src)) return;
			cancelNear?.();
			// Asked for as it nears the view: opening a long note does not wait on its pictures.
			cancelNear = whenNearView(dom, () => {
				cancelNear = null;
				void show(current, src, context);
			});
		};
		const show = (current: number, src: string, context: NonNullable<typeof storage.context>) =>
			resolveImageSource(src, context).then((result) => {
				if (current !== pass || !result.ok) return;
				adopt(result.assetSrc);
				const img = document.createElement('img');
				img.alt = node.attrs.alt;
				if (node.attrs.title) img.title = node.attrs.title;
				img.draggable = false;
				img.src = result.assetSrc;
				img.addEventListener('error', () => current === pass && chip());
				const actions = document.createElement('span');
				actions.className = 'durable-block-actions markdown-image-actions';
				actions.appendChild(expandButton(() => img, imageName(node.attrs.alt, src)));
				dom.className = 'markdown-image-node';
				dom.replaceChildren(img, actions);
				shown = img;
			});
		// The address now shown; a blob address is this view's to revoke.
		const adopt = (address: string) => {
			if (blob) URL.revokeObjectURL(blob);
			blob = address.startsWith('blob:') ? address : null;
		};
		// A shown picture only swaps its address, so it does not flash back to its markdown; one
		// that could not be shown before is tried again from the start.
		const refresh = () => {
			const img = shown;
			const context = storage.context;
			if (!img) return resolve();
			if (!context) return;
			const current = pass;
			void resolveImageSource(node.attrs.src, context).then((result) => {
				if (current !== pass || shown !== img || !result.ok) return;
				if (img.getAttribute('src') === result.assetSrc) return;
				adopt(result.assetSrc);
				img.src = result.assetSrc;
			});
		};
		const view = { resolve, refresh };
		storage.views.add(view);
		resolve();
		return {
			dom,
			update(next: PmNode) {
				if (next.type !== node.type) return false;
				const changed =
					next.attrs.src !== node.attrs.src ||
					next.attrs.alt !== node.attrs.alt ||
					next.attrs.title !== node.attrs.title;
				node = next;
				if (changed) resolve();
				return true;
			},
			stopEvent: (event: Event) => {
				const target = event.target as Element | null;
				return (
					(event.type === 'mousedown' && target?.nodeName === 'IMG') ||
					!!target?.closest?.('button')
				);
			},
			ignoreMutation: () => true,
			destroy() {
				pass++;
				cancelNear?.();
				storage.views.delete(view);
				if (blob) URL.revokeObjectURL(blob);
			}
		};
	};
}
