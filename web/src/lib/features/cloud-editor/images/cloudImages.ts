/**
 * Pictures in a cloud note: the editor calls these on paste, drop and the image button. The
 * bytes go to the notes service; the note gets the path beside it.
 */
import { currentCloudConfig } from '$lib/core/cloud/config';
import { uploadCloudImage, type ImageUploadDeps } from '$lib/core/cloud/images/imageUpload';
import { fitPaste, PASTE_REFUSED, PASTE_TRUNCATED } from '$lib/core/cloud/images/pasteRoom';
import { newUuid } from '$lib/core/cloud/session/clientId';
import { currentAccessToken } from '$lib/core/cloud/session/current';
import { DEFAULT_TOAST_DURATION, toastStore } from '$lib/core/stores/toastStore';
import {
	createImageInsertion,
	type ImageInsertionOptions,
	type ImageSaver
} from '$lib/features/editor/images/imageInsertion';

export const PICK_TIMEOUT_MS = 300_000;
export const CLOUD_PICK_ACCEPT = 'image/png,image/jpeg,image/webp,image/gif';

const liveUpload: ImageUploadDeps = {
	baseUrl: () => currentCloudConfig()?.apiBaseUrl ?? null,
	accessToken: currentAccessToken,
	fetch: (input, init) => fetch(input, init),
	newId: newUuid
};

/** Uploads bytes for the note shown now; a path (a local pick) is nothing a cloud note takes. */
export function cloudImageSaver(
	note: () => { id: string; title: string } | null,
	deps: ImageUploadDeps = liveUpload
): ImageSaver {
	return async (payload) => {
		const shown = note();
		if (payload.kind !== 'bytes' || !shown) return null;
		return uploadCloudImage(deps, shown, payload.bytes, payload.extension);
	};
}

export interface CloudImageOptions extends Omit<ImageInsertionOptions, 'save'> {
	note: () => { id: string; title: string } | null;
	upload?: ImageUploadDeps;
}

/** `insertImageFile(file, 'paste' | 'drop' | 'pick')` and `insertImageBytes` for a cloud note. */
export function createCloudImageInsertion(options: CloudImageOptions) {
	return createImageInsertion({ ...options, save: cloudImageSaver(options.note, options.upload) });
}

/** The image button: a hidden file input, given up after five minutes without an answer. */
export function pickCloudImageFile(
	doc: Document = document,
	timeoutMs = PICK_TIMEOUT_MS
): Promise<File | null> {
	return new Promise((resolve) => {
		const input = doc.createElement('input');
		input.type = 'file';
		input.accept = CLOUD_PICK_ACCEPT;
		input.style.display = 'none';
		let done = false;
		const finish = (file: File | null) => {
			if (done) return;
			done = true;
			clearTimeout(timer);
			input.remove();
			resolve(file);
		};
		const timer = setTimeout(() => finish(null), timeoutMs);
		input.addEventListener('change', () => finish(input.files?.[0] ?? null));
		input.addEventListener('cancel', () => finish(null));
		doc.body.appendChild(input);
		input.click();
	});
}

function warnWithOk(message: string): void {
	const id = toastStore.show(message, 'warning', DEFAULT_TOAST_DURATION, {
		label: 'OK',
		callback: () => toastStore.dismiss(id)
	});
}

/**
 * The text a paste may put into a cloud note of `currentLength` characters, or null when there
 * is no room; says so when it refuses or cuts.
 */
export function cloudPasteText(
	text: string,
	currentLength: number,
	warn: (message: string) => void = warnWithOk
): { text: string; truncated: boolean } | null {
	const fit = fitPaste(text, currentLength);
	if (fit.kind === 'refused') {
		warn(PASTE_REFUSED);
		return null;
	}
	// Said after the paste went in, so the warning sits above what was pasted.
	if (fit.kind === 'truncated') queueMicrotask(() => warn(PASTE_TRUNCATED));
	return { text: fit.text, truncated: fit.kind === 'truncated' };
}
