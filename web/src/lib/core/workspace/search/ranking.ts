/** The order of search results: exact names, outside files, folders, names, then content. */
import type { NameTier } from '$lib/core/search/nameMatch';
import type { LocalFile, LocalFolder } from '$lib/core/files/db/records';

export interface FileSearchResult {
	type: 'file';
	file: LocalFile;
	matchType: 'name' | 'content' | 'both';
	fileNameMatch: boolean;
	folderMatch: boolean;
	snippet?: string;
	contentPhraseMatch?: boolean;
	contentMatchedTerms?: number;
	contentMatchRanges?: [number, number][];
	nameMatchTier: NameTier;
	nameMatchIndex: number | null;
}

export interface FolderSearchResult {
	type: 'folder';
	folder: LocalFolder;
	matchType: 'folder';
	folderMatch: true;
}

export type LocalFileSearchResult = FileSearchResult | FolderSearchResult;

const collator = new Intl.Collator(undefined);
const isNameMatch = (r: LocalFileSearchResult) => r.matchType === 'name' || r.matchType === 'both';

// The flags that order results, most weighty first; a flag's bit is clear when it holds, so that
// the results holding it come first.
const NOT_EXACT = 8;
const NOT_OUTSIDE_BY_NAME = 4;
const NOT_FOLDER = 2;
const NOT_NAME_MATCH = 1;

/** What the rules compare, read once per result rather than at every comparison. */
interface Ranked {
	result: LocalFileSearchResult;
	flags: number;
	tier: number;
	index: number | null;
	phrase: boolean;
	terms: number;
	/** The folder's name, or the file's path. */
	text: string;
}

function ranked(r: LocalFileSearchResult): Ranked {
	if (r.type === 'folder')
		return {
			result: r,
			flags: NOT_EXACT | NOT_OUTSIDE_BY_NAME | NOT_NAME_MATCH,
			tier: 4,
			index: null,
			phrase: false,
			terms: 0,
			text: r.folder.name
		};
	const byName = isNameMatch(r);
	return {
		result: r,
		flags:
			(r.nameMatchTier === 0 ? 0 : NOT_EXACT) |
			(r.file.folderId === null && byName ? 0 : NOT_OUTSIDE_BY_NAME) |
			NOT_FOLDER |
			(byName ? 0 : NOT_NAME_MATCH),
		tier: r.nameMatchTier,
		index: r.nameMatchIndex,
		phrase: r.contentPhraseMatch === true,
		terms: r.contentMatchedTerms ?? 0,
		text: r.file.relativePath
	};
}

/**
 * The first rule that separates two results decides: an exact name, an outside file matched by
 * name, a folder (folders by name), a name match (by tier, then position with none last), then
 * for content the phrase and the number of terms; the path last.
 */
function compareRanked(a: Ranked, b: Ranked): number {
	if (a.flags !== b.flags) return a.flags - b.flags;
	if (!(a.flags & NOT_FOLDER)) return collator.compare(a.text, b.text);
	if (!(a.flags & NOT_NAME_MATCH)) {
		if (a.tier !== b.tier) return a.tier - b.tier;
		if (a.index !== b.index) {
			if (a.index === null) return 1;
			if (b.index === null) return -1;
			return a.index - b.index;
		}
	} else {
		if (a.phrase !== b.phrase) return a.phrase ? -1 : 1;
		if (a.terms !== b.terms) return b.terms - a.terms;
	}
	return collator.compare(a.text, b.text);
}

export function sortSearchResults(results: LocalFileSearchResult[]): LocalFileSearchResult[] {
	return results
		.map(ranked)
		.sort(compareRanked)
		.map((r) => r.result);
}
