/**
 * Pictures for the document exporters: fetched (local ones through the image grants and the
 * asset scheme), measured from their own headers, or drawn through a canvas when they cannot
 * be measured; diagrams rasterised on white. Nothing here throws: a picture that cannot be had
 * answers null and its place gets a placeholder text.
 */
import { resolveImageSource, type ImageResolveContext } from '$lib/core/render/imageSources';
import { renderMermaid } from '$lib/core/render/mermaid';
import { detachedContainer } from '$lib/core/markdown/shared/html';
import { tokenValue } from '$lib/core/ui/themeTokens';

export type ExportImageType = 'png' | 'jpg' | 'gif' | 'bmp';

export interface ExportImage {
	bytes: Uint8Array;
	type: ExportImageType;
	/** Pixels at 96 per inch: the picture's own size. */
	width: number;
	height: number;
	pixelRatio: 1 | 2;
}

export const IMAGE_FETCH_TIMEOUT_MS = 10_000;
const FETCHED_PROTOCOLS = new Set(['https:', 'http:', 'data:']);

/** The width, height and kind a picture's header declares, or null. */
export function measureImage(
	bytes: Uint8Array
): { type: ExportImageType; width: number; height: number } | null {
	const n = bytes.length;
	const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
	if (n >= 24 && bytes[0] === 137 && bytes[1] === 80 && bytes[2] === 78 && bytes[3] === 71)
		return { type: 'png', width: view.getUint32(16), height: view.getUint32(20) };
	if (n >= 10 && bytes[0] === 71 && bytes[1] === 73 && bytes[2] === 70)
		return { type: 'gif', width: view.getUint16(6, true), height: view.getUint16(8, true) };
	if (n >= 26 && bytes[0] === 66 && bytes[1] === 77)
		return {
			type: 'bmp',
			width: view.getInt32(18, true),
			height: Math.abs(view.getInt32(22, true))
		};
	if (n >= 4 && bytes[0] === 255 && bytes[1] === 216) {
		let at = 2;
		while (at + 9 < n) {
			if (bytes[at] !== 255) {
				at++;
				continue;
			}
			const marker = bytes[at + 1]!;
			if (marker === 216 || marker === 1 || (marker >= 208 && marker <= 215)) {
				at += 2;
				continue;
			}
			if (marker === 218 || marker === 217) break;
			if (marker >= 192 && marker <= 207 && marker !== 196 && marker !== 200 && marker !== 204)
				return { type: 'jpg', height: view.getUint16(at + 5), width: view.getUint16(at + 7) };
			const length = view.getUint16(at + 2);
			if (length < 2) break;
			at += 2 + length;
		}
	}
	return null;
}

