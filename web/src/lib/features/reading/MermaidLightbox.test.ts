import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { bodyScrollLocks } from '$lib/core/stores/scrollLock';
import MermaidLightbox from './MermaidLightbox.svelte';
import { mermaidLightboxStore } from '$lib/core/render/lightbox';

const SVG = 'http://www.w3.org/2000/svg';

function svg(attributes: Record<string, string>): SVGSVGElement {
	const el = document.createElementNS(SVG, 'svg');
	for (const [name, value] of Object.entries(attributes)) el.setAttribute(name, value);
	return el;
}

/** A pane that scrolls, as jsdom lays nothing out. */
function scrollingPane(): HTMLDivElement {
	const pane = document.createElement('div');
	pane.style.overflowY = 'auto';
	Object.defineProperty(pane, 'scrollHeight', { value: 2000 });
	Object.defineProperty(pane, 'clientHeight', { value: 500 });
	Object.defineProperty(pane, 'scrollTop', { value: 0, writable: true });
	document.body.appendChild(pane);
	return pane;
}

async function open(el: Element, label = 'Mermaid diagram'): Promise<void> {
	mermaidLightboxStore.open(el, label);
	await tick();
	await tick();
}

const zoomText = () => document.querySelector('.mermaid-lightbox-zoom')?.textContent;
const viewport = () => document.querySelector('.mermaid-lightbox-viewport')!;
const shown = () => document.querySelector('.mermaid-lightbox-panel') !== null;

afterEach(() => {
	mermaidLightboxStore.close();
	document.body.replaceChildren();
	vi.useRealTimers();
});

