/**
 * A file moved to the Trash from the workspace goes from the tabs with it: every tab that showed
 * it closes (the active one gives way to the tab beside it, or to an empty tab), and the user is
 * told where the file went. A file that goes away on its own keeps its tab, which says it is
 * missing; one the user sent away has nothing left to show.
 */
import { get } from 'svelte/store';
import { readableName } from '$lib/core/files/nameBytes';
import { toastStore } from '$lib/core/stores/toastStore';
import { platformWords } from '$lib/core/ui/platformWords';
import { localFilesStore, workspaceRecords } from '$lib/core/workspace/store';
import { editorTabs } from './editorTabs';
import type { TabNavigator } from './navigation';
import { activeTab } from './tabModel';

export interface TrashFileDeps {
	/** Moves the file to the Trash; answers whether it went (the store reports its failures). */
	trash(fileId: string): Promise<boolean>;
	name(fileId: string): string | null;
	tabs: Pick<TabNavigator, 'editorTabs' | 'closeTab'>;
	notify(message: string): void;
}

export async function trashFile(
	fileId: string,
	deps: TrashFileDeps = defaultDeps()
): Promise<boolean> {
	const name = deps.name(fileId);
	if (!(await deps.trash(fileId))) return false;
	const state = get(deps.tabs.editorTabs);
	const showing = state.tabs.filter((tab) => tab.fileId === fileId);
	// The tabs behind first: the active one then gives way to a tab that stays.
	const active = activeTab(state).id;
	showing.sort((a, b) => Number(a.id === active) - Number(b.id === active));
	for (const tab of showing) await deps.tabs.closeTab(tab.id);
	if (name !== null) deps.notify(`Moved "${readableName(name)}" to the ${platformWords().bin}`);
	return true;
}

function defaultDeps(): TrashFileDeps {
	return {
		trash: (fileId) => localFilesStore.trashFileToOS(fileId),
		name: (fileId) => get(workspaceRecords).files.find((f) => f.id === fileId)?.name ?? null,
		tabs: editorTabs,
		notify: (message) => void toastStore.info(message)
	};
}
