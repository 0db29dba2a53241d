/**
 * A thick caret drawn over the editor (the native one is hidden), shown once the user has
 * typed or clicked, and a click right of a line's end that puts the caret at that end.
 */
import { Extension } from '@tiptap/core';
import { Plugin, PluginKey, TextSelection } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';

export interface CustomCursorOptions {
	cursorWidth: number;
	heightMultiplier: number;
	snapToLineThreshold: number;
	color: string | null;
}

declare module '@tiptap/core' {
	interface Commands<ReturnType> {
		customCursor: {
			showCursor: () => ReturnType;
			hideCursor: () => ReturnType;
		};
	}
}

const lineSampleStep = 20;
const lineSampleYBuffer = 120;
const sameLine = 5;

interface Sample {
	pos: number;
	top: number;
	bottom: number;
}

function coords(
	view: EditorView,
	pos: number
): { left: number; top: number; bottom: number } | null {
	try {
		return view.coordsAtPos(pos);
	} catch {
		return null;
	}
}

/** The end of the visual line under a click, when the click lies right of it. */
function lineEndBeyondClick(view: EditorView, event: MouseEvent, threshold: number): number | null {
	const found = view.posAtCoords({ left: event.clientX, top: event.clientY });
	let pos = found?.pos ?? null;
	const at = pos !== null ? coords(view, pos) : null;
	if (pos === null || !at || Math.abs((at.top + at.bottom) / 2 - event.clientY) > 15) {
		const samples: Sample[] = [];
		const size = view.state.doc.content.size;
		for (let p = 0; p <= size; p += lineSampleStep) {
			const c = coords(view, p);
			if (!c) continue;
			if (c.top > event.clientY + lineSampleYBuffer) break;
			if (!samples.some((s) => Math.abs(s.top - c.top) <= sameLine))
				samples.push({ pos: p, top: c.top, bottom: c.bottom });
		}
		if (samples.length === 0) return null;
		const containing = samples.find((s) => event.clientY >= s.top && event.clientY <= s.bottom);
		const nearest = samples.reduce((best, s) =>
			Math.abs((s.top + s.bottom) / 2 - event.clientY) <
			Math.abs((best.top + best.bottom) / 2 - event.clientY)
				? s
				: best
		);
		pos = (containing ?? nearest).pos;
	}
	const start = coords(view, pos);
	if (!start) return null;
	let end = pos;
	const size = view.state.doc.content.size;
	for (let p = pos + 1; p <= size; p++) {
		const c = coords(view, p);
		if (!c || Math.abs(c.top - start.top) > sameLine) break;
		end = p;
	}
	const endCoords = coords(view, end);
	if (!endCoords || event.clientX - endCoords.left <= threshold) return null;
	for (const offset of [0, -1, -2, -3, 1]) {
		const candidate = end + offset;
		if (candidate < 0 || candidate > size) continue;
		const $pos = view.state.doc.resolve(candidate);
		if ($pos.parent.inlineContent) return candidate;
	}
	return null;
}

export const customCursor = Extension.create<
	CustomCursorOptions,
	{ visible: boolean; element: HTMLElement | null }
>({
	name: 'customCursor',
	addOptions() {
		return { cursorWidth: 3, heightMultiplier: 1.4, snapToLineThreshold: 6, color: null };
	},
	addStorage() {
		return { visible: true, element: null };
	},
	addCommands() {
		return {
			showCursor: () => () => {
				this.storage.visible = true;
				return true;
			},
			hideCursor: () => () => {
				this.storage.visible = false;
				this.storage.element?.style.setProperty('display', 'none');
				return true;
			}
		};
	},
	addProseMirrorPlugins() {
		const options = this.options;
		const storage = this.storage;
		return [
			new Plugin({
				key: new PluginKey('customCursor'),
				view: (view) => {
					const caret = document.createElement('div');
					caret.className = 'custom-thick-cursor';
					Object.assign(caret.style, {
						position: 'absolute',
						width: options.cursorWidth + 'px',
						background: options.color ?? 'var(--primary)',
						zIndex: '2147483647',
						pointerEvents: 'none',
						display: 'none'
					});
					const parent = view.dom.parentElement;
					parent?.appendChild(caret);
					if (parent && getComputedStyle(parent).position === 'static')
						parent.style.position = 'relative';
					storage.element = caret;
					view.dom.style.caretColor = 'transparent';
					let engaged = false;
					let frame = 0;
					const place = () => {
						frame = 0;
						const { selection } = view.state;
						if (!engaged || !storage.visible || !view.hasFocus() || !selection.empty || !parent) {
							caret.style.display = 'none';
							return;
						}
						const c = coords(view, selection.head);
						if (!c) return;
						const box = parent.getBoundingClientRect();
						const editorBox = view.dom.getBoundingClientRect();
						if (c.bottom < editorBox.top || c.top > editorBox.bottom) {
							caret.style.display = 'none';
							return;
						}
						let line = c.bottom - c.top;
						if (line < 10) line = parseFloat(getComputedStyle(view.dom).fontSize) * 1.4;
						const padding = parseFloat(getComputedStyle(view.dom).paddingLeft) || 0;
						const left = Math.max(c.left, editorBox.left + padding) - box.left + parent.scrollLeft;
						caret.style.display = 'block';
						caret.style.left = left + 'px';
						caret.style.top = c.top - box.top + parent.scrollTop - 0.2 * line + 'px';
						caret.style.height = line * options.heightMultiplier + 'px';
						caret.style.animation = 'none';
						void caret.offsetWidth;
						caret.style.animation = 'blink-cursor 1.06s step-end infinite';
					};
					const schedule = () => {
						if (!frame) frame = requestAnimationFrame(place);
					};
					const engage = () => {
						engaged = true;
						schedule();
					};
					view.dom.addEventListener('keydown', engage);
					view.dom.addEventListener('mousedown', engage);
					view.dom.addEventListener('focus', schedule);
					view.dom.addEventListener('blur', schedule);
					window.addEventListener('scroll', schedule, true);
					return {
						update: schedule,
						destroy() {
							if (frame) cancelAnimationFrame(frame);
							view.dom.removeEventListener('keydown', engage);
							view.dom.removeEventListener('mousedown', engage);
							view.dom.removeEventListener('focus', schedule);
							view.dom.removeEventListener('blur', schedule);
							window.removeEventListener('scroll', schedule, true);
							caret.remove();
							storage.element = null;
						}
					};
				},
				props: {
					handleDOMEvents: {
						mousedown: (view, event) => {
							if (event.button !== 0) return false;
							const box = view.dom.getBoundingClientRect();
							if (event.clientY < box.top || event.clientY > box.bottom) return false;
							const target = lineEndBeyondClick(view, event, options.snapToLineThreshold);
							if (target === null) return false;
							event.preventDefault();
							view.focus();
							view.dispatch(
								view.state.tr.setSelection(TextSelection.create(view.state.doc, target))
							);
							return true;
						}
					}
				}
			})
		];
	}
});
