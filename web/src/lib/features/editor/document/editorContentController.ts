/**
 * The road of a local note between its file text and the editor: importing the store's text,
 * deciding whether an editor change is an authored edit or only the editor's own spelling,
 * handing authored text to the store, and refusing (never guessing) when the document cannot
 * be written back. The user's text is never replaced while a refusal is active.
 */
import type { Editor } from '@tiptap/core';
import type { Transaction } from '@tiptap/pm/state';
import { DOMParser as PmDOMParser, DOMSerializer, type Node as PmNode } from '@tiptap/pm/model';
import {
	HtmlToMarkdownConversionError,
	cloneEditorContext,
	editorHtmlToMarkdown,
	type EditorContext
} from '$lib/core/markdown/roundtrip';
import type { LoadResult } from '$lib/core/markdown/load/load';
import { durableLabel } from '$lib/core/markdown/shared/labels';
import { tokenIdsOf } from '../extensions/blockNodes';
import { keptSerializer } from './keptSerializer';
import { browserLatencyPorts, keystrokeLatency, type LatencyPorts } from './keystrokeLatency';
import type { EditorToasts, LocalEditorStore } from './localStore';
import { roundTripSchema } from './schema';
import { toggledTaskText, type TaskKind } from './taskToggle';

export type RefusalSurface = 'incoming-file' | 'live-buffer' | 'lazy-spelling';

export interface ConversionRefusal {
	surface: RefusalSurface;
	blocksVisibleDocumentEditing: boolean;
}

export interface ReaderDocument {
	source: string;
	html: string;
	context: EditorContext;
	phases: LoadResult['phases'];
}

export const refusalTag = 'serializer-refusal';
export const messages = {
	changedWhileRefused:
		'This file changed externally, but your unsaved text is still open. Select the text and copy it before reloading.',
	cannotOpen: 'This file could not be opened because its content cannot be converted to Markdown.',
	cannotEdit: 'This file cannot be edited because its content cannot be converted to Markdown.',
	liveRefused:
		'This note could not be converted for saving. Your text is still here; select the text and copy it before closing.',
	blockInReading: 'This file is open for reading. Switch to editing to change a block.',
	frontmatterInReading:
		'This file is open for reading. Switch to editing to change the frontmatter.',
	badMoment: 'Could not apply the edit right now. Please try again.',
	blockChanged: 'This note changed while you were editing. Reopen the block and try again.',
	taskOtherChanges: 'Could not update this task — save your other changes first.',
	taskFileChanged: 'Could not update this task — the file changed. Try again.'
} as const;

export interface ControllerOptions {
	editor: () => Editor | null;
	content: () => string;
	setContent: (text: string) => void;
	setHtmlContent: (html: string, reader?: ReaderDocument) => void;
	editorContext: () => EditorContext;
	setEditorContext: (context: EditorContext) => void;
	parseEditorDocument: (text: string) => LoadResult;
	/** Takes the parsed context into the page; answers the HTML to show. */
	adoptEditorDocument: (parsed: LoadResult) => string;
	autosavePaused: () => boolean;
	isViewingVersion: () => boolean;
	isReadingMode: () => boolean;
	onAuthoredContentChange?: () => void;
	onAuthoredContentUnchanged?: () => void;
	onConversionRefusalChange: (refusal: ConversionRefusal | null) => void;
	scrollContainer?: () => HTMLElement | null;
	store: LocalEditorStore;
	toasts: EditorToasts;
	reportError?: (error: unknown, details: Record<string, unknown>) => void;
	log?: (event: string, fields: Record<string, unknown>) => void;
	/** The clock and frames the keystroke latency is sampled with (the browser's by default). */
	latencyPorts?: LatencyPorts;
}

interface PendingBuffer {
	editor: Editor;
	fileId: string | null;
	context: EditorContext;
	userEdit: boolean;
	skipFormatOnlyCheck: boolean;
}

interface Capture {
	doc: PmNode;
	context: EditorContext;
}

export type SwapOutcome = 'applied' | 'identical' | 'not-applied';

