/**
 * Formulas and diagrams of a rendered note: fences of language "mermaid" or "math" become
 * drawings and math spans become typeset formulas. Everything is asynchronous; an element
 * that left the document meanwhile is not touched, and markers keep one element from being
 * rendered twice at once.
 */
import { decodeMathSpan } from '$lib/core/markdown/shared/math';
import { fitDiagramWidth, paneWidth } from './diagramSizing';
import { loadKatex, typeset } from './libraries';
import { mermaidLightboxStore } from './lightbox';
import { renderMermaid } from './mermaid';

const renderingMark = 'data-durable-rendering';

const expandIcon =
	'<svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" ' +
	'stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' +
	'<path d="M15 3h6v6M9 21H3v-6M21 3l-7 7M3 21l7-7"/></svg>';

function staticLanguage(pre: Element): 'mermaid' | 'math' | null {
	const code = pre.querySelector(':scope > code');
	if (!code) return null;
	if (code.classList.contains('language-mermaid')) return 'mermaid';
	if (code.classList.contains('language-math')) return 'math';
	return null;
}

/** Marks the diagram and math fences, which are drawn instead of highlighted. */
export function markStaticBlocks(root: ParentNode): void {
	for (const pre of Array.from(root.querySelectorAll('pre')))
		if (staticLanguage(pre)) pre.classList.add('durable-static');
}

/** A button that opens the lightbox with the element the getter answers. */
export function expandButton(getElement: () => Element | null, label: string): HTMLButtonElement {
	const button = document.createElement('button');
	button.type = 'button';
	button.className = 'durable-block-action-btn durable-block-expand-btn';
	button.setAttribute('aria-label', 'Expand ' + label);
	button.innerHTML = expandIcon;
	button.addEventListener('click', (event) => {
		event.preventDefault();
		event.stopPropagation();
		const el = getElement();
		if (el) mermaidLightboxStore.open(el, label);
	});
	return button;
}

/** Makes an element open the lightbox when clicked. */
export function bindExpand(element: Element, getElement: () => Element | null, label: string) {
	element.addEventListener('click', (event) => {
		if ((event.target as Element | null)?.closest?.('button')) return;
		const el = getElement();
		if (!el) return;
		event.stopPropagation();
		mermaidLightboxStore.open(el, label);
	});
	(element as HTMLElement).style.cursor = 'zoom-in';
}

function fitIn(root: Element | null, frame: Element): void {
	const svg = frame.querySelector('svg');
	if (!svg) return;
	const columnWidth = root?.clientWidth ?? 0;
	fitDiagramWidth(svg, { columnWidth, paneWidth: paneWidth(frame) });
}

async function renderDiagram(pre: Element, source: string, root: Element | null): Promise<void> {
	const svg = await renderMermaid(source);
	if (!pre.isConnected) return;
	const frame = document.createElement('div');
	frame.className = 'note-mermaid mermaid-diagram-frame';
	frame.setAttribute('data-mermaid-source', source);
	frame.innerHTML = svg;
	pre.replaceWith(frame);
	fitIn(root, frame);
	const actions = document.createElement('div');
	actions.className = 'durable-block-actions';
	const getter = () => frame.querySelector('svg');
	actions.appendChild(expandButton(getter, 'Mermaid diagram'));
	frame.appendChild(actions);
	bindExpand(frame, getter, 'Mermaid diagram');
}

async function renderMathBlock(pre: Element, source: string): Promise<void> {
	const katex = await loadKatex();
	const html = typeset(katex, source, true);
	if (!pre.isConnected) return;
	const div = document.createElement('div');
	div.className = 'note-math';
	div.innerHTML = html;
	pre.replaceWith(div);
}

/** Draws every marked fence; a fence that fails goes back to the caller to show as code. */
export async function renderStaticBlocks(
	root: Element,
	onFailure: (pre: Element) => void
): Promise<void> {
	const jobs: Promise<void>[] = [];
	for (const pre of Array.from(root.querySelectorAll('pre.durable-static'))) {
		if (pre.hasAttribute(renderingMark)) continue;
		const language = staticLanguage(pre);
		const source = pre.querySelector(':scope > code')?.textContent ?? '';
		if (!language || source.trim() === '') continue;
		pre.setAttribute(renderingMark, '');
		const job =
			language === 'mermaid' ? renderDiagram(pre, source, root) : renderMathBlock(pre, source);
		jobs.push(
			job.catch(() => {
				pre.removeAttribute(renderingMark);
				pre.classList.remove('durable-static');
				if (pre.isConnected) onFailure(pre);
			})
		);
	}
	await Promise.all(jobs);
}

/** Typesets every math span not yet typeset; a formula that fails keeps showing its source. */
export async function renderInlineMath(root: ParentNode): Promise<void> {
	const spans = Array.from(root.querySelectorAll('[data-math-encoded]')).filter(
		(span) => !span.hasAttribute('data-math-rendered')
	);
	if (spans.length === 0) return;
	for (const span of spans) span.setAttribute('data-math-rendered', 'pending');
	let katex;
	try {
		katex = await loadKatex();
	} catch {
		for (const span of spans) span.removeAttribute('data-math-rendered');
		return;
	}
	for (const span of spans) {
		if (!span.isConnected) continue;
		const math = decodeMathSpan(span);
		try {
			if (!math) throw new Error('not a formula');
			const rendered = document.createElement('span');
			rendered.innerHTML = typeset(katex, math.tex, math.display);
			span.replaceChildren(rendered);
			span.setAttribute('data-math-rendered', 'true');
		} catch {
			span.setAttribute('data-math-rendered', 'failed');
		}
	}
}

/** Draws every diagram again from its source, for a new theme. */
export async function rerenderDiagrams(root: Element): Promise<void> {
	await Promise.all(
		Array.from(root.querySelectorAll('.note-mermaid[data-mermaid-source]')).map(async (frame) => {
			try {
				const svg = await renderMermaid(frame.getAttribute('data-mermaid-source')!);
				if (!frame.isConnected) return;
				const actions = frame.querySelector(':scope > .durable-block-actions');
				frame.innerHTML = svg;
				if (actions) frame.appendChild(actions);
				fitIn(root, frame);
			} catch {
				// The previous drawing stays.
			}
		})
	);
}

/** Fits every diagram again, after the pane changed size. */
export function refitDiagrams(root: Element): void {
	for (const frame of Array.from(root.querySelectorAll('.note-mermaid'))) fitIn(root, frame);
}
