/**
 * A tip over an element: its text in a small raised box beside it, shown after a short rest of
 * the pointer or when the keyboard reaches the element, gone on leaving, pressing or Escape.
 * `whenCut` shows it only while the element's own text is cut short (an ellipsised name), so
 * that a name that fits gets no tip repeating it.
 */
import type { Action } from 'svelte/action';
import { placeFloating } from './placement';

export interface TooltipOptions {
	text: string;
	whenCut?: boolean;
	side?: 'bottom' | 'top';
}

const DELAY_MS = 500;
let shown: { hide: () => void } | null = null;
let counter = 0;

const isCut = (el: HTMLElement) =>
	el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1;

export const tooltip: Action<HTMLElement, TooltipOptions | string> = (node, given) => {
	let options: TooltipOptions = typeof given === 'string' ? { text: given } : given;
	let timer: ReturnType<typeof setTimeout> | undefined;
	let bubble: HTMLDivElement | null = null;
	const id = `tv-tooltip-${++counter}`;

	const mark = () => {
		node.dataset.tooltip = options.text;
	};

	const hide = () => {
		clearTimeout(timer);
		timer = undefined;
		if (!bubble) return;
		bubble.remove();
		bubble = null;
		node.removeAttribute('aria-describedby');
		if (shown?.hide === hide) shown = null;
	};

	const show = () => {
		if (!options.text || (options.whenCut && !isCut(node)) || !node.isConnected) return;
		shown?.hide();
		bubble = document.createElement('div');
		bubble.className = 'tv-tooltip';
		bubble.id = id;
		bubble.setAttribute('role', 'tooltip');
		bubble.textContent = options.text;
		document.body.append(bubble);
		const r = node.getBoundingClientRect();
		const placed = placeFloating(
			{ left: r.left, top: r.top, width: r.width, height: r.height },
			{ width: bubble.offsetWidth, height: bubble.offsetHeight },
			{ width: window.innerWidth, height: window.innerHeight },
			{ side: options.side ?? 'bottom', gap: 6 }
		);
		bubble.style.left = `${Math.round(placed.left)}px`;
		bubble.style.top = `${Math.round(placed.top)}px`;
		node.setAttribute('aria-describedby', id);
		shown = { hide };
	};

	const soon = () => {
		clearTimeout(timer);
		timer = setTimeout(show, DELAY_MS);
	};
	const onkey = (event: KeyboardEvent) => {
		if (event.key === 'Escape') hide();
	};
	const onfocus = () => {
		if (node.matches(':focus-visible')) show();
	};

	mark();
	node.addEventListener('pointerenter', soon);
	node.addEventListener('pointerleave', hide);
	node.addEventListener('pointerdown', hide);
	node.addEventListener('focus', onfocus);
	node.addEventListener('blur', hide);
	node.addEventListener('keydown', onkey);

	return {
		update(next) {
			options = typeof next === 'string' ? { text: next } : next;
			mark();
			if (bubble) bubble.textContent = options.text;
		},
		destroy() {
			hide();
			node.removeEventListener('pointerenter', soon);
			node.removeEventListener('pointerleave', hide);
			node.removeEventListener('pointerdown', hide);
			node.removeEventListener('focus', onfocus);
			node.removeEventListener('blur', hide);
			node.removeEventListener('keydown', onkey);
		}
	};
};
