/**
 * What the tree offers on a folder. These checks only shape the menus: the service refuses
 * every change the user may not make on its own.
 */
import type { Folder } from '../api/endpoints';
import type { Organization } from '../orgs/orgsApi';

export interface TreeFolder extends Folder {
	is_default?: boolean;
	depth?: number;
	user_permission?: 'read' | 'write' | 'admin' | string | null;
}

/** Where a folder sits: the personal section, or an organisation's (with the user's id). */
export type SectionScope =
	{ kind: 'personal' } | { kind: 'org'; org: Organization; userId: string | null };

export const MAX_FOLDER_DEPTH = 3;

export function isOrgAdmin(org: Organization, userId: string | null): boolean {
	if (org.user_role) return org.user_role === 'admin' || org.user_role === 'superadmin';
	return userId !== null && org.superadmin_id === userId;
}

export function mayEditFolder(folder: TreeFolder, scope: SectionScope): boolean {
	if (scope.kind === 'personal') return true;
	if (isOrgAdmin(scope.org, scope.userId)) return true;
	return folder.user_permission === 'write' || folder.user_permission === 'admin';
}

export const mayAddNotes = mayEditFolder;
export const hasFolderMenu = mayEditFolder;

export type FolderMenuItem =
	'new-note' | 'new-subfolder' | 'rename' | 'manage-access' | 'copy-id' | 'export' | 'delete';

export function folderDepth(folder: TreeFolder): number {
	return typeof folder.depth === 'number' ? folder.depth : 1;
}

/** The folder menu's items, in their order. */
export function folderMenuItems(folder: TreeFolder, scope: SectionScope): FolderMenuItem[] {
	const personal = scope.kind === 'personal';
	const edit = mayEditFolder(folder, scope);
	const admin = !personal && isOrgAdmin(scope.org, scope.userId);
	const notDefault = !folder.is_default;
	const items: FolderMenuItem[] = [];
	if (edit) items.push('new-note');
	if (edit && notDefault && folderDepth(folder) < MAX_FOLDER_DEPTH) items.push('new-subfolder');
	if (edit && notDefault) items.push('rename');
	if (admin && !folder.parent_id) items.push('manage-access');
	items.push('copy-id');
	if (personal || admin) items.push('export');
	if (edit && notDefault) items.push('delete');
	return items;
}

export const FOLDER_MENU_LABELS: Record<FolderMenuItem, string> = {
	'new-note': 'New Note',
	'new-subfolder': 'New Subfolder',
	rename: 'Rename folder',
	'manage-access': 'Manage access',
	'copy-id': 'Copy folder ID',
	export: 'Export folder',
	delete: 'Delete folder'
};

export const FOLDER_NAME_LIMIT = 100;

/** The check of a folder's new name; null when it may be sent. */
export function folderNameProblem(name: string): string | null {
	const trimmed = name.trim();
	if (!trimmed) return 'Folder name is required';
	if (trimmed.length > FOLDER_NAME_LIMIT) return 'Folder name must be 100 characters or less';
	return null;
}
