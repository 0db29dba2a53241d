/** Diagrams: a guarded source drawn by mermaid in the page's colours, labels kept readable. */
import { detachedContainer } from '$lib/core/markdown/shared/html';
import { parseColor, readableLabelColor, type Rgba } from './contrast';
import { loadMermaid } from './libraries';
import { guardMermaidSource } from './mermaidGuard';

export interface MermaidOptions {
	themeVariables?: Record<string, string | number>;
	darkMode?: boolean;
	/**
	 * False draws labels as SVG text instead of HTML in `<foreignObject>`: a canvas that draws an
	 * SVG holding HTML is tainted in WebKit, so a drawing meant for a raster needs it off.
	 */
	htmlLabels?: boolean;
}

let renderCount = 0;

function cssVariable(style: CSSStyleDeclaration, name: string): string {
	return style.getPropertyValue(name).trim();
}

function withAlpha(color: Rgba, alpha: number): string {
	return `rgba(${color.r}, ${color.g}, ${color.b}, ${alpha})`;
}

/** Theme variables computed from the page's style tokens. */
export function pageThemeVariables(darkMode: boolean): Record<string, string> {
	const style = getComputedStyle(document.documentElement);
	const fallback = darkMode ? '#4cbaba' : '#26a6a6';
	const primary = parseColor(cssVariable(style, '--primary')) ?? parseColor(fallback)!;
	const variables: Record<string, string> = {
		primaryColor: withAlpha(primary, 0.1),
		primaryBorderColor: withAlpha(primary, 0.55),
		secondaryColor: withAlpha(primary, 0.06),
		tertiaryColor: withAlpha(primary, 0.04),
		fontSize: '14px'
	};
	const set = (key: string, name: string): void => {
		const value = cssVariable(style, name);
		if (value) variables[key] = value;
	};
	set('primaryTextColor', '--text');
	set('textColor', '--text');
	set('lineColor', '--text-muted');
	set('edgeLabelBackground', '--bg');
	set('fontFamily', '--font-mono');
	return variables;
}

function fillOf(element: Element): { color: Rgba; opacity: number } | null {
	const style = (element as SVGElement).style;
	const fill = style?.fill || element.getAttribute('fill');
	if (!fill) return null;
	const color = parseColor(fill);
	if (!color) return null;
	const opacity = parseFloat(style?.fillOpacity || element.getAttribute('fill-opacity') || '1');
	return { color, opacity: Number.isNaN(opacity) ? 1 : opacity };
}

/** Recolours node labels whose text would not read on the node's own fill. */
export function fixLabelContrast(svg: Element, textColor: string): void {
	const text = parseColor(textColor);
	if (!text) return;
	for (const node of Array.from(svg.querySelectorAll('g.node'))) {
		const labels = Array.from(node.querySelectorAll('.nodeLabel, text'));
		if (labels.some((l) => (l as SVGElement).style?.color || (l as SVGElement).style?.fill))
			continue;
		const shape = Array.from(node.querySelectorAll('[style*="fill"], [fill]')).find(
			(el) => !el.closest('.label, .nodeLabel, text') && fillOf(el)
		);
		if (!shape) continue;
		const fill = fillOf(shape)!;
		if (fill.opacity < 0.999 || fill.color.a < 0.999) continue;
		const color = readableLabelColor(text, fill.color);
		if (!color) continue;
		for (const label of Array.from(node.querySelectorAll('.nodeLabel')))
			(label as HTMLElement).style.color = color;
		for (const label of Array.from(node.querySelectorAll('text')))
			(label as SVGElement).style.fill = color;
	}
}

/** The SVG text of a diagram. Throws when the source is refused or mermaid cannot draw it. */
export async function renderMermaid(source: string, options: MermaidOptions = {}): Promise<string> {
	const guarded = guardMermaidSource(source);
	const mermaid = await loadMermaid();
	const darkMode = options.darkMode ?? document.documentElement.classList.contains('dark');
	const given = options.themeVariables;
	const themeVariables = given ?? pageThemeVariables(darkMode);
	mermaid.initialize({
		startOnLoad: false,
		securityLevel: 'strict',
		theme: 'base',
		darkMode,
		themeVariables,
		...(options.htmlLabels === false
			? { htmlLabels: false, flowchart: { htmlLabels: false } }
			: {}),
		...(given
			? {}
			: {
					fontSize: 14,
					sequence: { actorFontWeight: 600, noteFontWeight: 600, messageFontWeight: 600 }
				})
	} as Parameters<typeof mermaid.initialize>[0]);
	const id = 'tv-mermaid-' + ++renderCount;
	let svg: string;
	try {
		svg = (await mermaid.render(id, guarded)).svg;
	} finally {
		document.getElementById('d' + id)?.remove();
	}
	const textColor = String(themeVariables.textColor ?? themeVariables.primaryTextColor ?? '');
	if (!textColor) return svg;
	// Parsed in a detached document, so nothing in the drawing loads while it is inspected.
	const holder = detachedContainer(svg);
	const root = holder.querySelector('svg');
	if (!root) return svg;
	fixLabelContrast(root, textColor);
	return holder.innerHTML;
}
