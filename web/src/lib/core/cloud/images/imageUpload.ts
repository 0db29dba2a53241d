/**
 * A cloud note's pictures live on the notes service: uploaded as a form (the part "file" and the
 * field "file_name") and written into the note as a path beside it, which the image resolver
 * turns back into the service's address.
 */

export const IMAGE_UPLOAD_FAILED = 'Could not insert image';
export const IMAGE_UPLOADED_NOT_INSERTED = 'Image uploaded, but could not be inserted — try again';

/** A save that failed with words of its own for the user (in place of the caller's). */
export class ImageSaveRefusal extends Error {}

export interface ImageUploadDeps {
	baseUrl: () => string | null;
	accessToken: () => string | null;
	fetch: typeof fetch;
	newId: () => string;
}

/** "/", "\", ":" and control characters would break the path or the name; they become "-". */
export function sanitiseAssetTitle(title: string): string {
	// eslint-disable-next-line no-control-regex
	const cleaned = title.replace(/[/\\:\u0000-\u001f\u007f]/g, '-').trim();
	return cleaned === '' ? 'Untitled' : cleaned;
}

export function cloudImageSource(title: string, fileName: string): string {
	return `./${sanitiseAssetTitle(title)}.assets/${fileName}`;
}

function messageOf(body: unknown): string | null {
	if (!body || typeof body !== 'object') return null;
	const { message, error } = body as { message?: unknown; error?: unknown };
	if (typeof message === 'string' && message) return message;
	if (typeof error === 'string' && error) return error;
	return null;
}

/**
 * Uploads the bytes; answers the source to write into the note. Throws `ImageSaveRefusal` with
 * what to tell the user when the service or the network refused.
 */
export async function uploadCloudImage(
	deps: ImageUploadDeps,
	note: { id: string; title: string },
	bytes: Uint8Array,
	extension: string
): Promise<string> {
	const base = deps.baseUrl();
	const token = deps.accessToken();
	if (!base || !token) throw new ImageSaveRefusal(IMAGE_UPLOAD_FAILED);
	const fileName = `img-${deps.newId()}.${extension}`;
	const form = new FormData();
	form.append('file', new Blob([bytes as BlobPart]), fileName);
	form.append('file_name', fileName);
	let response: Response;
	try {
		response = await deps.fetch(`${base}/api/prompts/${encodeURIComponent(note.id)}/assets`, {
			method: 'POST',
			headers: { Authorization: `Bearer ${token}` },
			body: form
		});
	} catch {
		throw new ImageSaveRefusal(IMAGE_UPLOAD_FAILED);
	}
	let body: unknown = null;
	try {
		body = await response.json();
	} catch {
		body = null;
	}
	if (!response.ok) throw new ImageSaveRefusal(messageOf(body) ?? IMAGE_UPLOAD_FAILED);
	const stored = (body as { file_name?: unknown } | null)?.file_name;
	if (typeof stored !== 'string' || stored === '') {
		throw new ImageSaveRefusal(IMAGE_UPLOADED_NOT_INSERTED);
	}
	return cloudImageSource(note.title, stored);
}
