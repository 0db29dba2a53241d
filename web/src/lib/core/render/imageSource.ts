/**
 * Turns the image source written in a note into an address the page can load. A local note's
 * picture is granted by the native side and served through the `asset` scheme with its version
 * in "v", so a picture rewritten on disk gets a new address; a cloud note's picture is one of
 * the note's stored assets. A remote source is never resolved: showing a note must not make the
 * page reach out to the network (the exports fetch web images themselves).
 */
import { joinPath, parentDirectory } from '$lib/core/files/backend/paths';
import { cloudBaseUrl, DEFAULT_CLOUD_BASE_URL } from '$lib/core/cloud/config';
import { currentAccessToken } from '$lib/core/cloud/session/current';
import { assetUrl } from '$lib/platform/bridge/ipc';
import {
	fsResolveImageAsset,
	type FsResolveImageAssetArgs
} from '$lib/platform/bridge/commands.generated';

export type ImageResolveContext =
	| { mode: 'local'; absolutePath: string; extraRoots?: string[] }
	| { mode: 'cloud'; promptId: string; public?: boolean };

/** An `assetSrc` starting with "blob:" belongs to the caller, who revokes it when done. */
export type ImageResolution = { ok: true; assetSrc: string } | { ok: false; reason: string };

export const IMAGE_REASONS = {
	empty: 'empty src',
	remote: 'remote src is never auto-resolved (no-phone-home invariant)',
	noPromptId: 'no prompt id to resolve a cloud image against',
	noAssetName: 'could not extract an asset filename from src',
	noToken: 'no authentication token available',
	noLocalFile: 'no local file context to resolve a relative image path against',
	noDirectory: 'the open file has no directory context to resolve against'
} as const;

const ASSET_REQUEST_TIMEOUT_MS = 10_000;

/** What the resolver reaches outside itself; tests hand in fakes. */
export interface ImageSourceServices {
	/** Grants the picture to the asset scheme; answers its path and version. */
	resolveImageAsset(args: FsResolveImageAssetArgs): Promise<{ path: string; version: string }>;
	assetUrl(path: string): string;
	/** The cloud service's API origin, without a trailing slash. */
	cloudOrigin(): string;
	/** The signed-in session's access token, or null when signed out. */
	accessToken(): string | null;
	fetch(url: string, init: RequestInit): Promise<Response>;
	createObjectURL(blob: Blob): string;
}

export const defaultImageSourceServices: ImageSourceServices = {
	resolveImageAsset: fsResolveImageAsset,
	assetUrl: (path) => assetUrl(path),
	cloudOrigin: () => cloudBaseUrl() ?? DEFAULT_CLOUD_BASE_URL,
	// Signed out, a cloud note's pictures answer the missing-token reason.
	accessToken: () => currentAccessToken(),
	fetch: (url, init) => globalThis.fetch(url, init),
	createObjectURL: (blob) => URL.createObjectURL(blob)
};

function percentDecode(text: string): string {
	try {
		return decodeURIComponent(text);
	} catch {
		return text;
	}
}

const DRIVE_PATH = /^[A-Za-z]:[\\/]/;
const URL_SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const NETWORK_PREFIX = /^[\\/]{2}|^[\\/]\?\?[\\/]/;

/** Whether a source names something on the network (or anywhere but a path on this machine). */
export function isRemoteImageSource(src: string): boolean {
	const decoded = percentDecode(src.trim());
	if (DRIVE_PATH.test(decoded)) return false;
	return URL_SCHEME.test(decoded) || NETWORK_PREFIX.test(decoded);
}

export function publicAssetUrl(
	noteId: string,
	name: string,
	origin: string = defaultImageSourceServices.cloudOrigin()
): string {
	return `${origin}/api/shared/${noteId}/assets/${encodeURIComponent(name)}`;
}

/** The address with "v=" + version in its query, so a changed file gets a new address. */
export function withAssetVersion(address: string, version: string): string {
	if (version === '') return address;
	const joiner = address.includes('?') ? '&' : '?';
	return `${address}${joiner}v=${encodeURIComponent(version)}`;
}

export function publicCloudImageContext(promptId: string): ImageResolveContext {
	return { mode: 'cloud', promptId, public: true };
}

export function cloudImageContext(promptId: string): ImageResolveContext {
	return { mode: 'cloud', promptId };
}

function messageOf(error: unknown): string {
	if (typeof error === 'string') return error;
	if (error !== null && typeof error === 'object') {
		const { message } = error as { message?: unknown };
		if (typeof message === 'string') return message;
	}
	return String(error);
}

function failure(reason: string): ImageResolution {
	return { ok: false, reason };
}

async function resolveCloud(
	src: string,
	context: Extract<ImageResolveContext, { mode: 'cloud' }>,
	services: ImageSourceServices
): Promise<ImageResolution> {
	if (!context.promptId) return failure(IMAGE_REASONS.noPromptId);
	const decoded = percentDecode(src);
	const segments = decoded.split(DRIVE_PATH.test(decoded) ? /[\\/]/ : '/');
	const name = segments[segments.length - 1] ?? '';
	if (name === '') return failure(IMAGE_REASONS.noAssetName);
	const origin = services.cloudOrigin();
	if (context.public) {
		return { ok: true, assetSrc: publicAssetUrl(context.promptId, name, origin) };
	}
	const token = services.accessToken();
	if (!token) return failure(IMAGE_REASONS.noToken);
	const abort = new AbortController();
	const timer = setTimeout(() => abort.abort(), ASSET_REQUEST_TIMEOUT_MS);
	try {
		const url = `${origin}/api/prompts/${context.promptId}/assets/${encodeURIComponent(name)}`;
		const response = await services.fetch(url, {
			method: 'GET',
			headers: { Authorization: `Bearer ${token}` },
			signal: abort.signal
		});
		if (!response.ok) return failure(`asset request failed with status ${response.status}`);
		return { ok: true, assetSrc: services.createObjectURL(await response.blob()) };
	} finally {
		clearTimeout(timer);
	}
}

async function resolveLocal(
	src: string,
	context: Extract<ImageResolveContext, { mode: 'local' }>,
	services: ImageSourceServices
): Promise<ImageResolution> {
	if (!context.absolutePath) return failure(IMAGE_REASONS.noLocalFile);
	const folder = parentDirectory(context.absolutePath);
	if (folder === null) return failure(IMAGE_REASONS.noDirectory);
	// Decoded once: "a%20b.png" names "a b.png", while "a%2520b.png" names "a%20b.png".
	const decoded = percentDecode(src);
	const absolute = decoded.startsWith('/') || DRIVE_PATH.test(decoded);
	const path = absolute ? decoded : joinPath(folder, decoded);
	// Containment is the native side's judgement, never the page's.
	const answer = await services.resolveImageAsset({
		path,
		roots: [folder, ...(context.extraRoots ?? [])]
	});
	return { ok: true, assetSrc: withAssetVersion(services.assetUrl(answer.path), answer.version) };
}

/** Never throws: every failure, the native refusals word for word, comes back as a reason. */
export async function resolveImageSource(
	src: string,
	context: ImageResolveContext,
	services: ImageSourceServices = defaultImageSourceServices
): Promise<ImageResolution> {
	try {
		const trimmed = src.trim();
		if (trimmed === '') return failure(IMAGE_REASONS.empty);
		if (isRemoteImageSource(trimmed)) return failure(IMAGE_REASONS.remote);
		return context.mode === 'cloud'
			? await resolveCloud(trimmed, context, services)
			: await resolveLocal(trimmed, context, services);
	} catch (error) {
		return failure(messageOf(error));
	}
}
