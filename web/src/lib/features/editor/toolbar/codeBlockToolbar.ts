/**
 * A small toolbar on every code block of the editor: the block's language (a menu of languages
 * while the editor is editable) and a copy button. The toolbars live in one layer over the
 * editor's content, laid out again once per frame when a block comes into view, the editor's
 * content changes or the editor is resized; toolbars of blocks that are gone are removed.
 */
import type { Editor } from '@tiptap/core';
import {
	CODE_BLOCK_LANGUAGES,
	codeBlockLanguage,
	copyableCodeText,
	languageLabel
} from '$lib/core/render/codeBlockLanguages';
import { floating } from '$lib/core/ui/placement';

export interface CodeBlockToolbarOptions {
	editor: Editor;
	/** The positioned element the layer is laid over (holds the editor). */
	host: HTMLElement;
	copy: (text: string) => Promise<void>;
	scroller?: HTMLElement | null;
}

const COPY_FEEDBACK_MS = 2000;

function svg(doc: Document, d: string): SVGSVGElement {
	const icon = doc.createElementNS('http://www.w3.org/2000/svg', 'svg');
	icon.setAttribute('viewBox', '0 0 24 24');
	icon.setAttribute('aria-hidden', 'true');
	const path = doc.createElementNS('http://www.w3.org/2000/svg', 'path');
	path.setAttribute('d', d);
	icon.appendChild(path);
	return icon;
}

const COPY_ICON = 'M8 8h12v12H8zM4 16V4h12';
const CHECK_ICON = 'M5 12l5 5 9-10';
const ERROR_ICON = 'M6 6l12 12M18 6L6 18';

