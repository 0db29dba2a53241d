/**
 * The tree's sections (the personal space, then one per organisation that has a space), their
 * folder order, and which folders the tree search shows.
 */
import type { Space } from '../api/endpoints';
import type { Organization } from '../orgs/orgsApi';
import type { TreeFolder } from './permissions';

export const PERSONAL = 'personal';
export const OPEN_SECTIONS_KEY = 'unified-folders-expanded-sections';

export interface TreeSection {
	key: string;
	org: Organization | null;
	spaceId: string | null;
	folders: TreeFolder[];
	foldersLoaded: boolean;
}

export function personalLabel(
	user: { name?: string | null; email?: string | null } | null
): string {
	if (user?.name) return user.name;
	const local = user?.email?.split('@')[0];
	return local || 'Personal';
}

/**
 * A space's folders without deleted ones, each with its level. A service that sends no depth
 * still gets three levels: the level is counted along the parents, since a folder taken for a
 * root would offer subfolders and accept drops below the third level.
 */
function live(folders: readonly TreeFolder[] | undefined): TreeFolder[] {
	const kept = (folders ?? []).filter((folder) => !folder.deleted_at);
	if (kept.every((folder) => typeof folder.depth === 'number')) return kept;
	const byId = new Map(kept.map((folder) => [folder.id, folder]));
	const levelOf = (folder: TreeFolder): number => {
		let level = 1;
		const seen = new Set([folder.id]);
		for (
			let up = byId.get(folder.parent_id ?? '');
			up && !seen.has(up.id);
			up = byId.get(up.parent_id ?? '')
		) {
			seen.add(up.id);
			level += 1;
		}
		return level;
	};
	return kept.map((folder) =>
		typeof folder.depth === 'number' ? folder : { ...folder, depth: levelOf(folder) }
	);
}

export function buildSections(
	personalSpace: Space | null,
	spaces: readonly Space[],
	organizations: readonly Organization[],
	foldersBySpace: Record<string, TreeFolder[]>
): TreeSection[] {
	const sections: TreeSection[] = [
		{
			key: PERSONAL,
			org: null,
			spaceId: personalSpace?.id ?? null,
			folders: live(personalSpace ? foldersBySpace[personalSpace.id] : []),
			foldersLoaded: !!personalSpace && personalSpace.id in foldersBySpace
		}
	];
	for (const org of organizations) {
		const space = spaces.find((s) => s.organization_id === org.id);
		if (!space) continue;
		sections.push({
			key: org.id,
			org,
			spaceId: space.id,
			folders: live(foldersBySpace[space.id]),
			foldersLoaded: space.id in foldersBySpace
		});
	}
	return sections;
}

/** Default folder first, then by name as people read it. */
export function sortFolders<T extends TreeFolder>(folders: readonly T[]): T[] {
	return [...folders].sort(
		(a, b) => Number(!!b.is_default) - Number(!!a.is_default) || a.name.localeCompare(b.name)
	);
}

/** Newest first. */
export function sortNotes<T extends { updated_at?: string | null }>(notes: readonly T[]): T[] {
	return [...notes].sort((a, b) => (b.updated_at ?? '').localeCompare(a.updated_at ?? ''));
}

export function childrenOf<T extends TreeFolder>(
	folders: readonly T[],
	parentId: string | null
): T[] {
	return sortFolders(folders.filter((f) => (f.parent_id ?? null) === parentId));
}

/** The stored open sections; a damaged value opens the personal section alone. */
export function readOpenSections(stored: string | null): Set<string> {
	if (stored === null) return new Set([PERSONAL]);
	try {
		const value: unknown = JSON.parse(stored);
		if (Array.isArray(value) && value.every((v) => typeof v === 'string')) return new Set(value);
	} catch {
		// falls through to the default
	}
	return new Set([PERSONAL]);
}

export function ancestorIds(folderId: string, folders: readonly TreeFolder[]): string[] {
	const byId = new Map(folders.map((f) => [f.id, f]));
	const out: string[] = [];
	let current = byId.get(folderId)?.parent_id ?? null;
	while (current && !out.includes(current)) {
		out.push(current);
		current = byId.get(current)?.parent_id ?? null;
	}
	return out;
}

export interface SearchView {
	/** Folders whose name holds the text, with all their descendants: all their notes show. */
	nameMatched: Set<string>;
	/** Roots shown per section key; a section missing here is hidden. */
	shownRoots: Map<string, TreeFolder[]>;
}

/**
 * The folders the tree search shows: name matches (with their subtrees) and folders holding a
 * matching note, under their roots; sections with neither are hidden.
 */
export function searchView(
	sections: readonly TreeSection[],
	text: string,
	foldersWithMatches: ReadonlySet<string>
): SearchView {
	const needle = text.trim().toLowerCase();
	const nameMatched = new Set<string>();
	const shownRoots = new Map<string, TreeFolder[]>();
	for (const section of sections) {
		const hits = new Set<string>();
		for (const folder of section.folders) {
			if (!folder.name.toLowerCase().includes(needle)) continue;
			nameMatched.add(folder.id);
			hits.add(folder.id);
			for (const below of section.folders) {
				if (ancestorIds(below.id, section.folders).includes(folder.id)) nameMatched.add(below.id);
			}
		}
		for (const folder of section.folders)
			if (foldersWithMatches.has(folder.id)) hits.add(folder.id);
		const roots = new Set<string>();
		for (const id of hits) {
			const chain = ancestorIds(id, section.folders);
			roots.add(chain.length ? chain[chain.length - 1]! : id);
		}
		const shown = childrenOf(section.folders, null).filter((root) => roots.has(root.id));
		if (shown.length) shownRoots.set(section.key, shown);
	}
	return { nameMatched, shownRoots };
}
