/**
 * Links in one editor: clicks on the document's links, in either view, go to the one link
 * handler, and a note opened by a link to one of its headings shows that heading once drawn.
 */
import type { Editor } from '@tiptap/core';
import type { NoteView } from '../noteView';
import { documentLinkClicks, scrollToPendingHeading } from './pageLinks';

export interface NoteLinksHost extends Pick<
	NoteView,
	'file' | 'mode' | 'readingSection' | 'editorHost' | 'scroller' | 'readingRevision'
> {
	/** The editor once it is shown. */
	shownEditor(): Editor | null;
	/** Opens the cloud note a note:// link names. */
	openCloudNote?(noteId: string): void;
}

export class NoteLinks {
	readonly readingClicks: (event: MouseEvent) => boolean;
	readonly editorClicks: (event: MouseEvent) => boolean;

	constructor(host: NoteLinksHost) {
		const fileId = () => host.file()?.id ?? null;
		this.readingClicks = documentLinkClicks({
			fileId,
			root: () => host.readingSection() ?? null,
			scroller: host.scroller,
			openCloudNote: host.openCloudNote
		});
		this.editorClicks = documentLinkClicks({
			fileId,
			root: () => host.editorHost() ?? null,
			scroller: host.scroller,
			openCloudNote: host.openCloudNote
		});

		$effect(() => {
			const id = host.file()?.id;
			const root =
				host.mode() === 'reading'
					? host.readingSection()
					: host.shownEditor()
						? host.editorHost()
						: undefined;
			void host.readingRevision();
			if (!id || !root) return;
			const frame = requestAnimationFrame(() => scrollToPendingHeading(id, root));
			return () => cancelAnimationFrame(frame);
		});
	}
}