export function attachCodeBlockToolbars({ editor, host, copy, scroller }: CodeBlockToolbarOptions) {
	const doc = host.ownerDocument;
	const layer = doc.createElement('div');
	layer.className = 'code-block-toolbars';
	host.appendChild(layer);
	const toolbars = new Map<HTMLElement, { bar: HTMLElement; label: HTMLElement }>();
	let openMenu: HTMLElement | null = null;
	let placed: { destroy(): void } | null = null;
	let frame = 0;

	const closeMenu = () => {
		placed?.destroy();
		placed = null;
		openMenu?.remove();
		openMenu = null;
	};

	function setLanguage(pre: HTMLElement, language: string): void {
		closeMenu();
		if (!editor.isEditable) return;
		const pos = editor.view.posAtDOM(pre, 0) - 1;
		const node = pos >= 0 ? editor.state.doc.nodeAt(pos) : null;
		if (!node || node.type.name !== 'codeBlock') return;
		editor.view.dispatch(
			editor.state.tr.setNodeMarkup(pos, undefined, { ...node.attrs, language })
		);
	}

	function openLanguages(pre: HTMLElement, bar: HTMLElement): void {
		const wasOpen = openMenu?.dataset.for === bar.dataset.id;
		closeMenu();
		if (wasOpen) return;
		const menu = doc.createElement('div');
		menu.className = 'code-block-language-menu tv-popover tv-menu';
		menu.setAttribute('role', 'menu');
		menu.dataset.for = bar.dataset.id;
		const current = codeBlockLanguage(pre);
		for (const { value, label } of CODE_BLOCK_LANGUAGES) {
			const item = doc.createElement('button');
			item.type = 'button';
			item.className = 'tv-menu-item';
			item.setAttribute('role', 'menuitemradio');
			item.setAttribute('aria-checked', String(value === current));
			item.textContent = label;
			item.addEventListener('mousedown', (event) => event.preventDefault());
			item.addEventListener('click', () => setLanguage(pre, value));
			menu.appendChild(item);
		}
		bar.appendChild(menu);
		openMenu = menu;
		// Beside its chip and inside the window: it opens upward when the room below is short.
		const label = bar.querySelector('.code-block-language');
		if (label) placed = floating(menu, { anchor: label, align: 'end' });
	}

	async function copyBlock(pre: HTMLElement, button: HTMLElement): Promise<void> {
		let ok = true;
		try {
			await copy(copyableCodeText(pre.querySelector('code')?.textContent ?? pre.textContent ?? ''));
		} catch {
			ok = false;
		}
		button.classList.add(ok ? 'copied' : 'copy-error');
		button.replaceChildren(svg(doc, ok ? CHECK_ICON : ERROR_ICON));
		setTimeout(() => {
			button.classList.remove('copied', 'copy-error');
			button.replaceChildren(svg(doc, COPY_ICON));
		}, COPY_FEEDBACK_MS);
	}

	let ids = 0;
	function toolbarFor(pre: HTMLElement) {
		const bar = doc.createElement('div');
		bar.className = 'code-block-toolbar';
		bar.dataset.id = String(++ids);
		const label = doc.createElement(editor.isEditable ? 'button' : 'span');
		label.className = 'code-block-language tv-chip';
		if (label instanceof HTMLButtonElement) {
			label.type = 'button';
			label.setAttribute('aria-haspopup', 'menu');
			label.addEventListener('mousedown', (event) => event.preventDefault());
			label.addEventListener('click', () => openLanguages(pre, bar));
		}
		const copyButton = doc.createElement('button');
		copyButton.type = 'button';
		copyButton.className = 'code-block-copy tv-chip';
		copyButton.setAttribute('aria-label', 'Copy code');
		copyButton.dataset.tooltip = 'Copy code';
		copyButton.appendChild(svg(doc, COPY_ICON));
		copyButton.addEventListener('mousedown', (event) => event.preventDefault());
		copyButton.addEventListener('click', () => void copyBlock(pre, copyButton));
		bar.append(label, copyButton);
		layer.appendChild(bar);
		return { bar, label };
	}

	// Which blocks are near the view, as the engine sees it: a scroll then costs nothing here
	// unless a block comes into view or leaves it, and a layout reads the boxes of those blocks
	// alone. Without the observer every block is a candidate and is measured.
	const near = new Set<HTMLElement>();
	const watched = new WeakSet<HTMLElement>();
	const visibility =
		typeof IntersectionObserver === 'undefined'
			? null
			: new IntersectionObserver(
					(entries) => {
						for (const entry of entries) {
							const pre = entry.target as HTMLElement;
							if (entry.isIntersecting) near.add(pre);
							else near.delete(pre);
						}
						schedule();
					},
					{ root: scroller ?? null, rootMargin: '200px 0px' }
				);

	function watch(root: Element | DocumentFragment): void {
		if (!visibility) return;
		const found =
			root instanceof HTMLElement && root.tagName === 'PRE'
				? [root]
				: Array.from(root.querySelectorAll<HTMLElement>('pre'));
		for (const pre of found)
			if (!watched.has(pre)) {
				watched.add(pre);
				visibility.observe(pre);
			}
	}

	function candidates(): HTMLElement[] {
		if (!visibility) return Array.from(editor.view.dom.querySelectorAll<HTMLElement>('pre'));
		const out: HTMLElement[] = [];
		for (const pre of near)
			if (pre.isConnected && editor.view.dom.contains(pre)) out.push(pre);
			else {
				near.delete(pre);
				visibility.unobserve(pre);
				watched.delete(pre);
			}
		return out;
	}

	/**
	 * Places the bars of the blocks in view, once a frame at most. Every position is read before
	 * any style is written (a read after a write would lay the page out again, once per block),
	 * and only blocks near the view are measured.
	 */
	function layOut(): void {
		frame = 0;
		if (editor.isDestroyed) return;
		const blocks = candidates();
		const present = new Set(blocks);
		const origin = host.getBoundingClientRect();
		const view = scroller?.getBoundingClientRect() ?? {
			top: 0,
			bottom: doc.defaultView?.innerHeight ?? 0
		};
		const inView: Array<{ pre: HTMLElement; box: DOMRect }> = [];
		for (const pre of blocks) {
			const box = pre.getBoundingClientRect();
			if (box.bottom >= view.top && box.top <= view.bottom) inView.push({ pre, box });
		}
		const shown = new Set(inView.map((b) => b.pre));
		for (const [pre, { bar }] of toolbars)
			if (!present.has(pre) || (!shown.has(pre) && !bar.contains(openMenu))) {
				bar.remove();
				toolbars.delete(pre);
			}
		const editable = editor.isEditable;
		for (const { pre, box } of inView) {
			let entry = toolbars.get(pre);
			if (entry && entry.label instanceof HTMLButtonElement !== editable) {
				entry.bar.remove();
				entry = undefined;
			}
			if (!entry) {
				entry = toolbarFor(pre);
				toolbars.set(pre, entry);
			}
			const label = languageLabel(codeBlockLanguage(pre));
			if (entry.label.textContent !== label) entry.label.textContent = label;
			entry.bar.style.top = `${box.top - origin.top + 6}px`;
			entry.bar.style.right = `${origin.right - box.right + 8}px`;
		}
	}

	function schedule(): void {
		if (!frame) frame = requestAnimationFrame(layOut);
	}
	const mutations = new MutationObserver((records) => {
		let changed = false;
		for (const record of records) {
			if (layer.contains(record.target)) continue;
			changed = true;
			for (const added of Array.from(record.addedNodes)) if (added instanceof Element) watch(added);
		}
		if (changed) schedule();
	});
	mutations.observe(editor.view.dom, {
		childList: true,
		subtree: true,
		characterData: true,
		attributes: true
	});
	const resizes = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(schedule);
	resizes?.observe(editor.view.dom);
	// The bars sit in the scrolled content and move with it; a scroll needs a new layout only
	// where no observer says which blocks came into view.
	if (!visibility) scroller?.addEventListener('scroll', schedule, { passive: true });
	const onOutside = (event: MouseEvent) => {
		if (openMenu && !openMenu.parentElement?.contains(event.target as Node)) closeMenu();
	};
	doc.addEventListener('mousedown', onOutside, true);
	editor.on('update', schedule);
	watch(editor.view.dom);
	schedule();

	return {
		layOut,
		destroy(): void {
			if (frame) cancelAnimationFrame(frame);
			mutations.disconnect();
			visibility?.disconnect();
			resizes?.disconnect();
			scroller?.removeEventListener('scroll', schedule);
			closeMenu();
			doc.removeEventListener('mousedown', onOutside, true);
			editor.off('update', schedule);
			layer.remove();
		}
	};
}
