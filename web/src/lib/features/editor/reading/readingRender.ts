/**
 * The reading view's HTML: the editor's document in its reading form, sanitised, with each
 * checkbox whose state character can be proven in the file text given that position, so a
 * click can change exactly that character.
 */
import type { EditorContext } from '$lib/core/markdown/load/context';
import { stampTaskOffsets } from '$lib/core/markdown/load/checkboxes';
import { readingHtml } from '$lib/core/render/readingHtml';
import type { InertImages } from '$lib/core/render/sanitize';

export function renderReadingHtml(
	editorHtml: string,
	context: EditorContext,
	fileText: string,
	inertImages: InertImages
): string {
	// The positions are stamped after sanitising, which drops any a note could carry itself.
	const html = readingHtml(editorHtml, context, { inertImages, documentText: fileText });
	return fileText ? stampTaskOffsets(html, fileText) : html;
}