/** The text put where a picture could not be loaded. */
export function imagePlaceholder(alt: string, src: string): string {
	const name = (src.split(/[?#]/)[0] ?? '').split('/').pop() ?? '';
	const shown = alt.trim() || name || src.trim() || 'image';
	return `[image: ${shown}]`;
}

/** Scaled down to fit the maximum width, never enlarged; zero for any size that is not positive. */
export function fitImageSize(
	width: number,
	height: number,
	maxWidth: number
): { width: number; height: number } {
	if (!(width > 0) || !(height > 0) || !(maxWidth > 0)) return { width: 0, height: 0 };
	const scale = Math.min(1, maxWidth / width);
	return { width: width * scale, height: height * scale };
}

/** What loading a picture uses; tests hand in their own. */
export interface ExportImageServices {
	fetch(url: string, init: { signal: AbortSignal }): Promise<Response>;
	resolve(src: string, context: ImageResolveContext): Promise<string | null>;
	/** The picture behind an address drawn on a canvas: PNG bytes and its size, or null. */
	rasterise(url: string, scale: number): Promise<Omit<ExportImage, 'type' | 'pixelRatio'> | null>;
}

function safeDecode(text: string): string {
	try {
		return decodeURIComponent(text);
	} catch {
		return text;
	}
}

function isRemote(src: string): boolean {
	const decoded = safeDecode(src);
	if (/^[A-Za-z]:[\\/]/.test(decoded)) return false;
	return /^[A-Za-z][A-Za-z0-9+.-]*:/.test(decoded) || /^[\\/]{2}/.test(decoded);
}

function fetchedProtocol(src: string): boolean {
	try {
		return FETCHED_PROTOCOLS.has(new URL(src, location.href).protocol);
	} catch {
		return false;
	}
}

function loadImageElement(url: string): Promise<HTMLImageElement | null> {
	return new Promise((done) => {
		const image = new Image();
		image.onload = () => done(image);
		image.onerror = () => done(null);
		image.src = url;
	});
}

async function canvasPng(canvas: HTMLCanvasElement): Promise<Uint8Array | null> {
	const blob = await new Promise<Blob | null>((done) => canvas.toBlob(done, 'image/png'));
	return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
}

async function rasterise(
	url: string,
	scale: number
): Promise<Omit<ExportImage, 'type' | 'pixelRatio'> | null> {
	const image = await loadImageElement(url);
	if (!image || !(image.naturalWidth > 0) || !(image.naturalHeight > 0)) return null;
	const width = image.naturalWidth;
	const height = image.naturalHeight;
	const canvas = document.createElement('canvas');
	canvas.width = Math.round(width * scale);
	canvas.height = Math.round(height * scale);
	const context = canvas.getContext('2d');
	if (!context) return null;
	// A scaled image sits on the paper it is printed on; without the token it stays transparent.
	const paper = tokenValue('--paper');
	if (scale !== 1 && paper) {
		context.fillStyle = paper;
		context.fillRect(0, 0, canvas.width, canvas.height);
	}
	context.drawImage(image, 0, 0, canvas.width, canvas.height);
	const bytes = await canvasPng(canvas);
	return bytes ? { bytes, width, height } : null;
}

export const defaultExportImageServices: ExportImageServices = {
	fetch: (url, init) => fetch(url, init),
	resolve: async (src, context) => {
		const resolution = await resolveImageSource(src, context);
		return resolution.ok ? resolution.assetSrc : null;
	},
	rasterise
};

function bytesToDataUrl(bytes: Uint8Array, type: string): string {
	let binary = '';
	for (let i = 0; i < bytes.length; i += 0x8000)
		binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
	return `data:${type};base64,${btoa(binary)}`;
}

/** A picture of a note as the exporters embed it, or null when it cannot be had. */
export async function loadExportImage(
	source: string,
	context: ImageResolveContext | null,
	services: ExportImageServices = defaultExportImageServices
): Promise<ExportImage | null> {
	try {
		const src = source.trim();
		if (src === '') return null;
		let url: string | null;
		if (isRemote(src)) url = fetchedProtocol(src) ? src : null;
		else url = context ? await services.resolve(src, context) : null;
		if (!url) return null;
		const abort = new AbortController();
		const timer = setTimeout(() => abort.abort(), IMAGE_FETCH_TIMEOUT_MS);
		let bytes: Uint8Array;
		let contentType: string;
		try {
			const response = await services.fetch(url, { signal: abort.signal });
			if (!response.ok) return null;
			bytes = new Uint8Array(await response.arrayBuffer());
			contentType = (response.headers.get('content-type') ?? '').split(';')[0]!.trim();
		} finally {
			clearTimeout(timer);
			if (url.startsWith('blob:') && url !== src) URL.revokeObjectURL(url);
		}
		const measured = measureImage(bytes);
		if (measured && measured.width > 0 && measured.height > 0)
			return { bytes, ...measured, pixelRatio: 1 };
		const drawn = await services.rasterise(
			bytesToDataUrl(bytes, contentType || 'application/octet-stream'),
			1
		);
		return drawn ? { ...drawn, type: 'png', pixelRatio: 1 } : null;
	} catch {
		return null;
	}
}

// The light palette: exported documents are printed on white whatever the page's theme.
const PRIMARY = { r: 0x26, g: 0xa6, b: 0xa6 };
const rgba = (alpha: number) => `rgba(${PRIMARY.r}, ${PRIMARY.g}, ${PRIMARY.b}, ${alpha})`;
export const EXPORT_DIAGRAM_THEME: Record<string, string> = {
	primaryColor: rgba(0.1),
	primaryBorderColor: rgba(0.55),
	secondaryColor: rgba(0.06),
	tertiaryColor: rgba(0.04),
	primaryTextColor: '#282728',
	textColor: '#282728',
	lineColor: '#5a585a',
	edgeLabelBackground: '#faf9f5',
	background: '#ffffff'
};

/** The size an SVG drawing declares: its viewBox, else a max-width style with a height. */
export function svgSize(svg: Element): { width: number; height: number } | null {
	const box = (svg.getAttribute('viewBox') ?? '')
		.trim()
		.split(/[\s,]+/)
		.map(Number);
	if (box.length === 4 && box[2]! > 0 && box[3]! > 0) return { width: box[2]!, height: box[3]! };
	const maxWidth = /max-width:\s*([\d.]+)px/.exec(svg.getAttribute('style') ?? '');
	const height = parseFloat(svg.getAttribute('height') ?? '');
	if (maxWidth && Number(maxWidth[1]) > 0 && height > 0)
		return { width: Number(maxWidth[1]), height };
	return null;
}

/** The SVG text with its root sized in pixels; the text itself when HTML parsing would lose parts. */
export function sizedSvgText(text: string): { svg: string; width: number; height: number } | null {
	const holder = detachedContainer(text);
	const root = holder.querySelector('svg');
	if (!root) return null;
	const size = svgSize(root);
	if (!size) return null;
	root.removeAttribute('width');
	root.removeAttribute('height');
	root.setAttribute('width', String(size.width));
	root.setAttribute('height', String(size.height));
	const elements = holder.querySelectorAll('*').length;
	const tags = (text.match(/<[A-Za-z]/g) ?? []).length;
	const svg = elements + 1 >= tags ? root.outerHTML : text;
	return { svg, ...size };
}

/** A diagram drawn at twice its size on white, or null when it cannot be drawn. */
export async function renderDiagramForExport(
	source: string,
	services: Pick<ExportImageServices, 'rasterise'> = defaultExportImageServices
): Promise<ExportImage | null> {
	try {
		const text = await renderMermaid(source, {
			darkMode: false,
			themeVariables: EXPORT_DIAGRAM_THEME,
			htmlLabels: false
		});
		const sized = sizedSvgText(text);
		if (!sized) return null;
		const drawn = await services.rasterise(
			'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(sized.svg),
			2
		);
		if (!drawn) return null;
		return {
			bytes: drawn.bytes,
			type: 'png',
			width: sized.width,
			height: sized.height,
			pixelRatio: 2
		};
	} catch {
		return null;
	}
}