/** Replaces only the changed range of the editor's document, so undo, selection and scroll stay. */
export function diffedContentSwap(
	editor: Editor,
	html: string,
	reportError?: ControllerOptions['reportError']
): SwapOutcome {
	try {
		const body = document.implementation.createHTMLDocument('').body;
		body.innerHTML = html;
		const next = PmDOMParser.fromSchema(editor.schema).parse(body);
		const old = editor.state.doc;
		const start = old.content.findDiffStart(next.content);
		if (start === null) return 'identical';
		const end = old.content.findDiffEnd(next.content);
		if (!end) return 'not-applied';
		let { a: endA, b: endB } = end;
		const overlap = start - Math.min(endA, endB);
		if (overlap > 0) {
			endA += overlap;
			endB += overlap;
		}
		editor.view.dispatch(editor.state.tr.replace(start, endA, next.slice(start, endB)));
		return 'applied';
	} catch (error) {
		reportError?.(error, { level: 'warning' });
		try {
			if (editor.isDestroyed || !editor.commands) throw error;
			editor.commands.setContent(html, false);
			return 'applied';
		} catch {
			console.error('[editor] full-replace fallback ALSO failed; content was NOT applied');
			return 'not-applied';
		}
	}
}

function utf8Size(text: string): number {
	return new TextEncoder().encode(text).length;
}

/** After the next frame is painted (at once where there are no frames). */
function afterFirstPaint(run: () => void): void {
	if (typeof requestAnimationFrame !== 'function') return void setTimeout(run, 0);
	requestAnimationFrame(() => setTimeout(run, 0));
}

