/**
 * The seam through which rendered notes (reading view, editor) get their local images. By
 * default it is the real resolver (native grant + `asset` scheme); tests swap in their own.
 * A remote source never reaches a resolver: notes never make the page fetch from the network.
 */
import {
	IMAGE_REASONS,
	isRemoteImageSource,
	resolveImageSource as resolveThroughAssets,
	type ImageResolution,
	type ImageResolveContext
} from './imageSource';

export type { ImageResolution, ImageResolveContext };

export type ImageSourceResolver = (
	src: string,
	context: ImageResolveContext
) => Promise<ImageResolution>;

const defaultResolver: ImageSourceResolver = (src, context) => resolveThroughAssets(src, context);
let resolver: ImageSourceResolver | null = defaultResolver;

/** Installs a resolver; null turns local images off (they stay chips); undefined restores the default. */
export function setImageSourceResolver(next: ImageSourceResolver | null | undefined): void {
	resolver = next === undefined ? defaultResolver : next;
}

export const isRemoteSource = isRemoteImageSource;

// The same picture asked for again while its answer is on its way shares that answer: a note
// that shows one picture many times makes one native call for it. Answers are not kept after
// they arrive, so a picture changed on disk is asked for afresh.
const inFlight = new Map<string, Promise<ImageResolution>>();

async function resolveThroughResolver(
	use: ImageSourceResolver,
	src: string,
	context: ImageResolveContext
): Promise<ImageResolution> {
	try {
		return await use(src, context);
	} catch (error) {
		return { ok: false, reason: error instanceof Error ? error.message : String(error) };
	}
}

export async function resolveImageSource(
	src: string,
	context: ImageResolveContext
): Promise<ImageResolution> {
	if (!resolver) return { ok: false, reason: 'no image resolver' };
	if (src.trim() === '') return { ok: false, reason: IMAGE_REASONS.empty };
	if (isRemoteSource(src)) return { ok: false, reason: IMAGE_REASONS.remote };
	const key = JSON.stringify([src, context]);
	const pending = inFlight.get(key);
	if (pending) return pending;
	const answer = resolveThroughResolver(resolver, src, context).finally(() => inFlight.delete(key));
	inFlight.set(key, answer);
	return answer;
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
