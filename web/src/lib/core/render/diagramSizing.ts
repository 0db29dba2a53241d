/**
 * Diagram sizes: mermaid draws at a small natural size, so diagrams are enlarged to read well,
 * limited by the text column (they may overhang it a little, evenly) and by the pane.
 */

/** Marks an SVG as drawn at 1.3 times its natural width, shrinking no further than 14/16 of it. */
export function scaleDiagram(svg: SVGElement | HTMLElement): void {
	const natural = parseFloat(svg.style.maxWidth);
	if (!(natural > 0)) return;
	svg.style.maxWidth = natural * 1.3 + 'px';
	svg.style.minWidth = (natural * 14) / 16 + 'px';
	svg.style.width = '100%';
}

export interface DiagramWidthInput {
	naturalWidth: number;
	columnWidth: number;
	paneWidth: number;
	gutter?: number;
}

export function diagramWidth({
	naturalWidth,
	columnWidth,
	paneWidth,
	gutter = 32
}: DiagramWidthInput): number {
	let width = naturalWidth * 1.3;
	if (!(columnWidth > 0) || !(paneWidth > 0)) return width;
	width = Math.min(width, columnWidth * 1.25);
	if (paneWidth > gutter) width = Math.min(width, paneWidth - gutter);
	return width;
}

/** Fits a rendered diagram to the column, letting a wide one overhang both sides evenly. */
export function fitDiagramWidth(
	svg: SVGElement | HTMLElement,
	{ columnWidth, paneWidth }: { columnWidth: number; paneWidth: number }
): void {
	let natural = parseFloat(svg.getAttribute('data-mermaid-natural-width') ?? '');
	if (!(natural > 0)) {
		natural = parseFloat(svg.style.maxWidth);
		if (!(natural > 0)) return;
		svg.setAttribute('data-mermaid-natural-width', String(natural));
	}
	const width = Math.round(diagramWidth({ naturalWidth: natural, columnWidth, paneWidth }));
	svg.style.maxWidth = width + 'px';
	svg.style.width = '100%';
	svg.style.minWidth = '';
	const parent = svg.parentElement;
	if (!parent) return;
	if (columnWidth > 0 && width > columnWidth) {
		parent.style.width = width + 'px';
		parent.style.marginLeft = -(width - columnWidth) / 2 + 'px';
	} else {
		parent.style.width = '';
		parent.style.marginLeft = '';
	}
}

/** The width of the editor or reading section holding an element, else the document's. */
export function paneWidth(element: Element): number {
	const section = element.closest('.tipex-editor-section, .local-markdown-read-section');
	if (section) return section.getBoundingClientRect().width;
	return element.ownerDocument.documentElement.clientWidth;
}

export interface LightboxScaleInput {
	naturalWidth: number;
	naturalHeight: number;
	documentWidth?: number;
	viewportWidth: number;
	viewportHeight: number;
	margin?: number;
}

export function lightboxScale({
	naturalWidth,
	naturalHeight,
	documentWidth = naturalWidth,
	viewportWidth,
	viewportHeight,
	margin = 0.9
}: LightboxScaleInput): number {
	if (
		!(naturalWidth > 0) ||
		!(naturalHeight > 0) ||
		!(documentWidth > 0) ||
		!(viewportWidth > 0) ||
		!(viewportHeight > 0)
	)
		return 1;
	const fit = Math.min(
		(margin * viewportWidth) / naturalWidth,
		(margin * viewportHeight) / naturalHeight
	);
	return Math.min((1.4 * documentWidth) / naturalWidth, fit);
}
