/**
 * The folder context menu: which items a folder row offers, and whether the folder a menu was
 * opened for still exists when one of its items is chosen.
 */
/** One item of a sidebar menu. */
export interface MenuItem {
	id: string;
	label: string;
	dangerous?: boolean;
}

export interface FolderMenuTarget {
	folderId: string;
	/** Root-relative; "" for the tracked folder itself. */
	path: string;
	name: string;
	/** Opened on a favorite-folder card. */
	favoriteCard?: boolean;
}

export interface FolderMenuContext {
	canCreateFile: boolean;
	inRepository: boolean;
	pulling: boolean;
	searching: boolean;
	/** Position among the tracked folders (roots) or favorites (cards); -1 when unknown. */
	position: number;
	count: number;
	canReorderFavorites?: boolean;
}

export function folderMenuItems(target: FolderMenuTarget, context: FolderMenuContext): MenuItem[] {
	const root = target.path === '';
	const items: MenuItem[] = [];
	if (context.canCreateFile) items.push({ id: 'newfile', label: 'New File' });
	items.push({ id: 'newsubfolder', label: 'New Subfolder' });
	if (!root) items.push({ id: 'rename', label: 'Rename' });
	items.push({ id: 'copypath', label: 'Copy folder path' });
	if (context.inRepository)
		items.push({ id: 'pull', label: context.pulling ? 'Pulling…' : 'Pull repository' });
	const reorderable = target.favoriteCard ? context.canReorderFavorites === true : root;
	if (reorderable && !context.searching && context.position >= 0) {
		if (context.position > 0) items.push({ id: 'moveup', label: 'Move up' });
		if (context.position < context.count - 1) items.push({ id: 'movedown', label: 'Move down' });
	}
	if (root) {
		items.push({ id: 'settings', label: 'Exclude settings…' });
		items.push({ id: 'remove', label: 'Remove folder', dangerous: true });
	} else items.push({ id: 'delete', label: 'Delete folder', dangerous: true });
	return items;
}

export interface FolderWorld {
	trackedFolderIds: ReadonlySet<string>;
	/** Folder favorites as "<folder id>:<path>". */
	favoriteKeys: ReadonlySet<string>;
	/** Whether a visible file or a known empty directory lies at or below a folder's path. */
	holdsSomething(folderId: string, path: string): boolean;
}

/** A menu's command runs only while its folder is still there. */
export function folderTargetExists(target: FolderMenuTarget, world: FolderWorld): boolean {
	if (!world.trackedFolderIds.has(target.folderId)) return false;
	if (target.path === '') return true;
	if (target.favoriteCard && world.favoriteKeys.has(`${target.folderId}:${target.path}`))
		return true;
	return world.holdsSomething(target.folderId, target.path);
}

/** "Remove "<label>" from local files? …", the label naming the parent when names repeat. */
export function removeFolderMessage(
	folder: { id: string; name: string },
	others: readonly { id: string; name: string }[],
	parentName: string | null
): string {
	const repeated = others.some((o) => o.id !== folder.id && o.name === folder.name);
	const label = repeated && parentName ? `${folder.name} · ${parentName}` : folder.name;
	return `Remove "${label}" from local files? This only removes it from this view - your files on disk are not affected.`;
}

/**
 * The repository question of a folder menu, which must open promptly: `open` runs once, with
 * the answer when it comes within `waitMs` and as "no" when it does not (or the lookup fails);
 * an answer "yes" that comes later runs `found`, so the open menu can still offer the git items
 * (a busy machine answers late, and a menu without them would look like no repository).
 */
export function askRepositoryForMenu(
	lookup: Promise<boolean>,
	waitMs: number,
	open: (inRepository: boolean) => void,
	found: () => void
): void {
	let opened = false;
	const openOnce = (inRepository: boolean): void => {
		if (opened) return;
		opened = true;
		clearTimeout(timer);
		open(inRepository);
	};
	const timer = setTimeout(() => openOnce(false), waitMs);
	lookup.then(
		(inRepository) => {
			if (!opened) openOnce(inRepository);
			else if (inRepository) found();
		},
		() => openOnce(false)
	);
}
