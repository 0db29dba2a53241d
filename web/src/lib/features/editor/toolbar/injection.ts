/**
 * The page's rearrangement of the editor shell's formatting controller: the shell draws its own
 * buttons and may draw them again at any time (a new editor, a re-render); the page swaps the
 * buttons it acts on for its own, adds the toolbar toggle and the image button, and does so
 * again whenever the shell has redrawn the controller without them.
 */
import {
	buttonFacts,
	classifyToolbarButton,
	PAGE_BUTTON_CLASSES,
	type PageButtonKind
} from './buttonKinds';

/** Buttons the page replaces by clones of its own, so the shell's handlers no longer run. */
const CLONED_KINDS: PageButtonKind[] = [
	'checkbox',
	'hr',
	'code',
	'bold',
	'italic',
	'bullet',
	'numbered',
	'codeblock',
	'quote',
	'link'
];

export const CONTROLLER_SELECTOR = '.tipex-controller';
export const TOGGLE_SELECTOR = `.${PAGE_BUTTON_CLASSES.toggle}`;

/** Up-chevron of the toggle and picture of the image button, as SVG paths on a 24-unit box. */
const ICON_PATHS = {
	toggle: ['M6 15l6-6 6 6'],
	image: ['M4 5h16v14H4z', 'M4 16l5-5 4 4 3-3 4 4', 'M15.5 9.5h.01']
};

export interface InjectionOptions {
	/** At least 768 px wide: titles show as tooltips. */
	wide: boolean;
	/** No hover and a coarse pointer. */
	touch: boolean;
	/** Whether the editor takes pictures here (not read-only, a mode with a saver). */
	imageButton: boolean;
	/** Wires a page button to its action. */
	wire: (button: HTMLElement, kind: PageButtonKind) => void;
}

function icon(doc: Document, paths: string[]): SVGSVGElement {
	const svg = doc.createElementNS('http://www.w3.org/2000/svg', 'svg');
	svg.setAttribute('viewBox', '0 0 24 24');
	svg.setAttribute('aria-hidden', 'true');
	for (const d of paths) {
		const path = doc.createElementNS('http://www.w3.org/2000/svg', 'path');
		path.setAttribute('d', d);
		svg.appendChild(path);
	}
	return svg;
}

function pageButton(
	doc: Document,
	kind: 'toggle' | 'image',
	label: string,
	options: InjectionOptions
): HTMLButtonElement {
	const button = doc.createElement('button');
	button.type = 'button';
	button.className = `tipex-edit-button ${PAGE_BUTTON_CLASSES[kind]}`;
	button.dataset.buttonType = kind;
	button.setAttribute('aria-label', label);
	if (options.wide) button.title = label;
	button.appendChild(icon(doc, ICON_PATHS[kind]));
	options.wire(button, kind);
	return button;
}

/** A copy of the shell's button without its handlers, carrying the page's class. */
function adopt(button: HTMLElement, kind: PageButtonKind, options: InjectionOptions): HTMLElement {
	const clone = button.cloneNode(true) as HTMLElement;
	clone.classList.add(PAGE_BUTTON_CLASSES[kind]);
	clone.dataset.buttonType = kind;
	clone.removeAttribute('aria-pressed');
	clone.classList.remove('active');
	options.wire(clone, kind);
	button.replaceWith(clone);
	return clone;
}

function insertAfter(anchor: Element, node: Element): void {
	anchor.parentNode?.insertBefore(node, anchor.nextSibling);
}

/**
 * Rearranges a controller the shell has drawn. Answers false (and changes nothing) when the
 * controller already carries the page's toggle.
 */
