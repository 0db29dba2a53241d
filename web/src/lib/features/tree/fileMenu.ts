/** The file context menu of the sidebar's rows and lists. */
import { isExcludedPath, isReadOnlyKind } from '$lib/core/files/scanConfig';
import type { MenuItem } from './folderMenu';
import type { PlatformWords } from '$lib/core/ui/platformWords';

export interface FileMenuFile {
	id: string;
	folderId: string | null;
	name: string;
	relativePath: string;
	absolutePath?: string | null;
	status?: string;
	favoritedAt?: number | null;
}

export interface FileMenuContext {
	desktop: boolean;
	/** The file is missing on disk, or is the open file and the editor says so. */
	missing: boolean;
	excludedRules: readonly string[];
	normalizeRule: (rule: string) => string;
	handlers: { rename?: boolean; reveal?: boolean; copyPath?: boolean; trash?: boolean };
	liveShare?: boolean;
	/** Opened from the Favorites list: position among the favorites, with an empty query. */
	favorites?: { position: number; count: number; query: string } | null;
	words: PlatformWords;
}

/** Whether "Exclude from watching" may be offered for the file (before counting items). */
export function canExclude(file: FileMenuFile, context: FileMenuContext): boolean {
	if (file.folderId === null) return false;
	if (/[*?]/.test(file.relativePath)) return false;
	if (context.normalizeRule(file.relativePath) !== file.relativePath) return false;
	return !isExcludedPath(file.relativePath, context.excludedRules);
}

export function fileMenuItems(file: FileMenuFile, context: FileMenuContext): MenuItem[] {
	const items: MenuItem[] = [
		{ id: 'open', label: 'Open' },
		{ id: 'open-new-tab', label: 'Open in New Tab' }
	];
	if (context.desktop)
		items.push({
			id: 'favorite',
			label: file.favoritedAt ? 'Remove from Favorites' : 'Add to Favorites'
		});
	const { handlers, missing } = context;
	if (handlers.rename && !missing && !isReadOnlyKind(file.name))
		items.push({ id: 'rename', label: 'Rename…' });
	if (handlers.reveal && !missing) items.push({ id: 'reveal', label: context.words.reveal });
	if (handlers.copyPath && file.absolutePath)
		items.push({ id: 'copypath', label: 'Copy File Path' });
	if (context.desktop && file.absolutePath) {
		if (context.liveShare) {
			items.push({ id: 'copysharelink', label: 'Copy share link' });
			items.push({
				id: 'stopsharing',
				label: 'Stop sharing and remove cloud note',
				dangerous: true
			});
		} else if (!missing) items.push({ id: 'share', label: 'Share to cloud' });
	}
	if (handlers.trash && !missing)
		items.push({ id: 'trash', label: context.words.moveToBin, dangerous: true });
	if (file.folderId === null) items.push({ id: 'remove', label: 'Remove from Recents' });
	const favorites = context.favorites;
	if (favorites && favorites.query.trim() === '') {
		if (favorites.position > 0) items.push({ id: 'moveup', label: 'Move up' });
		if (favorites.position < favorites.count - 1)
			items.push({ id: 'movedown', label: 'Move down' });
	}
	if (items.length > 2 && canExclude(file, context)) {
		const after = items.findIndex((i) => i.id === (context.desktop ? 'favorite' : 'open-new-tab'));
		items.splice(after + 1, 0, { id: 'exclude', label: 'Exclude from watching' });
	}
	return items;
}

/** The menu is offered only when it holds more than the two open items. */
export function hasFileMenuItems(items: readonly MenuItem[]): boolean {
	return items.some((i) => i.id !== 'open' && i.id !== 'open-new-tab');
}

export function excludeMessage(name: string, openInTab: boolean): string {
	return `"${name}" will be hidden from the app and no longer watched or indexed. Nothing on disk changes; you can bring it back in Exclude Settings.${openInTab ? ' It will close.' : ''}`;
}
