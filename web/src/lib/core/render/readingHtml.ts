/**
 * The reading form of a note the editor has loaded: its editor HTML with the kept blocks shown
 * as they read, sanitised like every note shown for reading. Reading and editing show one
 * document, and opening a note converts it once.
 */
import type { EditorContext } from '$lib/core/markdown/load/context';
import { durableDisplay } from '$lib/core/markdown/shared/labels';
import { expandDurableChips } from '$lib/core/markdown/load/reading';
import { sanitizeNoteHtml, type InertImages } from './sanitize';

/**
 * The kept blocks that read as their rendered markdown: formulas, diagrams, HTML and the
 * like. Comments and footnotes stay chips, as they do in a note rendered whole for reading.
 */
function renderedBlockIds(context: EditorContext): Set<number> {
	const ids = new Set(context.lossyHtmlBlockIds ?? []);
	for (const [id, source] of context.durableBlocks) {
		const { kind } = durableDisplay(source, false);
		if (kind === 'generic' || kind === 'html-block') ids.add(id);
	}
	return ids;
}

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
		renderedBlockIds(context),
		documentText
	);
	return sanitizeNoteHtml(expanded, { inertImages });
}
