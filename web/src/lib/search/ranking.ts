/** The order of search results: exact names, outside files, folders, names, then content. */
import { compareNameMatches, type NameTier } from '$lib/sidebar/nameMatch';
import type { LocalFile, LocalFolder } from '$lib/files/db/records';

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
const isExact = (r: LocalFileSearchResult) => r.type === 'file' && r.nameMatchTier === 0;
const isOutsideByName = (r: LocalFileSearchResult) =>
	r.type === 'file' && r.file.folderId === null && isNameMatch(r);

/** Sorts results; the first rule that separates two results decides. */
export function compareSearchResults(a: LocalFileSearchResult, b: LocalFileSearchResult): number {
	const first = (test: (r: LocalFileSearchResult) => boolean) => Number(test(b)) - Number(test(a));
	const byFlag = first(isExact) || first(isOutsideByName) || first((r) => r.type === 'folder');
	if (byFlag) return byFlag;
	if (a.type === 'folder' || b.type === 'folder')
		return a.type === 'folder' && b.type === 'folder'
			? collator.compare(a.folder.name, b.folder.name)
			: 0;
	const byName = first(isNameMatch);
	if (byName) return byName;
	const path = collator.compare(a.file.relativePath, b.file.relativePath);
	if (isNameMatch(a))
		return compareNameMatches(
			{ tier: a.nameMatchTier, index: a.nameMatchIndex },
			{ tier: b.nameMatchTier, index: b.nameMatchIndex },
			path
		);
	return (
		first((r) => r.type === 'file' && r.contentPhraseMatch === true) ||
		(b.contentMatchedTerms ?? 0) - (a.contentMatchedTerms ?? 0) ||
		path
	);
}

export function sortSearchResults(results: LocalFileSearchResult[]): LocalFileSearchResult[] {
	return [...results].sort(compareSearchResults);
}
