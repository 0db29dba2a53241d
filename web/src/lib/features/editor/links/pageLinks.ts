/**
 * The link handler as the page mounts it: files from the local files store, documents shown
 * through the tabs, web addresses through the system's opener, disk probes through the native
 * commands, messages as toasts. A view gives only what it owns: the note, its root and scroller.
 */
import { get } from 'svelte/store';
import { isDesktopApp, isWindowsPlatform } from '$lib/platform/bridge';
import { fsDirExists, fsFileExists } from '$lib/core/files/backend/native';
import { canonicalize } from '$lib/core/files/identity';
import { localFilesStore, workspaceRecords } from '$lib/core/workspace/store';
import { openExternalLink } from '$lib/core/stores/links';
import { toastStore } from '$lib/core/stores/toastStore';
import { editorTabs } from '$lib/features/tabs/editorTabs';
import type { PendingHeading } from '$lib/features/tabs/pendingHeading';
import { handleLinkClick, type LinkClickContext, type LinkSource } from './clicks';

export interface LinkViewParts {
	/** The id of the note whose document holds the links. */
	fileId(): string | null;
	root(): HTMLElement | null;
	scroller(): HTMLElement | null;
	/** Opens a cloud note a note:// link names; without it such links are not followed. */
	openCloudNote?(noteId: string): void;
}

function linkSource(fileId: string | null): LinkSource | null {
	const file = fileId === null ? null : get(workspaceRecords).files.find((f) => f.id === fileId);
	if (!file) return null;
	return {
		id: file.id,
		folderId: file.folderId,
		relativePath: file.relativePath,
		absolutePath: file.absolutePath ?? null
	};
}

async function showInEditor(fileId: string): Promise<boolean> {
	const shown = await editorTabs.openDocument(fileId, { tab: 'current' });
	if (shown) await localFilesStore.markManuallyOpened(fileId);
	return shown;
}

export function pageLinkContext(view: LinkViewParts): LinkClickContext<PendingHeading> {
	return {
		mode: 'local',
		windows: isWindowsPlatform(),
		note: () => linkSource(view.fileId()),
		root: view.root,
		scroller: view.scroller,
		files: () => get(workspaceRecords).files,
		// The route opens the file through the store once the tabs, past the leave check, show it.
		openFile: showInEditor,
		openExternalFile: async (path, link) => {
			if (!isDesktopApp()) return false;
			const fileId = await localFilesStore.openExternalFile(path, {
				documentLink: true,
				documentLinkHref: link,
				deferOpen: true
			});
			return fileId !== null && showInEditor(fileId);
		},
		openUrl: (href) => openExternalLink(href),
		probes: {
			canonicalize: (path) => canonicalize(path),
			dirExists: (path) => fsDirExists(path),
			fileExists: (path) => fsFileExists(path)
		},
		pendingHeading: editorTabs.pendingHeading,
		recordAnchorJump: (fileId, from, to) => editorTabs.anchorJumpRecorded(fileId, from, to),
		notify: (message) => void toastStore.error(message),
		openCloudNote: view.openCloudNote
	};
}

/** A click listener for a view's document: follows links, leaves other clicks alone. */
export function documentLinkClicks(view: LinkViewParts): (event: MouseEvent) => boolean {
	const context = pageLinkContext(view);
	return (event) => handleLinkClick(event, context);
}

/**
 * Scrolls to the heading that a followed link asked for, once the note it opened shows; the
 * request is taken either way, so it never fires on a later visit.
 */
export function scrollToPendingHeading(fileId: string, root: HTMLElement): void {
	const slug = editorTabs.pendingHeading.take(fileId);
	if (slug === null) return;
	for (const el of Array.from(root.querySelectorAll<HTMLElement>('[id]')))
		if (el.id === slug) return el.scrollIntoView({ block: 'start' });
}
