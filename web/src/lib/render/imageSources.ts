/**
 * Where rendered notes get their local images from. The resolver belongs to the image layer
 * (grants through the native side); until one is installed every local image stays a chip.
 * A remote source is never resolved: notes never make the page fetch from the network.
 */

export type ImageResolveContext =
	| { mode: 'local'; absolutePath: string; extraRoots?: string[] }
	| { mode: 'cloud'; promptId: string; public?: boolean };

export type ImageResolution = { ok: true; assetSrc: string } | { ok: false };

export type ImageSourceResolver = (
	src: string,
	context: ImageResolveContext
) => Promise<ImageResolution>;

let resolver: ImageSourceResolver | null = null;

export function setImageSourceResolver(next: ImageSourceResolver | null): void {
	resolver = next;
}

/** Whether a source names the network (a scheme other than a drive letter, or "//"). */
export function isRemoteSource(src: string): boolean {
	const trimmed = src.trim();
	if (/^(?:\/\/|\\\\)/.test(trimmed)) return true;
	const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(trimmed);
	return !!scheme && scheme[1]!.length > 1;
}

export async function resolveImageSource(
	src: string,
	context: ImageResolveContext
): Promise<ImageResolution> {
	if (!resolver || src.trim() === '' || isRemoteSource(src)) return { ok: false };
	try {
		return await resolver(src, context);
	} catch {
		return { ok: false };
	}
}

/** The name an image is announced by: its alt text, else its file name, else "Image". */
export function imageName(alt: string, src: string): string {
	if (alt.trim() !== '') return alt;
	const path = src.split(/[?#]/)[0] ?? '';
	const last = path.split(/[\\/]/).filter(Boolean).pop() ?? '';
	try {
		return decodeURIComponent(last) || 'Image';
	} catch {
		return last || 'Image';
	}
}
