/**
 * Shrinking pasted and dropped pictures before they are stored: decoded upright, scaled to at
 * most 2560 px on the longer side, and encoded as WebP, or as PNG or JPEG where the engine
 * cannot write WebP. The source is kept when re-encoding gains nothing, unless it carries EXIF
 * metadata.
 */
import { hasExifMetadata } from './exif';

export type ImageVerdict = 'passthrough' | 'reencoded-webp' | 'reencoded-png' | 'reencoded-jpeg';

export interface SourceImage {
	bytes: Uint8Array;
	mimeType: string;
	extension: string;
}

export interface OptimisedImage extends SourceImage {
	verdict: ImageVerdict;
}

export interface EncodedImage {
	bytes: Uint8Array;
	/** The type the engine actually wrote, which may differ from the one asked for. */
	mimeType: string;
}

/** A picture drawn at its stored size, ready to encode. */
export interface DrawnImage {
	encode(mimeType: string, quality?: number): Promise<EncodedImage | null>;
	/** Whether any pixel is not fully opaque. */
	hasTransparency(): boolean;
}

export interface DecodedImage {
	width: number;
	height: number;
	draw(width: number, height: number): DrawnImage;
	close(): void;
}

export interface ImageCodec {
	/** The picture decoded upright (its EXIF orientation applied); null when it cannot be. */
	decode(source: SourceImage): Promise<DecodedImage | null>;
}

export const MAX_IMAGE_SIDE = 2560;
export const ENCODE_QUALITY = 0.85;

/** Kept as they are: animation, vectors, and formats already compact. */
const PASSTHROUGH_EXTENSIONS = new Set(['gif', 'svg', 'webp', 'avif']);

/** The stored size: the longer side at most 2560 px, never enlarged, each side at least 1 px. */
export function scaledSize(width: number, height: number): { width: number; height: number } {
	const factor = Math.min(1, MAX_IMAGE_SIDE / Math.max(width, height, 1));
	return {
		width: Math.max(1, Math.round(width * factor)),
		height: Math.max(1, Math.round(height * factor))
	};
}

const encodedAs: Record<string, { extension: string; verdict: ImageVerdict }> = {
	'image/webp': { extension: 'webp', verdict: 'reencoded-webp' },
	'image/png': { extension: 'png', verdict: 'reencoded-png' },
	'image/jpeg': { extension: 'jpg', verdict: 'reencoded-jpeg' }
};

async function encodeSmallest(drawn: DrawnImage): Promise<EncodedImage | null> {
	const webp = await drawn.encode('image/webp', ENCODE_QUALITY);
	// Engines without a WebP encoder answer another type (usually PNG): judge by the result.
	if (webp?.mimeType === 'image/webp') return webp;
	if (drawn.hasTransparency()) return drawn.encode('image/png');
	return drawn.encode('image/jpeg', ENCODE_QUALITY);
}

export async function optimiseImage(
	source: SourceImage,
	codec: ImageCodec = browserImageCodec
): Promise<OptimisedImage> {
	const passthrough: OptimisedImage = { ...source, verdict: 'passthrough' };
	if (PASSTHROUGH_EXTENSIONS.has(source.extension.toLowerCase())) return passthrough;
	const decoded = await codec.decode(source).catch(() => null);
	if (!decoded) return passthrough;
	let encoded: EncodedImage | null = null;
	try {
		const size = scaledSize(decoded.width, decoded.height);
		encoded = await encodeSmallest(decoded.draw(size.width, size.height));
	} catch {
		encoded = null;
	} finally {
		decoded.close();
	}
	const kind = encoded ? encodedAs[encoded.mimeType] : undefined;
	if (!encoded || !kind) return passthrough;
	if (encoded.bytes.length >= source.bytes.length && !hasExifMetadata(source.bytes))
		return passthrough;
	return {
		bytes: encoded.bytes,
		mimeType: encoded.mimeType,
		extension: kind.extension,
		verdict: kind.verdict
	};
}

/** Decoding and encoding with the web view's own image decoder and canvas. */
export const browserImageCodec: ImageCodec = {
	async decode(source) {
		const blob = new Blob([source.bytes as BlobPart], { type: source.mimeType });
		const bitmap = await createImageBitmap(blob, { imageOrientation: 'from-image' });
		return {
			width: bitmap.width,
			height: bitmap.height,
			close: () => bitmap.close(),
			draw(width, height) {
				const canvas = document.createElement('canvas');
				canvas.width = width;
				canvas.height = height;
				const context = canvas.getContext('2d');
				if (!context) throw new Error('no 2d canvas');
				context.imageSmoothingEnabled = true;
				context.imageSmoothingQuality = 'high';
				context.drawImage(bitmap, 0, 0, width, height);
				return {
					encode: (mimeType, quality) =>
						new Promise((resolve) =>
							canvas.toBlob(
								(encoded) => {
									if (!encoded) return resolve(null);
									encoded.arrayBuffer().then(
										(buffer) => resolve({ bytes: new Uint8Array(buffer), mimeType: encoded.type }),
										() => resolve(null)
									);
								},
								mimeType,
								quality
							)
						),
					hasTransparency() {
						const pixels = context.getImageData(0, 0, width, height).data;
						for (let i = 3; i < pixels.length; i += 4) if (pixels[i]! < 255) return true;
						return false;
					}
				};
			}
		};
	}
};
