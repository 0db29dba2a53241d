/**
 * `FileWatcher`: polls the open note, and has its pictures looked at again, while its folder has no
 * working watch (a file outside every tracked folder, or a watch that failed to start), every
 * five seconds and whenever the page becomes visible or the window gains focus.
 */

export const POLL_INTERVAL_MS = 5000;

export interface ExternalCheck {
	changed: boolean;
	content?: string;
	lastModified?: number;
	missing?: boolean;
}

export interface EditorBufferView {
	currentFileId: string | null;
	currentContent: string;
	hasUnsavedChanges: boolean;
}

export interface FileWatcherDeps {
	currentFileId(): string | null;
	/** The open file lies in a folder whose native watch runs (desktop). */
	coveredByWatch(fileId: string): boolean;
	checkExternalChanges(): Promise<ExternalCheck>;
	readCurrentBuffer(): EditorBufferView | null;
	reportRefusedExternalChange(fileId: string, lastModified: number | undefined): void;
	/** Unsaved text met a change on disk: the text stays and its autosave waits. */
	holdForOutsideChange(fileId: string, lastModified: number | undefined): void;
	reloadCurrentFile(): Promise<unknown>;
	/**
	 * The note's pictures may have changed too: no watch reports their changes either, so every
	 * check has them looked at again.
	 */
	checkPictures?(fileId: string): void;
	/** Where focus and visibility are heard (the window and document in the page). */
	events?: { window: EventTarget; document: Document } | null;
}

export class FileWatcher {
	private timer: ReturnType<typeof setInterval> | null = null;
	private checking: Promise<void> | null = null;
	private readonly onWake = () => {
		if (this.deps.events?.document.visibilityState === 'hidden') return;
		void this.check();
	};

	constructor(private readonly deps: FileWatcherDeps) {}

	get running(): boolean {
		return this.timer !== null;
	}

	start(): void {
		if (this.timer !== null) return;
		this.timer = setInterval(() => void this.check(), POLL_INTERVAL_MS);
		this.deps.events?.window.addEventListener('focus', this.onWake);
		this.deps.events?.document.addEventListener('visibilitychange', this.onWake);
		console.debug('[FileWatcher] Started watching for changes');
	}

	stop(): void {
		if (this.timer === null) return;
		clearInterval(this.timer);
		this.timer = null;
		this.deps.events?.window.removeEventListener('focus', this.onWake);
		this.deps.events?.document.removeEventListener('visibilitychange', this.onWake);
		console.debug('[FileWatcher] Stopped watching');
	}

	/** One check; a check already running is joined rather than doubled. */
	check(): Promise<void> {
		this.checking ??= this.run().finally(() => (this.checking = null));
		return this.checking;
	}

	private async run(): Promise<void> {
		const fileId = this.deps.currentFileId();
		if (fileId === null || this.deps.coveredByWatch(fileId)) return;
		this.deps.checkPictures?.(fileId);
		try {
			const result = await this.deps.checkExternalChanges();
			if (!result.changed || result.content === undefined) return;
			if (this.deps.currentFileId() !== fileId) return;
			const buffer = this.deps.readCurrentBuffer();
			if (buffer === null) {
				this.deps.reportRefusedExternalChange(fileId, result.lastModified);
				return;
			}
			if (buffer.currentFileId !== fileId) return;
			if (buffer.hasUnsavedChanges) {
				this.deps.holdForOutsideChange(fileId, result.lastModified);
				return;
			}
			console.debug('[FileWatcher] External change detected');
			await this.deps.reloadCurrentFile();
		} catch (error) {
			console.error('[FileWatcher] Error checking for changes:', error);
		}
	}
}
