/**
 * The command palette's fixed actions, and how it matches them, folders and notes to typed text.
 */
import { readable, type Readable } from 'svelte/store';
import { uiStore } from '$lib/core/stores/uiStore';
import { themeStore } from '$lib/features/shell/theme';
import { openCloudPath } from './cloudRoutes';
import { openNewNoteDialog } from './newNote';

export interface PaletteAction {
	id: string;
	title: string;
	keywords: string;
	run: () => void;
}

export const PALETTE_LIMITS = { notes: 7, folders: 5, actions: 6 } as const;

const ACTIONS: readonly PaletteAction[] = [
	{ id: 'new-note', title: 'New note', keywords: 'create add note new', run: openNewNoteDialog },
	{
		id: 'new-folder',
		title: 'New folder',
		keywords: 'create add folder new',
		run: () => uiStore.openCreateFolderModal()
	},
	{
		id: 'toggle-theme',
		title: 'Toggle theme',
		keywords: 'dark light appearance mode',
		run: () => themeStore.toggle()
	},
	{
		id: 'view-recent',
		title: 'Go to My notes',
		keywords: 'recent personal sidebar view notes',
		run: () => {
			uiStore.requestSidebarViewMode('recent');
			uiStore.openSidebar();
		}
	},
	{
		id: 'view-folders',
		title: 'Go to Folders',
		keywords: 'folders tree sidebar view',
		run: () => {
			uiStore.requestSidebarViewMode('folders');
			uiStore.openSidebar();
		}
	},
	{
		id: 'go-orgs',
		title: 'Organizations',
		keywords: 'orgs organisations teams',
		run: () => void openCloudPath('/orgs')
	},
	{
		id: 'go-settings',
		title: 'Settings',
		keywords: 'preferences account profile',
		run: () => void openCloudPath('/settings')
	}
];

export const commandRegistry: Readable<readonly PaletteAction[]> = readable(ACTIONS);

export function matchActions(actions: readonly PaletteAction[], text: string): PaletteAction[] {
	const query = text.trim().toLowerCase();
	const found = query
		? actions.filter(
				(a) => a.title.toLowerCase().includes(query) || a.keywords.toLowerCase().includes(query)
			)
		: actions;
	return found.slice(0, PALETTE_LIMITS.actions);
}

export function matchFolders<T extends { name: string }>(folders: readonly T[], text: string): T[] {
	const query = text.toLowerCase();
	return folders
		.filter((f) => f.name.toLowerCase().includes(query))
		.slice(0, PALETTE_LIMITS.folders);
}

/** The palette's keys: where the selection goes, or what the key does. */
export type PaletteKeyAnswer = { select: number } | 'run' | 'close' | 'ignore' | null;

export function paletteKey(key: string, selected: number, count: number): PaletteKeyAnswer {
	const last = Math.max(0, count - 1);
	switch (key) {
		case 'ArrowDown':
			return { select: Math.min(selected + 1, last) };
		case 'ArrowUp':
			return { select: Math.max(selected - 1, 0) };
		case 'Home':
			return { select: 0 };
		case 'End':
			return { select: last };
		case 'Enter':
			return count > 0 ? 'run' : null;
		case 'Escape':
			return 'close';
		case 'Tab':
			return 'ignore';
		default:
			return null;
	}
}
