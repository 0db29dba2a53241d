/**
 * The reading form of a note the editor has loaded: its editor HTML with the kept blocks shown
 * as they read, sanitised like every note shown for reading. Reading and editing show one
 * document, and opening a note converts it once.
 */
import type { EditorContext } from '$lib/markdown/context';
import { expandDurableChips } from '$lib/markdown/reading';
import { sanitizeNoteHtml, type InertImages } from './sanitize';

export function readingHtml(
	editorHtml: string,
	context: EditorContext,
	{
		inertImages = true,
		documentText = ''
	}: { inertImages?: InertImages; documentText?: string } = {}
): string {
	const expanded = expandDurableChips(
		editorHtml,
		context.durableBlocks,
		context.lossyHtmlBlockIds ?? new Set(),
		documentText
	);
	return sanitizeNoteHtml(expanded, { inertImages });
}