export function injectToolbar(controller: HTMLElement, options: InjectionOptions): boolean {
	if (controller.querySelector(TOGGLE_SELECTOR)) return false;
	const doc = controller.ownerDocument;
	const found = new Map<PageButtonKind, HTMLElement>();
	for (const button of Array.from(controller.querySelectorAll<HTMLElement>('button'))) {
		const kind = classifyToolbarButton(buttonFacts(button));
		if (kind === 'underline' || kind === 'copy') button.remove();
		else if (
			kind &&
			(CLONED_KINDS as string[]).includes(kind) &&
			!found.has(kind as PageButtonKind)
		)
			found.set(kind as PageButtonKind, adopt(button, kind as PageButtonKind, options));
	}
	const numbered = found.get('numbered');
	const checkbox = found.get('checkbox');
	const link = found.get('link');
	if (numbered && checkbox) insertAfter(numbered, checkbox);
	const linkAnchor = checkbox ?? numbered;
	if (linkAnchor && link) insertAfter(linkAnchor, link);
	if (options.imageButton) {
		const image = pageButton(doc, 'image', 'Insert image', options);
		const group = (linkAnchor ?? link)?.parentElement ?? controller;
		group.appendChild(image);
	}
	const toggle = pageButton(doc, 'toggle', 'Hide toolbar', options);
	controller.insertBefore(toggle, controller.firstElementChild);
	if (options.touch || !options.wide) moveTitlesToData(controller);
	return true;
}

/** On touch screens and narrow windows a title would stick as a tooltip: keep it as data only. */
export function moveTitlesToData(controller: HTMLElement): void {
	for (const button of Array.from(controller.querySelectorAll<HTMLElement>('button[title]'))) {
		button.dataset.title = button.title;
		button.removeAttribute('title');
	}
}

/**
 * Counts the shell's redraws of one editor's controller: a redraw 2 s or more after the first
 * counted one starts a new count; the fifth within that span means the shell and the page are
 * fighting over the controller, and the page stops.
 */
export function createRebuildCounter(limit = 5, spanMs = 2000) {
	let start: number | null = null;
	let count = 0;
	return {
		/** Counts a redraw; answers true when the page should give up. */
		record(now: number): boolean {
			if (start === null || now - start >= spanMs) {
				start = now;
				count = 1;
			} else count += 1;
			return count >= limit;
		},
		reset(): void {
			start = null;
			count = 0;
		}
	};
}

export interface ToolbarInjectorOptions {
	/** The element holding the shell's controller and the editor. */
	wrapper: HTMLElement;
	inject: (controller: HTMLElement) => void;
	now?: () => number;
	log?: (message: string) => void;
}

/**
 * Keeps the page's buttons in the controller: half a second after mount, 100 ms after each new
 * editor, and after each redraw of the shell (50 ms later, checked again 100 ms after that, the
 * observer paused meanwhile so the page's own changes are not taken for redraws).
 */
export function createToolbarInjector({
	wrapper,
	inject,
	now = () => performance.now(),
	log = (message) => console.warn(message)
}: ToolbarInjectorOptions) {
	const counter = createRebuildCounter();
	const timers = new Set<ReturnType<typeof setTimeout>>();
	let gaveUp = false;
	let destroyed = false;

	const later = (ms: number, run: () => void) => {
		const timer = setTimeout(() => {
			timers.delete(timer);
			if (!destroyed) run();
		}, ms);
		timers.add(timer);
	};

	const controllerWithoutToggle = (): HTMLElement | null => {
		const controller = wrapper.querySelector<HTMLElement>(CONTROLLER_SELECTOR);
		return controller && !controller.querySelector(TOGGLE_SELECTOR) ? controller : null;
	};

	const tryInject = () => {
		const controller = controllerWithoutToggle();
		if (controller) inject(controller);
	};

	const observer = new MutationObserver(() => {
		if (gaveUp || !controllerWithoutToggle()) return;
		if (counter.record(now())) {
			gaveUp = true;
			observer.disconnect();
			log('toolbar-injection-gave-up');
			return;
		}
		observer.disconnect();
		later(50, () => {
			tryInject();
			later(100, () => {
				tryInject();
				observe();
			});
		});
	});
	const observe = () => {
		if (!gaveUp && !destroyed) observer.observe(wrapper, { childList: true, subtree: true });
	};

	later(500, tryInject);
	observe();

	return {
		/** A new editor: its controller gets a fresh count and an injection 100 ms later. */
		editorChanged(): void {
			counter.reset();
			if (gaveUp) {
				gaveUp = false;
				observe();
			}
			later(100, tryInject);
		},
		get gaveUp(): boolean {
			return gaveUp;
		},
		destroy(): void {
			destroyed = true;
			observer.disconnect();
			for (const timer of timers) clearTimeout(timer);
			timers.clear();
		}
	};
}
