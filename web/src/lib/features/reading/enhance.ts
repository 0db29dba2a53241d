/**
 * Enhancements of a rendered note in the live page, each a step over the sanitised DOM:
 * links, local images, code highlighting with copy buttons. Each step is idempotent, so the
 * view can run them again after every change.
 */
import { writeText } from '$lib/platform/bridge/clipboard';
import { codeBlockLanguage, languageLabel } from '$lib/core/render/codeBlockLanguages';
import { highlightCode } from '$lib/core/render/highlight';
import {
	imageName,
	isRemoteSource,
	resolveImageSource,
	type ImageResolveContext
} from '$lib/core/render/imageSources';
import { mermaidLightboxStore } from '$lib/core/render/lightbox';
import { expandButton } from '$lib/core/render/staticBlocks';
import { whenNearView } from '$lib/core/render/nearView';

// eslint-disable-next-line no-control-regex
const controlCharacters = /[\u0000-\u001F\u007F]/g;
const ownTargets = new Set(['_self', '_parent', '_top']);

function isExternal(href: string): boolean {
	const cleaned = href.replace(controlCharacters, '').trim();
	return /^https?:[\\/]{2}/i.test(cleaned) || /^[\\/]{2}/.test(cleaned);
}

/** Opens web links outside the page and takes form controls out of reach. */
export function enhanceLinks(root: Element): void {
	for (const a of Array.from(root.querySelectorAll('a:not([data-processed])'))) {
		a.setAttribute('data-processed', '');
		const href = a.getAttribute('href') ?? '';
		if (isExternal(href)) a.setAttribute('target', '_blank');
		const target = a.getAttribute('target');
		if (isExternal(href) || (target && !ownTargets.has(target)))
			a.setAttribute('rel', 'noopener noreferrer');
	}
	for (const control of Array.from(root.querySelectorAll('input, textarea, select, button'))) {
		// A checkbox whose place in the file is known is ticked by the reading view.
		if (control.matches('.code-block-copy-btn, .durable-block-action-btn, input[data-task-offset]'))
			continue;
		(control as HTMLInputElement).disabled = true;
		control.setAttribute('tabindex', '-1');
	}
}

const checkIcon =
	'<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true"><path d="M20 6 9 17l-5-5"/></svg>';
const crossIcon =
	'<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true"><path d="M18 6 6 18M6 6l12 12"/></svg>';
const copyIcon =
	'<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true"><rect x="9" y="9" width="13" height="13" rx="2"/><path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1"/></svg>';

/** The text a copy button puts on the clipboard: the code without a wrapping fence or output tag. */
export function copyableCode(text: string): string {
	return text
		.replace(/^```[\w-]*[ \t]*\n/, '')
		.replace(/\n```[ \t]*$/, '')
		.replace(/<\/(?:output|result|response)>\s*$/, '')
		.trim();
}

function languageOf(code: Element): string | null {
	for (const name of Array.from(code.classList))
		if (name.startsWith('language-')) return name.slice('language-'.length);
	return null;
}

/** Raised on a code block whose find marks its late highlighting replaced, to mark it again. */
export const CODE_HIGHLIGHTED_EVENT = 'tv-code-highlighted';

function highlightBlock(pre: Element): void {
	const code = pre.querySelector(':scope > code');
	if (!pre.isConnected || !code || code.classList.contains('hljs')) return;
	const hadMarks = code.querySelector('mark.search-highlight') !== null;
	try {
		const result = highlightCode(code.textContent ?? '', languageOf(code));
		code.replaceChildren(result.nodes);
		code.classList.add('hljs');
		if (result.language) {
			code.classList.add('language-' + result.language);
			pre.setAttribute('data-language', result.language);
		}
	} catch {
		// A block the highlighter cannot take stays plain text.
		return;
	}
	if (hadMarks) pre.dispatchEvent(new CustomEvent(CODE_HIGHLIGHTED_EVENT, { bubbles: true }));
}

const highlightAsked = new WeakSet<Element>();

