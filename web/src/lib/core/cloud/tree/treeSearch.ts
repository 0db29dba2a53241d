/**
 * The tree's note search: which notes, folders and sections the service's answer points at, how
 * each way a search ends changes what the tree keeps, what opens by itself, and which line the
 * tree shows instead of rows.
 */
import type { Space } from '../api/endpoints';
import type { SearchOutcome, SearchResult } from '../search/searchNotes';
import { ancestorIds, PERSONAL, type SearchView, type TreeSection } from './sections';

/** How long the tree waits after the last keystroke before it asks the service. */
export const TREE_SEARCH_DELAY_MS = 350;
export const SEARCHING_MESSAGE = 'Searching…';
export const noMatchesMessage = (text: string) => `No folders or notes matching "${text}"`;

export interface NoteMatches {
	matchingNotes: Set<string>;
	foldersWithMatches: Set<string>;
	sectionsWithMatches: Set<string>;
	approximateNotes: Set<string>;
}

export interface TreeNoteSearch extends NoteMatches {
	/** Whose search the matches are: a kept answer never crosses to another user. */
	userId: string | null;
	searching: boolean;
	error: string | null;
	offline: boolean;
	cancelled: boolean;
}

export const noNoteMatches = (): NoteMatches => ({
	matchingNotes: new Set(),
	foldersWithMatches: new Set(),
	sectionsWithMatches: new Set(),
	approximateNotes: new Set()
});

export const idleTreeSearch = (userId: string | null = null): TreeNoteSearch => ({
	...noNoteMatches(),
	userId,
	searching: false,
	error: null,
	offline: false,
	cancelled: false
});

/**
 * The results the tree counts as note matches: a title match, or any result whose title holds
 * the text (the body and description matches belong to the sidebar's list, not the tree).
 */
export function noteMatches(
	results: readonly SearchResult[],
	text: string,
	personalSpaceId: string | null,
	spaces: readonly Space[]
): NoteMatches {
	const needle = text.trim().toLowerCase();
	const out = noNoteMatches();
	for (const result of results) {
		const inTitle = (result.title ?? '').toLowerCase().includes(needle);
		if (result.match_type !== 'title' && !inTitle) continue;
		out.matchingNotes.add(result.prompt_id);
		out.foldersWithMatches.add(result.folder_id);
		const section =
			result.space_id === personalSpaceId
				? PERSONAL
				: spaces.find((space) => space.id === result.space_id)?.organization_id;
		if (section) out.sectionsWithMatches.add(section);
		if (result.is_approximate) out.approximateNotes.add(result.prompt_id);
	}
	return out;
}

/** A search starts: the kept matches stay on screen only for the user who searched them. */
export function startTreeSearch(previous: TreeNoteSearch, userId: string | null): TreeNoteSearch {
	const kept = previous.userId === userId ? previous : idleTreeSearch(userId);
	return { ...kept, userId, searching: true, error: null, cancelled: false };
}

/** The tree's search state once a search has ended the given way. */
export function finishTreeSearch(
	previous: TreeNoteSearch,
	outcome: SearchOutcome,
	context: {
		userId: string | null;
		text: string;
		personalSpaceId: string | null;
		spaces: readonly Space[];
	}
): TreeNoteSearch {
	const base = idleTreeSearch(context.userId);
	switch (outcome.kind) {
		case 'success':
			return {
				...base,
				...noteMatches(outcome.results, context.text, context.personalSpaceId, context.spaces),
				offline: outcome.source === 'offline'
			};
		case 'superseded':
			return previous.userId === context.userId ? { ...previous, searching: false } : base;
		case 'cancelled':
			return { ...base, cancelled: true };
		case 'error':
			return { ...base, error: outcome.message };
	}
}

export interface OpenPlan {
	sections: string[];
	expand: string[];
	loadNotes: string[];
}

/**
 * What the search opens by itself: the sections with matches, every folder with matches and its
 * ancestors, and every name-matched folder with its ancestors and its section. `opened` holds the
 * section keys and folder ids opened already for this search text; nothing in it opens twice, so
 * a folder the user closes stays closed. The plan's entries are added to `opened`.
 */
export function autoOpenPlan(
	sections: readonly TreeSection[],
	view: SearchView,
	matches: NoteMatches,
	opened: Set<string>
): OpenPlan {
	const plan: OpenPlan = { sections: [], expand: [], loadNotes: [] };
	const openSection = (key: string) => {
		const mark = `s:${key}`;
		if (opened.has(mark)) return;
		opened.add(mark);
		plan.sections.push(key);
	};
	const expandFolder = (id: string, withNotes: boolean) => {
		if (!opened.has(`f:${id}`)) {
			opened.add(`f:${id}`);
			plan.expand.push(id);
		}
		if (withNotes && !opened.has(`n:${id}`)) {
			opened.add(`n:${id}`);
			plan.loadNotes.push(id);
		}
	};
	for (const key of matches.sectionsWithMatches) openSection(key);
	for (const section of sections) {
		const targets = section.folders.filter(
			(folder) => matches.foldersWithMatches.has(folder.id) || view.nameMatched.has(folder.id)
		);
		for (const folder of targets) {
			if (view.nameMatched.has(folder.id)) openSection(section.key);
			for (const up of ancestorIds(folder.id, section.folders).reverse()) expandFolder(up, false);
			expandFolder(folder.id, true);
		}
	}
	return plan;
}

/** The line shown in place of (or above) the rows; null when the rows speak for themselves. */
export function treeSearchMessage(
	state: Pick<TreeNoteSearch, 'searching' | 'error' | 'cancelled'>,
	text: string,
	rowsShown: number
): string | null {
	if (state.searching && rowsShown === 0) return SEARCHING_MESSAGE;
	if (state.error) return state.error;
	if (rowsShown === 0 && !state.cancelled && !state.searching) return noMatchesMessage(text);
	return null;
}