describe('MermaidLightbox', () => {
	it('shows a copy of the element in a labelled dialog, and nothing without an entry', async () => {
		render(MermaidLightbox);
		expect(shown()).toBe(false);
		const diagram = svg({ viewBox: '0 0 400 200' });
		document.body.appendChild(diagram);
		await open(diagram);
		const dialog = screen.getByRole('dialog', { name: 'Mermaid diagram — zoom and pan' });
		expect(dialog.getAttribute('aria-modal')).toBe('true');
		const copy = document.querySelector<SVGSVGElement>('.mermaid-lightbox-stage svg')!;
		expect(copy).not.toBe(diagram);
		expect([copy.style.width, copy.style.height, copy.style.display]).toEqual([
			'400px',
			'200px',
			'block'
		]);
		expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Close' }));
	});

	it('keeps the zoom within 15 % and 600 % by buttons and wheel, and resets to the fit', async () => {
		render(MermaidLightbox);
		await open(svg({}));
		// Nothing to measure: the fit is 100 %.
		expect(zoomText()).toBe('100%');
		const zoomIn = screen.getByRole('button', { name: 'Zoom in' });
		for (let i = 0; i < 20; i++) await fireEvent.click(zoomIn);
		expect(zoomText()).toBe('600%');
		await fireEvent.wheel(viewport(), { deltaY: -5000 });
		expect(zoomText()).toBe('600%');
		const zoomOut = screen.getByRole('button', { name: 'Zoom out' });
		for (let i = 0; i < 20; i++) await fireEvent.click(zoomOut);
		expect(zoomText()).toBe('15%');
		await fireEvent.wheel(viewport(), { deltaY: 5000 });
		expect(zoomText()).toBe('15%');
		const wheel = new WheelEvent('wheel', { deltaY: -100, cancelable: true });
		viewport().dispatchEvent(wheel);
		await tick();
		expect(wheel.defaultPrevented).toBe(true);
		expect(zoomText()).toBe(`${Math.round(15 * Math.exp(0.15))}%`);
		await fireEvent.click(screen.getByRole('button', { name: 'Reset zoom' }));
		expect(zoomText()).toBe('100%');
	});

	it('pans by dragging with the main button only', async () => {
		render(MermaidLightbox);
		await open(svg({ width: '10', height: '10' }));
		const stage = document.querySelector<HTMLElement>('.mermaid-lightbox-stage')!;
		await fireEvent.pointerDown(viewport(), { pointerType: 'mouse', button: 2, clientX: 0 });
		await fireEvent.pointerMove(viewport(), { clientX: 50, clientY: 0 });
		expect(stage.style.transform).toContain('translate(0px, 0px)');
		await fireEvent.pointerDown(viewport(), {
			pointerType: 'mouse',
			button: 0,
			clientX: 10,
			clientY: 10
		});
		expect(viewport().classList.contains('dragging')).toBe(true);
		await fireEvent.pointerMove(viewport(), { clientX: 40, clientY: -10 });
		expect(stage.style.transform).toContain('translate(30px, -20px)');
		await fireEvent.pointerUp(viewport());
		await fireEvent.pointerMove(viewport(), { clientX: 400, clientY: 400 });
		expect(stage.style.transform).toContain('translate(30px, -20px)');
	});

	it('closes on a press and release on the backdrop, not on a press that began on the panel', async () => {
		render(MermaidLightbox);
		await open(svg({}));
		const backdrop = document.querySelector('.mermaid-lightbox-backdrop')!;
		const panel = document.querySelector('.mermaid-lightbox-panel')!;
		await fireEvent.pointerDown(panel);
		await fireEvent.click(backdrop);
		expect(shown()).toBe(true);
		await fireEvent.pointerDown(backdrop);
		await fireEvent.click(backdrop);
		expect(shown()).toBe(false);
	});

	it.each([
		['Escape', {}],
		['k', { ctrlKey: true }],
		['K', { metaKey: true }]
	])('takes %s for itself and closes', async (key, modifiers) => {
		render(MermaidLightbox);
		const global = vi.fn();
		window.addEventListener('keydown', global);
		await open(svg({}));
		await fireEvent.keyDown(document.body, { key, ...modifiers });
		expect(shown()).toBe(false);
		expect(global).not.toHaveBeenCalled();
		await fireEvent.keyDown(document.body, { key, ...modifiers });
		expect(global).toHaveBeenCalledTimes(1);
		window.removeEventListener('keydown', global);
	});

	it('locks the body while open, and gives the focus and the pane position back at once and after 40 ms', async () => {
		vi.useFakeTimers();
		render(MermaidLightbox);
		const pane = scrollingPane();
		const button = document.createElement('button');
		const diagram = svg({ viewBox: '0 0 100 50' });
		pane.append(button, diagram);
		pane.scrollTop = 300;
		button.focus();
		const locks = bodyScrollLocks();
		mermaidLightboxStore.open(diagram, 'Mermaid diagram');
		await vi.runAllTimersAsync();
		expect(bodyScrollLocks()).toBe(locks + 1);
		expect(document.body.style.overflow).toBe('hidden');
		pane.scrollTop = 0;
		await fireEvent.click(screen.getByRole('button', { name: 'Close' }));
		expect(document.activeElement).toBe(button);
		expect(pane.scrollTop).toBe(300);
		expect(bodyScrollLocks()).toBe(locks);
		expect(document.body.style.overflow).toBe('');
		// Focusing moved the pane after all: put back 40 ms later.
		pane.scrollTop = 120;
		vi.advanceTimersByTime(39);
		expect(pane.scrollTop).toBe(120);
		vi.advanceTimersByTime(1);
		expect(pane.scrollTop).toBe(300);
	});

	it('shows an SVG without a view box or a size at its own size', async () => {
		render(MermaidLightbox);
		await open(svg({}));
		const copy = document.querySelector<SVGSVGElement>('.mermaid-lightbox-stage svg')!;
		expect([copy.style.width, copy.style.height]).toEqual(['', '']);
		expect(zoomText()).toBe('100%');
	});

	it('shows a picture again once it has loaded, to fit its natural size', async () => {
		render(MermaidLightbox);
		const img = document.createElement('img');
		Object.defineProperty(img, 'complete', { value: false, configurable: true });
		document.body.appendChild(img);
		await open(img, 'photo.png');
		const first = document.querySelector<HTMLImageElement>('.mermaid-lightbox-stage img')!;
		expect(first.style.width).toBe('');
		Object.defineProperty(img, 'naturalWidth', { value: 320 });
		Object.defineProperty(img, 'naturalHeight', { value: 240 });
		await fireEvent.load(img);
		const again = document.querySelector<HTMLImageElement>('.mermaid-lightbox-stage img')!;
		expect([again.style.width, again.style.height]).toEqual(['320px', '240px']);
	});
});

describe('the body scroll lock', () => {
	it('counts its holders, and a release counts once', async () => {
		const { lockBodyScroll } = await import('$lib/core/stores/scrollLock');
		document.body.style.overflow = 'clip';
		const a = lockBodyScroll();
		const b = lockBodyScroll();
		expect(document.body.style.overflow).toBe('hidden');
		a();
		a();
		expect(document.body.style.overflow).toBe('hidden');
		b();
		expect(document.body.style.overflow).toBe('clip');
		document.body.style.overflow = '';
	});
});