/**
 * Highlights every code block that is not a diagram or formula fence, each as it nears the view:
 * guessing a block's language costs a try of every language, and a long note holds hundreds of
 * blocks the user may never scroll to.
 */
export function highlightBlocks(root: Element): void {
	for (const pre of Array.from(root.querySelectorAll('pre:not(.durable-static)'))) {
		pre.classList.add('code-block');
		const code = pre.querySelector(':scope > code');
		if (!code || code.classList.contains('hljs') || highlightAsked.has(pre)) continue;
		highlightAsked.add(pre);
		whenNearView(pre, () => highlightBlock(pre));
	}
}

/** A tooltip shown under its button, kept inside the window. */
export function attachTooltip(button: HTMLElement, text: string): () => void {
	let tip: HTMLDivElement | null = null;
	const hide = () => {
		tip?.remove();
		tip = null;
	};
	const show = () => {
		hide();
		tip = document.createElement('div');
		tip.className = 'tooltip-fixed';
		tip.textContent = text;
		tip.style.position = 'fixed';
		document.body.appendChild(tip);
		const b = button.getBoundingClientRect();
		const t = tip.getBoundingClientRect();
		const left = Math.min(
			Math.max(8, b.left + b.width / 2 - t.width / 2),
			window.innerWidth - t.width - 8
		);
		tip.style.left = left + 'px';
		tip.style.top = b.bottom + 8 + 'px';
	};
	button.addEventListener('mouseenter', show);
	button.addEventListener('mouseleave', hide);
	button.addEventListener('mousedown', hide);
	button.addEventListener('click', hide);
	return hide;
}

/** Adds, once per block, a toolbar with the block's language and a copy button. */
export function addCodeToolbars(root: Element, cleanups: (() => void)[]): void {
	for (const pre of Array.from(root.querySelectorAll('pre.code-block'))) {
		if (pre.querySelector(':scope > .code-block-toolbar')) continue;
		const bar = document.createElement('div');
		bar.className = 'code-block-toolbar';
		const label = document.createElement('span');
		label.className = 'code-block-language tv-chip';
		label.textContent = languageLabel(codeBlockLanguage(pre));
		bar.appendChild(label);
		const button = document.createElement('button');
		button.type = 'button';
		button.className = 'code-block-copy-btn tv-chip';
		button.setAttribute('aria-label', 'Copy code');
		button.innerHTML = copyIcon;
		let timer: ReturnType<typeof setTimeout> | undefined;
		const flash = (cls: string, icon: string) => {
			clearTimeout(timer);
			button.classList.remove('copied', 'copy-error');
			button.classList.add(cls);
			button.innerHTML = icon;
			timer = setTimeout(() => {
				button.classList.remove(cls);
				button.innerHTML = copyIcon;
			}, 2000);
		};
		button.addEventListener('click', (event) => {
			event.preventDefault();
			event.stopPropagation();
			const text = copyableCode(pre.querySelector(':scope > code')?.textContent ?? '');
			writeText(text).then(
				() => flash('copied', checkIcon),
				() => flash('copy-error', crossIcon)
			);
		});
		cleanups.push(attachTooltip(button, 'Copy code'), () => clearTimeout(timer));
		bar.appendChild(button);
		pre.appendChild(bar);
	}
}

export interface ImageEnhancer {
	run(root: Element, context: ImageResolveContext | null): void;
	/** Resolves the shown images again and swaps in a new address where a file changed. */
	refresh(root: Element, context: ImageResolveContext | null): Promise<void>;
	destroy(): void;
}

