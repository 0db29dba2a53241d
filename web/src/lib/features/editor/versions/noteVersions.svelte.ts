/**
 * The note's versions in one editor: the rail's history, a past version read in place of the
 * note, and the last changes marked in the reading view. The sources follow the open note, its
 * saves and the disk; `destroy` stops them with the editor.
 */
import { untrack } from 'svelte';
import type { Readable } from 'svelte/store';
import type { DiffSegment } from '$lib/core/diff/textDiff';
import { markdownToEditorHtml } from '$lib/core/markdown/roundtrip';
import {
	createLastChangesSource,
	showVersionDiffHighlight,
	type LastChangesSource,
	type VersionHighlightState
} from '$lib/core/versions/lastChanges';
import {
	createNoteHistory,
	type NoteHistory,
	type NoteHistoryState
} from '$lib/core/versions/noteHistory';
import { paintLastChanges } from '$lib/core/versions/readingHighlight';
import { invalidateGitRouting } from '$lib/core/versions/routing';
import type { LocalHistorySource, LocalHistoryState } from '$lib/core/versions/source';
import type { NoteDocument } from '../document/noteDocument.svelte';
import type { NoteView } from '../noteView';
import type { HistoryBackend } from './historyBackend';

export interface NoteVersionsHost extends Pick<
	NoteView,
	'file' | 'mode' | 'readingSection' | 'readingRevision'
> {
	/** Without one there is no rail and no marks. */
	backend: HistoryBackend | undefined;
	document: NoteDocument;
	desktop: boolean;
	/**
	 * The disk's time for the open note, which moves ahead of the editor's while an outside
	 * change (a pull, another program) waits behind unsaved edits.
	 */
	diskModified(): number;
	showError(message: string): void;
}

export class NoteVersions {
	readonly history: NoteHistory | null;
	/** The selected version, its preview and the compare viewer. */
	state = $state.raw<NoteHistoryState | null>(null);
	/** The rail's entries and whose they are. */
	rail = $state.raw<LocalHistoryState | null>(null);
	railOpen = $state(true);
	/** Raised whenever the last changes were painted again, for the scroll-bar marks. */
	highlightRevision = $state(0);
	readonly previewing: boolean;
	/** A previewed version is converted as a note is when opened, and read in the reading view. */
	readonly previewDocument: ReturnType<typeof markdownToEditorHtml> | null;
	readonly railForNote: boolean;
	readonly hasVersions: boolean;
	/** The last changes of the text shown, once they were worked out for that very text. */
	readonly highlightSegments: DiffSegment[] | null;
	#highlight = $state.raw<VersionHighlightState | null>(null);
	#highlightOn = $state(true);
	readonly #source: LocalHistorySource | null;
	readonly #lastChanges: LastChangesSource | null;
	readonly #host: NoteVersionsHost;
	readonly #unsubscribe: (() => void)[] = [];

	constructor(host: NoteVersionsHost) {
		this.#host = host;
		const { backend, document: doc } = host;
		this.history = backend
			? createNoteHistory({
					...backend,
					fileId: () => host.file()?.id ?? null,
					flushEditorBuffer: () => doc.controller.flushEditorBuffer(true),
					hasUnsavableText: () => doc.refusal?.surface === 'live-buffer',
					currentContent: () => doc.store.state().currentContent,
					lastKnownModified: () => doc.storeState?.lastKnownModified ?? 0,
					absolutePath: () => host.file()?.absolutePath || null,
					showError: host.showError
				})
			: null;
		this.#source = this.history?.source ?? null;
		this.#lastChanges = backend
			? createLastChangesSource({ ...backend, fileId: () => host.file()?.id ?? null })
			: null;
		this.#follow(this.history, (value) => (this.state = value));
		this.#follow(this.#source, (value) => (this.rail = value));
		this.#follow(this.#lastChanges, (value) => (this.#highlight = value));
		this.#follow(showVersionDiffHighlight, (value) => (this.#highlightOn = value));

		this.previewing = $derived(this.state?.preview !== null && this.state?.preview !== undefined);
		this.previewDocument = $derived(
			typeof this.state?.preview === 'string' ? markdownToEditorHtml(this.state.preview) : null
		);
		this.railForNote = $derived(
			!!this.rail && !!host.file() && this.rail.railFileId === host.file()!.id
		);
		this.hasVersions = $derived(
			this.railForNote && (this.rail?.rail.some((e) => e.kind === 'version') ?? false)
		);
		const shownText = $derived(this.state?.preview ?? doc.content);
		this.highlightSegments = $derived.by(() => {
			const highlight = this.#highlight;
			const file = host.file();
			return highlight?.diff &&
				file &&
				highlight.fileId === file.id &&
				highlight.previewId === (this.state?.selectedId ?? null) &&
				highlight.content === shownText
				? highlight.diff.segments
				: null;
		});

		// The rail follows the open note, every save of it and every change on disk: the commits an
		// outside change brought are listed even while the editor still holds its own text.
		$effect(() => {
			const file = host.file();
			const id = file?.id;
			const modified = Math.max(doc.storeState?.lastKnownModified ?? 0, host.diskModified());
			const path = file?.absolutePath || null;
			const source = this.#source;
			if (!source || !id || doc.storeState?.currentFileId !== id) return;
			untrack(() => void source.sync(id, modified, path));
		});

		$effect(() => {
			const lastChanges = this.#lastChanges;
			if (!lastChanges) return;
			const file = host.file();
			const input = {
				enabled:
					this.#highlightOn &&
					host.desktop &&
					host.mode() === 'reading' &&
					this.railForNote &&
					(this.rail?.rail.some((e) => e.kind === 'version') ?? false),
				fileId: file?.id ?? null,
				content: shownText,
				modified: doc.storeState?.lastKnownModified ?? 0,
				absPath: file?.absolutePath || null,
				previewId: this.state?.selectedId ?? null
			};
			untrack(() => void lastChanges.sync(input));
		});

		// Marks are painted after the reading view drew the note, and again whenever it redraws.
		let paintRun = 0;
		$effect(() => {
			const root = host.readingSection();
			const segments = this.highlightSegments;
			void host.readingRevision();
			void this.state?.preview;
			if (!root || host.mode() !== 'reading') return;
			const run = ++paintRun;
			const active = () => run === paintRun && root.isConnected;
			queueMicrotask(() => {
				if (!active()) return;
				void paintLastChanges(root, this.#highlightOn ? segments : null, active).then(
					(done) => done && active() && (this.highlightRevision += 1)
				);
			});
			return () => {
				paintRun++;
			};
		});
	}

	/** Back in the window, the reading view's marks catch up with commits made meanwhile. */
	refreshOnFocus(): void {
		const file = this.#host.file();
		const source = this.#source;
		const lastChanges = this.#lastChanges;
		if (!source || !lastChanges || !file || this.#host.mode() !== 'reading') return;
		if (!this.#highlightOn) return;
		const path = file.absolutePath || null;
		if (path) invalidateGitRouting(path);
		void source
			.sync(file.id, this.#host.document.storeState?.lastKnownModified ?? 0, path, true)
			.then(() => lastChanges.refresh());
	}

	destroy(): void {
		for (const stop of this.#unsubscribe) stop();
		this.history?.destroy();
		this.#lastChanges?.destroy();
	}

	#follow<T>(store: Readable<T> | null, set: (value: T) => void): void {
		if (store) this.#unsubscribe.push(store.subscribe(set));
	}
}
