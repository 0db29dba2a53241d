/**
 * The steps of opening a note, timed in the page that runs them (the benchmark through
 * WebDriver calls this): the conversion alone, opening to the reading view, and the first
 * switch to editing, as in web/bench/editor.bench.ts; the reading view and the editor are
 * also put into the document and laid out, as the user sees them.
 */
import { editorHtmlToMarkdown, markdownToEditorHtml } from '$lib/markdown/roundtrip';
import { createNoteEditor } from '$lib/editor/noteEditor';
import { roundTripSchema } from '$lib/editor/schema';
import { readingHtml } from '$lib/render/readingHtml';

function timed(run: () => void): number {
	const start = performance.now();
	run();
	return performance.now() - start;
}

/** A container in the document, out of the way, laid out like the editor's column. */
function stage(): HTMLElement {
	const element = document.createElement('div');
	element.className = 'note-content prose';
	element.style.cssText = 'position:absolute;left:-10000px;top:0;width:48rem';
	document.body.appendChild(element);
	return element;
}

export interface OpeningTimes {
	baseline: number;
	reading: number;
	readingShown: number;
	firstSwitch: number;
	firstSwitchShown: number;
}

export function measureOpening(note: string): OpeningTimes {
	const baseline = timed(() => void markdownToEditorHtml(note));
	let html = '';
	const reading = timed(() => {
		const loaded = markdownToEditorHtml(note);
		html = readingHtml(loaded.html, loaded.context, {
			inertImages: 'resolvable',
			documentText: note
		});
	});
	const readingStage = stage();
	const readingShown =
		reading +
		timed(() => {
			readingStage.innerHTML = html;
			void readingStage.offsetHeight;
		});
	readingStage.remove();

	const loaded = markdownToEditorHtml(note);
	const editorStage = stage();
	let layout = 0;
	const firstSwitch = timed(() => {
		const editor = createNoteEditor({ element: editorStage, content: loaded.html });
		editorHtmlToMarkdown(loaded.html, loaded.context, roundTripSchema(editor.schema));
		layout = timed(() => void editorStage.offsetHeight);
		editor.destroy();
	});
	editorStage.remove();
	return {
		baseline,
		reading,
		readingShown,
		firstSwitch: firstSwitch - layout,
		firstSwitchShown: firstSwitch
	};
}
