/**
 * Where a floating box (a menu, a popover, a list of suggestions, a tip) goes beside what it
 * belongs to: on the preferred side when it fits, on the opposite side when that has more room,
 * and always inside the window, shortened to the room there is when it fits on neither side.
 */

export type Side = 'bottom' | 'top' | 'right' | 'left';
export type Align = 'start' | 'center' | 'end';

export interface Box {
	left: number;
	top: number;
	width: number;
	height: number;
}

export interface Placement {
	left: number;
	top: number;
	side: Side;
	/** The most the box may be tall (or wide, beside its anchor) to stay inside the window. */
	maxHeight: number;
	maxWidth: number;
}

export interface PlaceOptions {
	side?: Side;
	align?: Align;
	/** Between the anchor and the box. */
	gap?: number;
	/** Kept free along the window's edges. */
	margin?: number;
}

const OPPOSITE: Record<Side, Side> = { bottom: 'top', top: 'bottom', right: 'left', left: 'right' };

const clamp = (value: number, min: number, max: number) => Math.max(min, Math.min(value, max));

/** Places a box of `size` beside `anchor` within a window of `viewport`. */
export function placeFloating(
	anchor: Box,
	size: { width: number; height: number },
	viewport: { width: number; height: number },
	{ side = 'bottom', align = 'start', gap = 4, margin = 8 }: PlaceOptions = {}
): Placement {
	const vertical = side === 'bottom' || side === 'top';
	const room: Record<Side, number> = {
		bottom: viewport.height - margin - (anchor.top + anchor.height + gap),
		top: anchor.top - gap - margin,
		right: viewport.width - margin - (anchor.left + anchor.width + gap),
		left: anchor.left - gap - margin
	};
	// An anchor scrolled partly out of the window gives no more room than the window has.
	const most = { height: viewport.height - 2 * margin, width: viewport.width - 2 * margin };
	for (const s of ['bottom', 'top'] as const) room[s] = Math.min(room[s], most.height);
	for (const s of ['right', 'left'] as const) room[s] = Math.min(room[s], most.width);
	const need = vertical ? size.height : size.width;
	const other = OPPOSITE[side];
	const chosen = room[side] >= need || room[side] >= room[other] ? side : other;
	const space = Math.max(0, room[chosen]);

	if (vertical) {
		const height = Math.min(size.height, space);
		const width = Math.min(size.width, viewport.width - 2 * margin);
		const start =
			align === 'start'
				? anchor.left
				: align === 'end'
					? anchor.left + anchor.width - width
					: anchor.left + (anchor.width - width) / 2;
		return {
			left: clamp(start, margin, viewport.width - margin - width),
			top: clamp(
				chosen === 'bottom' ? anchor.top + anchor.height + gap : anchor.top - gap - height,
				margin,
				viewport.height - margin - height
			),
			side: chosen,
			maxHeight: space,
			maxWidth: viewport.width - 2 * margin
		};
	}
	const width = Math.min(size.width, space);
	const height = Math.min(size.height, viewport.height - 2 * margin);
	const start =
		align === 'start'
			? anchor.top
			: align === 'end'
				? anchor.top + anchor.height - height
				: anchor.top + (anchor.height - height) / 2;
	return {
		left: clamp(
			chosen === 'right' ? anchor.left + anchor.width + gap : anchor.left - gap - width,
			margin,
			viewport.width - margin - width
		),
		top: clamp(start, margin, viewport.height - margin - height),
		side: chosen,
		maxHeight: viewport.height - 2 * margin,
		maxWidth: space
	};
}

type AnchorSource = Element | Box | (() => Element | Box | null);

export interface FloatingOptions extends PlaceOptions {
	/** What the box belongs to: an element, a fixed box (a pointer's spot) or a reader of one. */
	anchor: AnchorSource;
	/** Told where the box went, for an arrow or a class of its own. */
	onplace?: (placement: Placement) => void;
}

function boxOf(source: AnchorSource): Box | null {
	const value = typeof source === 'function' ? source() : source;
	if (!value) return null;
	if (value instanceof Element) {
		const r = value.getBoundingClientRect();
		return { left: r.left, top: r.top, width: r.width, height: r.height };
	}
	return value;
}

/**
 * Keeps a fixed box beside its anchor while it is shown: placed when it appears, and again when
 * the window changes size, anything scrolls or the box itself changes size. The box's height is
 * capped to the room on its side, so a long list scrolls inside the window instead of running
 * off it.
 */
export function floating(node: HTMLElement, options: FloatingOptions) {
	let current = options;
	let frame = 0;

	const place = () => {
		frame = 0;
		const anchor = boxOf(current.anchor);
		if (!anchor) return;
		// Measured at its natural size: the cap of an earlier placement must not shrink it.
		node.style.maxHeight = '';
		const size = { width: node.offsetWidth, height: node.scrollHeight || node.offsetHeight };
		const placement = placeFloating(
			anchor,
			size,
			{ width: window.innerWidth, height: window.innerHeight },
			current
		);
		node.style.position = 'fixed';
		node.style.left = `${Math.round(placement.left)}px`;
		node.style.top = `${Math.round(placement.top)}px`;
		node.style.maxHeight = `${Math.floor(placement.maxHeight)}px`;
		node.dataset.side = placement.side;
		current.onplace?.(placement);
	};
	const schedule = () => {
		if (!frame) frame = requestAnimationFrame(place);
	};

	place();
	window.addEventListener('resize', schedule);
	window.addEventListener('scroll', schedule, true);
	const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(schedule);
	observer?.observe(node);

	return {
		update(next: FloatingOptions) {
			current = next;
			schedule();
		},
		destroy() {
			if (frame) cancelAnimationFrame(frame);
			window.removeEventListener('resize', schedule);
			window.removeEventListener('scroll', schedule, true);
			observer?.disconnect();
		}
	};
}
