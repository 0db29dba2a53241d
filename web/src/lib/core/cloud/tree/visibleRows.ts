/**
 * The tree's rows as one flat list, in the order they show: a section header, then its folders
 * depth first (each open folder's child folders before its notes). The keyboard walks this list
 * and the component draws it, so both always agree on what comes next.
 */
import type { CloudNoteListEntry as TreeNote } from '../notes/cloudNote';
import type { TreeFolder } from './permissions';
import { childrenOf, sortNotes, type SearchView, type TreeSection } from './sections';

export type TreeRow =
	| { kind: 'section'; key: string; section: TreeSection; open: boolean }
	| {
			kind: 'folder';
			key: string;
			section: TreeSection;
			folder: TreeFolder;
			level: number;
			expanded: boolean;
	  }
	| {
			kind: 'note';
			key: string;
			section: TreeSection;
			note: TreeNote;
			folder: TreeFolder;
			level: number;
	  }
	| { kind: 'empty'; key: string; section: TreeSection };

export interface RowInputs {
	sections: readonly TreeSection[];
	openSections: ReadonlySet<string>;
	expanded: ReadonlySet<string>;
	notesByFolder: Record<string, readonly TreeNote[]>;
	/** With a search: which roots show, and which notes of folders not matched by name. */
	search: (SearchView & { matchingNotes: ReadonlySet<string> }) | null;
}

export function visibleRows(input: RowInputs): TreeRow[] {
	const rows: TreeRow[] = [];
	const { search } = input;
	for (const section of input.sections) {
		const roots = search ? search.shownRoots.get(section.key) : childrenOf(section.folders, null);
		if (search && !roots) continue;
		const open = input.openSections.has(section.key);
		rows.push({ kind: 'section', key: `s:${section.key}`, section, open });
		if (!open) continue;
		if (!search && section.foldersLoaded && section.folders.length === 0) {
			rows.push({ kind: 'empty', key: `e:${section.key}`, section });
			continue;
		}
		const walk = (folder: TreeFolder, level: number) => {
			const expanded = input.expanded.has(folder.id);
			rows.push({ kind: 'folder', key: `f:${folder.id}`, section, folder, level, expanded });
			if (!expanded) return;
			// The tree shows three levels of folders; the third shows notes only.
			if (level < 3)
				for (const child of childrenOf(section.folders, folder.id)) walk(child, level + 1);
			let notes = sortNotes(input.notesByFolder[folder.id] ?? []).filter((n) => !n.deleted_at);
			if (search && !search.nameMatched.has(folder.id))
				notes = notes.filter((n) => search.matchingNotes.has(n.id));
			for (const note of notes)
				rows.push({ kind: 'note', key: `n:${note.id}`, section, note, folder, level: level + 1 });
		};
		for (const root of roots ?? []) walk(root, 1);
	}
	return rows;
}

/** The next row whose label starts with the typed text, searching on from `from` and wrapping. */
export function typeaheadIndex(labels: readonly string[], from: number, typed: string): number {
	const needle = typed.toLowerCase();
	for (let step = 1; step <= labels.length; step++) {
		const at = (from + step) % labels.length;
		if (labels[at]!.toLowerCase().startsWith(needle)) return at;
	}
	return -1;
}
