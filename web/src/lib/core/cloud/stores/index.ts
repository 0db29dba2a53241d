export { spacesStore, selectedSpace, lastLoadedSpaces, type SpacesState } from './spaces';
export {
	foldersStore,
	foldersInSelectedSpace,
	selectedFolder,
	type FolderResult,
	type FoldersState
} from './folders';
export {
	recentNotesStore,
	recentTeamNotesStore,
	RECENT_PAGE_SIZE,
	type RecentState
} from './recentNotes';
export { versionsStore, type VersionsState } from './versions';
export { expandedFoldersStore, EXPANDED_FOLDERS_KEY } from './expandedFolders';
export * from './spaceHelpers';
