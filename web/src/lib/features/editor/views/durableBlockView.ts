/**
 * How a preserved block looks in the editor: diagrams and formulas drawn, other blocks as a
 * chip with their text; each segment with its expand and "Edit source" actions. The view
 * owns its DOM entirely: the editor neither edits nor observes it.
 */
import type { NodeViewRenderer } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { fenceInner, fenceLanguage } from '$lib/core/markdown/shared/fence';
import { durableDisplay, preservedText } from '$lib/core/markdown/shared/labels';
import { fitDiagramWidth, paneWidth } from '$lib/core/render/diagramSizing';
import { loadKatex, typeset } from '$lib/core/render/libraries';
import { renderMermaid } from '$lib/core/render/mermaid';
import { expandButton } from '$lib/core/render/staticBlocks';
import { onThemeChange } from '$lib/core/render/theme';
import type { DurableBlockStorage } from '../extensions/blockNodes';
import { tokenIdsOf } from '../extensions/blockNodes';

function labelChip(label: string): HTMLElement {
	const chip = document.createElement('span');
	chip.className = 'durable-block-label-chip';
	chip.textContent = preservedText(label);
	return chip;
}

type Drawn = 'mermaid' | 'math' | null;

function drawnKind(source: string): Drawn {
	const language = fenceLanguage(source);
	if (language === 'mermaid') return 'mermaid';
	if (language === 'math' || language === 'katex') return 'math';
	return null;
}

export function durableBlockView(storage: DurableBlockStorage): NodeViewRenderer {
	return ({ node: initial, editor }) => {
		let node: PmNode = initial;
		let pass = 0;
		const dom = document.createElement('div');
		dom.className = 'durable-block-view';
		dom.setAttribute('contenteditable', 'false');
		dom.setAttribute('data-durable-block', '');
		const resizeObservers: ResizeObserver[] = [];

		const actionsFor = (id: number, diagram: (() => Element | null) | null): HTMLElement => {
			const actions = document.createElement('div');
			actions.className = 'durable-block-actions';
			if (diagram) actions.appendChild(expandButton(diagram, 'Mermaid diagram'));
			if (editor.isEditable && storage.onEditSource) {
				const edit = document.createElement('button');
				edit.type = 'button';
				edit.className = 'durable-block-action-btn durable-block-edit-btn';
				edit.textContent = 'Edit source';
				edit.setAttribute('aria-label', 'Edit preserved block source');
				edit.addEventListener('click', (event) => {
					event.preventDefault();
					event.stopPropagation();
					storage.onEditSource?.(id);
				});
				actions.appendChild(edit);
			}
			return actions;
		};

		const drawSegment = (segment: HTMLElement, id: number, source: string, kind: Drawn) => {
			const current = pass;
			const placeholder = labelChip(node.attrs.label);
			const body = document.createElement('div');
			body.className = kind === 'mermaid' ? 'durable-mermaid' : 'durable-math';
			body.appendChild(placeholder);
			segment.appendChild(body);
			const getSvg = () => body.querySelector('svg');
			const actions = actionsFor(id, kind === 'mermaid' ? getSvg : null);
			segment.appendChild(actions);
			const fail = (error: unknown) => {
				if (current !== pass) return;
				const line = document.createElement('div');
				line.className = 'durable-block-error';
				const first = String(error instanceof Error ? error.message : error).split('\n')[0];
				line.textContent = '⚠ Render failed: ' + first;
				body.appendChild(line);
				actions.querySelector('.durable-block-expand-btn')?.remove();
			};
			if (kind === 'mermaid') {
				renderMermaid(fenceInner(source)).then((svg) => {
					if (current !== pass) return;
					body.innerHTML = svg;
					const fit = () => {
						const el = getSvg();
						if (el)
							fitDiagramWidth(el, { columnWidth: dom.clientWidth, paneWidth: paneWidth(dom) });
					};
					fit();
					const section = dom.closest('.tipex-editor-section');
					if (section && typeof ResizeObserver !== 'undefined') {
						const observer = new ResizeObserver(fit);
						observer.observe(section);
						resizeObservers.push(observer);
					}
				}, fail);
			} else {
				loadKatex().then((katex) => {
					if (current !== pass) return;
					body.innerHTML = typeset(katex, fenceInner(source), true);
				}, fail);
			}
		};

		const render = () => {
			pass += 1;
			for (const o of resizeObservers.splice(0)) o.disconnect();
			dom.replaceChildren();
			const ids = tokenIdsOf(node.attrs.tokenIds);
			const sourceOf = storage.getBlockSource;
			if (!sourceOf || ids.length === 0) {
				dom.appendChild(labelChip(node.attrs.label));
				return;
			}
			for (const id of ids) {
				const segment = document.createElement('div');
				segment.className = 'durable-block-segment';
				dom.appendChild(segment);
				const source = sourceOf(id);
				if (source === undefined) {
					segment.appendChild(labelChip(node.attrs.label));
					continue;
				}
				const kind = drawnKind(source);
				if (kind) {
					drawSegment(segment, id, source, kind);
					continue;
				}
				const display = durableDisplay(source, storage.isLossyHtmlBlock?.(id) ?? false);
				const chip = document.createElement('span');
				chip.className = 'durable-block-content-chip';
				chip.textContent = display.text;
				chip.title = display.full;
				chip.setAttribute('data-durable-kind', display.kind);
				segment.append(chip, actionsFor(id, null));
			}
		};

		const view = { rerender: render };
		storage.views.add(view);
		const unsubscribe = onThemeChange(render);
		render();

		return {
			dom,
			update(next) {
				if (next.type !== node.type) return false;
				const changed =
					next.attrs.tokenIds !== node.attrs.tokenIds || next.attrs.label !== node.attrs.label;
				node = next;
				if (changed) render();
				return true;
			},
			stopEvent: (event) => {
				const target = event.target as Element | null;
				return !!target?.closest?.('button, svg, .durable-block-actions');
			},
			ignoreMutation: () => true,
			destroy() {
				pass += 1;
				storage.views.delete(view);
				unsubscribe();
				for (const o of resizeObservers.splice(0)) o.disconnect();
			}
		};
	};
}