export function createEditorContentController(options: ControllerOptions) {
	const { store, toasts } = options;
	const serializer = keptSerializer();
	const latency = keystrokeLatency(options.latencyPorts ?? browserLatencyPorts(options.log));
	const normalize = (text: string) => store.normalizeContentForComparison(text);

	let lastImported: string | null = null;
	/** The first-mount spelling still to convert (see `captureFirstMountSettleSpelling`). */
	let unsettled: (() => void) | null = null;
	let baselines: string[] | null = null;
	let capture: Capture | null = null;
	let deferredBaseline: { html: string; context: EditorContext } | null = null;
	let pending: PendingBuffer | null = null;
	let refusal: ConversionRefusal | null = null;
	let applying = false;
	let discarded = false;
	let pendingToggle: {
		settled: Promise<void>;
		before: string;
		after: string;
		fileId: string | null;
	} | null = null;

	function toast(message: string, tag?: string): void {
		toasts.show(message, 'error', tag ? { tag } : undefined);
	}

	function raiseRefusal(
		surface: RefusalSurface,
		blocks: boolean,
		message?: string,
		html = ''
	): void {
		if (refusal?.blocksVisibleDocumentEditing && surface !== 'incoming-file') return;
		const isNew =
			!refusal || refusal.surface !== surface || refusal.blocksVisibleDocumentEditing !== blocks;
		refusal = { surface, blocksVisibleDocumentEditing: blocks };
		options.onConversionRefusalChange(refusal);
		if (!isNew) return;
		options.reportError?.(new HtmlToMarkdownConversionError(), {
			tags: { error_type: 'html_to_markdown_conversion', surface },
			extra: { htmlBytes: utf8Size(html) }
		});
		toast(
			message ?? (surface === 'incoming-file' ? messages.cannotEdit : messages.liveRefused),
			refusalTag
		);
	}

	function clearRefusal(): void {
		if (!refusal) return;
		refusal = null;
		options.onConversionRefusalChange(null);
	}

	/** Markdown of editor HTML, or null after raising a refusal. */
	function convert(
		html: string,
		context: EditorContext,
		surface: RefusalSurface,
		blocks: boolean,
		message?: string
	): string | null {
		try {
			const schema = options.editor()?.schema;
			return editorHtmlToMarkdown(html, context, schema ? roundTripSchema(schema) : undefined);
		} catch (error) {
			if (!(error instanceof HtmlToMarkdownConversionError)) throw error;
			raiseRefusal(surface, blocks, message, html);
			return null;
		}
	}

	function serializeEditor(
		editor: Editor,
		surface: RefusalSurface,
		blocks: boolean,
		message?: string
	): { html: string; markdown: string } | null {
		try {
			return serializer.serialize(editor, options.editorContext());
		} catch (error) {
			if (!(error instanceof HtmlToMarkdownConversionError)) throw error;
			raiseRefusal(surface, blocks, message);
			return null;
		}
	}

	function htmlOf(doc: PmNode): string {
		const holder = document.implementation.createHTMLDocument('').createElement('div');
		holder.appendChild(DOMSerializer.fromSchema(doc.type.schema).serializeFragment(doc.content));
		return holder.innerHTML;
	}

	function addBaseline(text: string): void {
		const n = normalize(text);
		baselines ??= [];
		if (!baselines.includes(n)) baselines.push(n);
	}

	// --- Applying a parsed document ------------------------------------------------------------

	function applyParsedDocument(parsed: LoadResult, reader?: ReaderDocument): SwapOutcome {
		if (pending && !flushEditorBuffer()) return 'not-applied';
		const editor = options.editor();
		const html = options.adoptEditorDocument(parsed);
		if (!editor || editor.isDestroyed) {
			options.setHtmlContent(html, reader);
			return 'applied';
		}
		applying = true;
		const scroller = options.scrollContainer?.() ?? null;
		const scrollTop = scroller?.scrollTop ?? 0;
		const outcome = diffedContentSwap(editor, html, options.reportError);
		if (scroller)
			scroller.scrollTop = Math.min(scrollTop, scroller.scrollHeight - scroller.clientHeight);
		queueMicrotask(() => {
			applying = false;
		});
		if (outcome !== 'not-applied') options.setHtmlContent(html, reader);
		return outcome;
	}

	// --- Import ----------------------------------------------------------------------------------

	function syncLocalStoreContent(text: string | null | undefined): void {
		settleSpelling();
		if (text === null || text === undefined || text === lastImported) return;
		if (refusal) {
			toast(messages.changedWhileRefused, refusalTag);
			return;
		}
		const rollback = cloneEditorContext(options.editorContext());
		const parsed = options.parseEditorDocument(text);
		options.log?.('import-phases', { ...parsed.phases });
		const editor = options.editor();
		const readingWithoutEditor = options.isReadingMode() && !editor;
		const reader: ReaderDocument = {
			source: text,
			html: parsed.html,
			context: cloneEditorContext(parsed.context),
			phases: parsed.phases
		};
		if (parsed.renderFailed) {
			// The stand-in shows the text; it is never edited, so it is never saved back.
			if (applyParsedDocument(parsed, reader) === 'not-applied') {
				options.setEditorContext(rollback);
				return;
			}
			lastImported = text;
			baselines = null;
			capture = null;
			deferredBaseline = null;
			options.setContent(text);
			raiseRefusal('incoming-file', true, messages.cannotOpen);
			return;
		}
		let baseline: string | null = null;
		if (!readingWithoutEditor) {
			baseline = convert(parsed.html, parsed.context, 'incoming-file', true, messages.cannotOpen);
			if (baseline === null) {
				options.setEditorContext(rollback);
				return;
			}
		}
		if (applyParsedDocument(parsed, reader) === 'not-applied') {
			options.setEditorContext(rollback);
			return;
		}
		lastImported = text;
		capture = null;
		if (readingWithoutEditor) {
			deferredBaseline = { html: parsed.html, context: cloneEditorContext(parsed.context) };
			baselines = null;
		} else baselines = [normalize(baseline!)];
		const live = options.editor();
		if (live && !live.isDestroyed) {
			serializer.rebase(text);
			const result = serializeEditor(live, 'incoming-file', true, messages.cannotOpen);
			if (!result) return;
			options.setContent(result.markdown);
			options.setHtmlContent(result.html, reader);
			addBaseline(result.markdown);
		} else options.setContent(baseline ?? text);
	}

	// --- Editor updates ----------------------------------------------------------------------------

	interface UpdateArgs {
		editor: Editor;
		transaction?: Transaction;
		userEdit?: boolean;
		skipFormatOnlyCheck?: boolean;
		flushingBuffer?: boolean;
	}

	function counts(): boolean {
		return (
			!options.autosavePaused() &&
			!options.isViewingVersion() &&
			!options.isReadingMode() &&
			!applying
		);
	}

	function materialiseDeferredBaseline(editor: Editor): boolean {
		if (!deferredBaseline) return true;
		const deferred = deferredBaseline;
		deferredBaseline = null;
		const markdown = convert(deferred.html, deferred.context, 'incoming-file', true);
		if (markdown === null) return false;
		baselines = [normalize(markdown)];
		options.setContent(markdown);
		if (!editor.isDestroyed) capture = { doc: editor.state.doc, context: deferred.context };
		return true;
	}

	/** Whether an update is only the editor's own spelling of the text as loaded. */
	function absorbed(markdown: string, authored: boolean): boolean | 'ended' {
		if (!baselines) return false;
		const n = normalize(markdown);
		if (baselines.includes(n)) return true;
		if (capture) {
			const captured = capture;
			capture = null;
			let spelling: string | null = null;
			try {
				spelling = editorHtmlToMarkdown(
					htmlOf(captured.doc),
					captured.context,
					roundTripSchema(captured.doc.type.schema)
				);
			} catch (error) {
				if (!(error instanceof HtmlToMarkdownConversionError)) throw error;
				if (!authored) raiseRefusal('lazy-spelling', false);
			}
			if (spelling !== null) addBaseline(spelling);
			if (refusal?.surface === 'lazy-spelling') {
				if (authored) baselines = null;
				else addBaseline(markdown);
				return 'ended';
			}
			if (baselines!.includes(n)) return true;
		}
		baselines = null;
		capture = null;
		return false;
	}

	/** Every counted update runs through here; one in twenty is timed to its paint. */
	function handleEditorUpdate(args: UpdateArgs): void {
		settleSpelling();
		const start = counts() ? latency.begin() : null;
		if (start === null) {
			updateEditor(args);
			return;
		}
		const marks = { afterHtml: start, afterMarkdown: start };
		updateEditor(args, marks);
		latency.finish({
			start,
			...marks,
			end: latency.now(),
			contentLength: options.content().length
		});
	}

	function updateEditor(
		{
			editor,
			transaction,
			userEdit = false,
			skipFormatOnlyCheck = false,
			flushingBuffer = false
		}: UpdateArgs,
		marks?: { afterHtml: number; afterMarkdown: number }
	): void {
		if (transaction?.docChanged || userEdit) discarded = false;
		const counted = counts();
		if (!counted && !refusal && !flushingBuffer) return;
		if (!materialiseDeferredBaseline(editor)) return;
		const authored =
			userEdit ||
			!!pending?.userEdit ||
			(!!transaction?.docChanged && transaction.getMeta('addToHistory') !== false);
		const skip = skipFormatOnlyCheck || !!pending?.skipFormatOnlyCheck;

		if (!flushingBuffer && !refusal) {
			const buffer: PendingBuffer = {
				editor,
				fileId: store.state().currentFileId,
				context: options.editorContext(),
				userEdit: authored,
				skipFormatOnlyCheck: skip
			};
			pending = buffer;
			if (baselines && !authored)
				queueMicrotask(() => {
					if (pending === buffer) flushEditorBuffer();
				});
			else store.markEditorBufferPending();
			return;
		}

		const result = serializeEditor(editor, 'live-buffer', false);
		if (marks) marks.afterHtml = marks.afterMarkdown = latency.now();
		if (!result) return;
		let clearedLive = false;
		if (refusal) {
			clearedLive = refusal.surface === 'live-buffer' || refusal.blocksVisibleDocumentEditing;
			clearRefusal();
			if (clearedLive) baselines = [normalize(result.markdown)];
		}
		if (!counted && !flushingBuffer) return;
		if (!clearedLive && !skip) {
			const absorption = absorbed(result.markdown, authored);
			if (absorption === 'ended') return;
			if (absorption) {
				options.setContent(result.markdown);
				options.setHtmlContent(result.html);
				if (pending) {
					pending = null;
					store.finishEditorBufferFlush(true);
				}
				return;
			}
		}
		if (result.markdown === options.content() && !pending) {
			options.setHtmlContent(result.html);
			if (transaction?.docChanged && authored) options.onAuthoredContentUnchanged?.();
			return;
		}
		options.setContent(result.markdown);
		options.setHtmlContent(result.html);
		if (authored) options.onAuthoredContentChange?.();
		// Taken as imported before the store hears of it, so its echo is not imported back.
		lastImported = result.markdown;
		store.updateContent(result.markdown, {
			recoveredEditorBuffer: clearedLive,
			skipFormatOnlyCheck: skip,
			userEdit: authored,
			fromEditorFlush: flushingBuffer && store.state().editorBufferPending
		});
		if (pending) {
			pending = null;
			store.finishEditorBufferFlush();
		}
	}

	// --- Flushing -------------------------------------------------------------------------------

	function flushEditorBuffer(notify = false): boolean {
		settleSpelling();
		if (pending && pending.editor.isDestroyed) {
			pending = null;
			store.finishEditorBufferFlush();
			clearRefusal();
			return true;
		}
		if (!pending) {
			const blocked = refusal?.surface === 'live-buffer' && !discarded;
			if (blocked && notify) toast(messages.liveRefused, refusalTag);
			return !blocked;
		}
		if (
			store.state().currentFileId !== pending.fileId ||
			options.editorContext() !== pending.context
		)
			return false;
		const hadRefusal = !!refusal;
		const buffer = pending;
		handleEditorUpdate({
			editor: buffer.editor,
			userEdit: buffer.userEdit,
			skipFormatOnlyCheck: buffer.skipFormatOnlyCheck,
			flushingBuffer: true
		});
		if (pending && (hadRefusal || refusal) && notify) toast(messages.liveRefused, refusalTag);
		return !pending;
	}

	function discardPendingEditorBuffer(): void {
		settleSpelling();
		pending = null;
		discarded = true;
		clearRefusal();
		lastImported = null;
		store.finishEditorBufferFlush(true);
	}

	const unregisterFlusher = store.registerEditorBufferFlusher(
		flushEditorBuffer,
		discardPendingEditorBuffer
	);

	// --- Suppressed texts, first mount -----------------------------------------------------------

	function setEditorContentSuppressed(text: string): string | null {
		settleSpelling();
		const parsed = options.parseEditorDocument(text);
		const outcome = applyParsedDocument(parsed);
		return outcome === 'not-applied' ? null : options.adoptEditorDocument(parsed);
	}

	function previewContentSuppressed(text: string): string | null {
		const html = setEditorContentSuppressed(text);
		if (html !== null) {
			lastImported = null;
			deferredBaseline = null;
		}
		return html;
	}

	function importMarkdownContent(text: string): void {
		settleSpelling();
		if (options.isReadingMode()) return;
		if (pending && !flushEditorBuffer(true)) return;
		const editor = options.editor();
		const parsed = options.parseEditorDocument(text);
		if (applyParsedDocument(parsed) === 'not-applied' || !editor) return;
		baselines = null;
		capture = null;
		queueMicrotask(() => handleEditorUpdate({ editor, userEdit: true, skipFormatOnlyCheck: true }));
	}

	/**
	 * The editor's spelling of a note that was read before the editor was made, converted once
	 * the editor's first screen is painted: converting a long note takes seconds, and the switch
	 * to editing should not wait for them. Anything that needs the spelling earlier (an update,
	 * an import, a save) settles it first, so the order of events is the one it always was.
	 */
	function settleSpelling(): void {
		const settle = unsettled;
		unsettled = null;
		settle?.();
	}

	function captureFirstMountSettleSpelling(): void {
		settleSpelling();
		const editor = options.editor();
		if (!editor || editor.isDestroyed) return;
		const doc = editor.state.doc;
		if (deferredBaseline) {
			const deferred = deferredBaseline;
			deferredBaseline = null;
			// The note was read before this editor was made: the saves after its first edit keep
			// the text as read but for what the edits change, measured from the document as loaded.
			if (lastImported !== null) serializer.rebase(lastImported, doc);
			const settle = () => {
				if (editor.isDestroyed) return;
				const markdown = convert(deferred.html, deferred.context, 'incoming-file', true);
				if (markdown === null) return;
				baselines = [normalize(markdown)];
				options.setContent(markdown);
				capture = { doc, context: cloneEditorContext(options.editorContext()) };
			};
			unsettled = settle;
			afterFirstPaint(() => {
				if (unsettled === settle) settleSpelling();
			});
			return;
		}
		if (baselines) capture = { doc, context: cloneEditorContext(options.editorContext()) };
	}

	// --- Block, front matter and task edits -------------------------------------------------------

	function cannotEditNow(): boolean {
		const editor = options.editor();
		return (
			!editor ||
			editor.isDestroyed ||
			options.isViewingVersion() ||
			options.autosavePaused() ||
			applying
		);
	}

	/** Takes pasted block sources into this note under fresh ids. */
	function registerPastedBlocks(sources: string[]): number[] | null {
		if (cannotEditNow() || options.isReadingMode()) return null;
		const blocks = options.editorContext().durableBlocks;
		let next = 0;
		for (const id of blocks.keys()) next = Math.max(next, id + 1);
		return sources.map((source) => {
			const id = next++;
			blocks.set(id, source);
			return id;
		});
	}

	function dropBaselines(): void {
		settleSpelling();
		baselines = null;
		deferredBaseline = null;
		capture = null;
	}

	function handleDurableBlockSourceSave(detail: {
		id: number;
		source: string;
		originalSource: string;
	}): void {
		if (options.isReadingMode()) return toast(messages.blockInReading);
		if (cannotEditNow()) return toast(messages.badMoment);
		const context = options.editorContext();
		if (context.durableBlocks.get(detail.id) !== detail.originalSource)
			return toast(messages.blockChanged);
		const editor = options.editor()!;
		const flushed = flushEditorBuffer(true);
		const next = options.editorContext();
		next.durableBlocks.set(detail.id, detail.source);
		if (!flushed)
			pending = {
				editor,
				fileId: store.state().currentFileId,
				context: next,
				userEdit: true,
				skipFormatOnlyCheck: false
			};
		dropBaselines();
		const tr = editor.state.tr;
		editor.state.doc.descendants((node, pos) => {
			if (node.type.name !== 'durableBlock') return true;
			const ids = tokenIdsOf(node.attrs.tokenIds);
			if (!ids.includes(detail.id)) return false;
			const label = ids
				.map((id) =>
					durableLabel(next.durableBlocks.get(id) ?? '', next.lossyHtmlBlockIds?.has(id) ?? false)
				)
				.join(' + ');
			tr.setNodeMarkup(pos, undefined, { ...node.attrs, label });
			return false;
		});
		if (tr.docChanged) editor.view.dispatch(tr);
		handleEditorUpdate({ editor, userEdit: true });
		for (const view of editor.storage.durableBlock?.views ?? []) view.rerender();
	}

	function applyLocalFrontmatterEdit(frontmatter: string): void {
		if (options.isReadingMode()) return toast(messages.frontmatterInReading);
		if (cannotEditNow()) return toast(messages.badMoment);
		const editor = options.editor()!;
		const flushed = flushEditorBuffer(true);
		const context = options.editorContext();
		context.frontmatter = frontmatter;
		if (!flushed)
			pending = {
				editor,
				fileId: store.state().currentFileId,
				context,
				userEdit: true,
				skipFormatOnlyCheck: true
			};
		dropBaselines();
		handleEditorUpdate({ editor, userEdit: true, skipFormatOnlyCheck: true });
	}

	async function applyLocalTaskToggle(
		offset: number,
		expected: string,
		kind: TaskKind
	): Promise<void> {
		if (!options.isReadingMode() || options.isViewingVersion() || options.autosavePaused()) return;
		const buffer = store.readCurrentBuffer();
		if (!buffer) return;
		if (buffer.hasUnsavedChanges) {
			const previous = pendingToggle;
			if (previous && previous.fileId === buffer.currentFileId) {
				await previous.settled;
				const nextExpected = expected === previous.before ? previous.after : expected;
				return applyLocalTaskToggle(offset, nextExpected, kind);
			}
			return toast(messages.taskOtherChanges);
		}
		if (buffer.currentContent !== expected) return toast(messages.taskFileChanged);
		const next = toggledTaskText(expected, offset, kind);
		if (next === null) return toast(messages.taskFileChanged);
		store.updateContent(next, { skipFormatOnlyCheck: true, userEdit: true });
		const settled = store.flushSave({ expectedPriorContent: expected }).then(
			() => undefined,
			() => undefined
		);
		const toggle = { settled, before: expected, after: next, fileId: buffer.currentFileId };
		pendingToggle = toggle;
		await settled;
		if (pendingToggle === toggle) pendingToggle = null;
	}

	return {
		syncLocalStoreContent,
		handleEditorUpdate,
		flushEditorBuffer,
		discardPendingEditorBuffer,
		setEditorContentSuppressed,
		previewContentSuppressed,
		importMarkdownContent,
		captureFirstMountSettleSpelling,
		handleDurableBlockSourceSave,
		applyLocalFrontmatterEdit,
		applyLocalTaskToggle,
		registerPastedBlocks,
		cancelPendingLatencyMeasurement: () => {
			unregisterFlusher();
			latency.cancel();
		},
		/** The active refusal, if any. */
		refusal: () => refusal,
		hasPendingBuffer: () => pending !== null,
		isApplying: () => applying,
		serializerCounts: () => serializer.counts()
	};
}

export type EditorContentController = ReturnType<typeof createEditorContentController>;