/** Resolves local image chips to images, once per image context, and revokes blob addresses. */
export function imageEnhancer(): ImageEnhancer {
	const blobs = new Map<string, Element>();
	const deferred = new Set<() => void>();
	let resizeObserver: ResizeObserver | null = null;
	let frame = 0;
	const checkSizes = (root: Element) => {
		if (frame) return;
		frame = requestAnimationFrame(() => {
			frame = 0;
			for (const node of Array.from(root.querySelectorAll('.markdown-image-node'))) {
				const img = node.querySelector('img');
				const bar = node.querySelector('.durable-block-actions');
				if (!img || !bar) continue;
				const small =
					img.clientWidth < bar.clientWidth * 3 || img.clientHeight < bar.clientHeight * 3;
				node.toggleAttribute('data-image-too-small', small);
			}
		});
	};
	const revokeDetached = () => {
		for (const [url, el] of blobs)
			if (!el.isConnected) {
				URL.revokeObjectURL(url);
				blobs.delete(url);
			}
	};
	const resolveChip = async (chip: Element, context: ImageResolveContext, root: Element) => {
		const src = chip.getAttribute('data-src') ?? '';
		const alt = chip.getAttribute('data-alt') ?? '';
		const title = chip.getAttribute('data-title');
		const result = await resolveImageSource(src, context);
		if (!result.ok || !chip.isConnected) return;
		const name = imageName(alt, src);
		const original = Array.from(chip.childNodes);
		const img = document.createElement('img');
		img.alt = alt;
		if (title !== null) img.title = title;
		img.draggable = false;
		img.src = result.assetSrc;
		if (result.assetSrc.startsWith('blob:')) blobs.set(result.assetSrc, chip);
		img.setAttribute('role', 'button');
		img.tabIndex = 0;
		img.setAttribute('aria-label', 'Expand ' + name);
		const open = () => mermaidLightboxStore.open(img, name);
		img.addEventListener('click', open);
		img.addEventListener('keydown', (event) => {
			if (event.key === 'Enter' || event.key === ' ') {
				event.preventDefault();
				open();
			}
		});
		img.addEventListener('error', () => {
			chip.classList.remove('markdown-image-node');
			chip.replaceChildren(...original);
		});
		img.addEventListener('load', () => checkSizes(root));
		const actions = document.createElement('div');
		actions.className = 'durable-block-actions';
		actions.appendChild(expandButton(() => img, name));
		chip.classList.add('markdown-image-node');
		chip.replaceChildren(img, actions);
	};
	return {
		run(root, context) {
			revokeDetached();
			if (!context) return;
			const key = JSON.stringify(context);
			for (const chip of Array.from(root.querySelectorAll('[data-type="markdownImage"]'))) {
				if (chip.getAttribute('data-image-resolve-attempted') === key) continue;
				chip.setAttribute('data-image-resolve-attempted', key);
				if (isRemoteSource(chip.getAttribute('data-src') ?? '')) continue;
				// Off the drawing's path: a picture is asked for as it nears the view.
				let cancel: (() => void) | null = null;
				cancel = whenNearView(chip, () => {
					if (cancel) deferred.delete(cancel);
					cancel = null;
					void resolveChip(chip, context, root);
				});
				if (cancel) deferred.add(cancel);
			}
			if (!resizeObserver && typeof ResizeObserver !== 'undefined') {
				resizeObserver = new ResizeObserver(() => checkSizes(root));
				resizeObserver.observe(root);
			}
		},
		async refresh(root, context) {
			if (!context) return;
			const shown = Array.from(root.querySelectorAll('[data-type="markdownImage"]'));
			await Promise.all(
				shown.map(async (chip) => {
					const img = chip.querySelector(':scope > img');
					if (!img) return;
					const result = await resolveImageSource(chip.getAttribute('data-src') ?? '', context);
					// The address carries the file's version: a new one means new bytes to show.
					const before = img.getAttribute('src');
					if (!result.ok || !img.isConnected || before === result.assetSrc) return;
					if (result.assetSrc.startsWith('blob:')) blobs.set(result.assetSrc, chip);
					img.setAttribute('src', result.assetSrc);
					if (before?.startsWith('blob:')) {
						URL.revokeObjectURL(before);
						blobs.delete(before);
					}
				})
			);
		},
		destroy() {
			for (const cancel of deferred) cancel();
			deferred.clear();
			resizeObserver?.disconnect();
			if (frame) cancelAnimationFrame(frame);
			for (const url of blobs.keys()) URL.revokeObjectURL(url);
			blobs.clear();
		}
	};
}
