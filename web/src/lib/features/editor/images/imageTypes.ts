/** Which pictures a note takes, and the extension each is stored under. */
import {
	IMAGE_EXTENSIONS,
	imageExtension,
	imageExtensionForMediaType
} from '$lib/core/files/scanConfig';

/** The extensions the image button's open dialog offers. */
export const PICKABLE_IMAGE_EXTENSIONS: readonly string[] = IMAGE_EXTENSIONS;

/** The extension of a pasted or dropped picture: from its media type, else from its name. */
export function pastedImageExtension(mediaType: string, fileName = ''): string | null {
	return (mediaType && imageExtensionForMediaType(mediaType)) || imageExtension(fileName);
}

/** Whether a dropped file is a picture, by its media type or its name. */
export function isImageFile(file: { type: string; name: string }): boolean {
	return file.type.toLowerCase().startsWith('image/') || imageExtension(file.name) !== null;
}

/** Whether a dropped file is a markdown note. */
export function isMarkdownFile(file: { name: string }): boolean {
	return /\.(md|markdown)$/i.test(file.name);
}
