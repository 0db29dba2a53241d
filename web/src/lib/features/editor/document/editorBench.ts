/**
 * The steps of opening a note, timed in the page that runs them (the benchmark calls each
 * through its own WebDriver call, so that no one call runs for minutes): the conversion alone,
 * opening to the reading view, and the first switch to editing, as in web/bench/editor.bench.ts;
 * the reading view and the editor are also put into the document and laid out, as the user
 * sees them. Each step answers its parts' times in milliseconds, so that a slow step shows
 * where its time goes.
 */
import { createDocument, Editor } from '@tiptap/core';
import { EditorState } from '@tiptap/pm/state';
import { Marked } from 'marked';
import { editorExtensions } from '../extensions';
import { markdownInstance } from '$lib/core/markdown/lex/lexerRules';
import { editorHtmlToMarkdown, markdownToEditorHtml } from '$lib/core/markdown/roundtrip';
import { createNoteEditor } from './noteEditor';
import { roundTripSchema } from './schema';
import { readingHtml } from '$lib/core/render/readingHtml';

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

export type OpeningStep = 'baseline' | 'reading' | 'firstSwitch' | 'roundTrip';

/** The load's phases that took at least this long are reported with the baseline. */
const notablePhase = 5;

function baseline(note: string): Record<string, number> {
	let phases: Record<string, number> = {};
	const total = timed(() => void (phases = markdownToEditorHtml(note).phases));
	const notable = Object.entries(phases).filter(([, ms]) => ms >= notablePhase);
	return { total, ...Object.fromEntries(notable.map(([name, ms]) => [`load:${name}`, ms])) };
}

function reading(note: string): Record<string, number> {
	let html = '';
	let loaded: ReturnType<typeof markdownToEditorHtml> | null = null;
	const load = timed(() => void (loaded = markdownToEditorHtml(note)));
	const form = timed(() => {
		html = readingHtml(loaded!.html, loaded!.context, {
			inertImages: 'resolvable',
			documentText: note
		});
	});
	const readingStage = stage();
	const layout = timed(() => {
		readingStage.innerHTML = html;
		void readingStage.offsetHeight;
	});
	readingStage.remove();
	return { total: load + form, load, readingForm: form, shown: load + form + layout };
}

function firstSwitch(note: string): Record<string, number> {
	const loaded = markdownToEditorHtml(note);
	const editorStage = stage();
	let layout = 0;
	let create = 0;
	let spelling = 0;
	const total = timed(() => {
		let editor: ReturnType<typeof createNoteEditor> | null = null;
		create = timed(
			() => void (editor = createNoteEditor({ element: editorStage, content: loaded.html }))
		);
		spelling = timed(() =>
			editorHtmlToMarkdown(loaded.html, loaded.context, roundTripSchema(editor!.schema))
		);
		layout = timed(() => void editorStage.offsetHeight);
		editor!.destroy();
	});
	editorStage.remove();
	return { total: total - layout, createEditor: create, save: spelling, shown: total };
}

const plainMarked = new Marked({ gfm: true });
// The same with the rules the page's lexers use, tried only at the start of the text: the web
// view's regular expressions make the stock rules cost the rest of the note at each block.
const markedAtStart = markdownInstance({ gfm: true });

/**
 * The round trip as web/bench/roundtrip.bench.ts times it in jsdom, here with the web view's
 * own DOM: marked's lexing and parsing of the note (the baseline, stock and with start-only
 * rules), the load, and the save of the loaded HTML.
 */
function roundTrip(note: string): Record<string, number> {
	const marked = timed(() => void plainMarked.parser(plainMarked.lexer(note)));
	const atStart = timed(() => void markedAtStart.parser(markedAtStart.lexer(note)));
	let loaded: ReturnType<typeof markdownToEditorHtml> | null = null;
	const load = timed(() => void (loaded = markdownToEditorHtml(note)));
	const save = timed(() => void editorHtmlToMarkdown(loaded!.html, loaded!.context));
	return { total: load + save, marked, markedAtStart: atStart, load, save };
}

const steps: Record<OpeningStep, (note: string) => Record<string, number>> = {
	baseline,
	reading,
	firstSwitch,
	roundTrip
};

export function measureOpeningStep(note: string, step: OpeningStep): Record<string, number> {
	return steps[step](note);
}

/**
 * What a plain page does with the same note: marked's HTML put into a column over the page, laid
 * out and painted (the frame after it). Milliseconds from the start to that frame. Marked runs
 * with its rules tried at the start of the text only: the stock rules take minutes over a long
 * note in this engine, which would make any page look fast beside them.
 */
export async function markedPainted(note: string): Promise<number> {
	const start = performance.now();
	const column = document.createElement('div');
	column.className = 'note-content prose';
	column.style.cssText = 'position:fixed;inset:0;overflow:auto;z-index:100000;background:var(--bg)';
	column.innerHTML = markedAtStart.parse(note) as string;
	document.body.appendChild(column);
	void column.offsetHeight;
	await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
	const total = performance.now() - start;
	column.remove();
	return total;
}

/**
 * Where a keystroke's time goes in the editor that is shown: for each of `keys` letters typed at
 * the caret, the transaction's dispatch (the editor and every listener of its updates) and the
 * frame after it; then the serialisation that the next save takes (the store reading the
 * editor's buffer). Milliseconds.
 */
export async function keystrokeSteps(keys: number): Promise<Record<string, number>> {
	const dom = document.querySelector('.tipex-editor-section:not([hidden]) .ProseMirror') as
		(HTMLElement & { editor?: import('@tiptap/core').Editor }) | null;
	const editor = dom?.editor;
	if (!editor) throw new Error('no editor shown');
	const { localFilesStore } = await import('$lib/core/workspace/store');
	const dispatch: number[] = [];
	const frame: number[] = [];
	for (let i = 0; i < keys; i++) {
		const start = performance.now();
		editor.view.dispatch(editor.state.tr.insertText('x'));
		const dispatched = performance.now();
		await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
		dispatch.push(dispatched - start);
		frame.push(performance.now() - start);
	}
	const save = timed(() => void localFilesStore.readCurrentBuffer());
	const mid = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;
	return { dispatch: mid(dispatch), frame: mid(frame), save };
}

/** The editor's making taken apart: parsing the HTML, the plugins' first state, the drawing. */
export function editorParts(note: string): Record<string, number> {
	const loaded = markdownToEditorHtml(note);
	const element = stage();
	const editor = new Editor({ element, extensions: editorExtensions(), content: '' });
	let doc: ReturnType<typeof createDocument> | null = null;
	const parse = timed(() => void (doc = createDocument(loaded.html, editor.schema)));
	let state: EditorState | null = null;
	const plugins = timed(() => {
		state = EditorState.create({ doc: doc!, plugins: editor.view.state.plugins });
	});
	const draw = timed(() => editor.view.updateState(state!));
	const layout = timed(() => void element.offsetHeight);
	editor.destroy();
	element.remove();
	return { total: parse + plugins + draw, parse, plugins, draw, layout };
}
