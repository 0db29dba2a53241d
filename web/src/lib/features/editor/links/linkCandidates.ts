/**
 * The files a link can point at: the link dialog's files of the note's own folder, and the
 * wiki-link suggestions across the tracked folders, each filtered and ranked by name as the
 * workspace ranks names.
 */
import type { LocalFile } from '$lib/core/files/db';
import { relativeLinkPath } from '$lib/core/files/backend/paths';
import { createResolver } from '$lib/core/files/linkExtraction';
import { compareNameMatches, nameMatch } from '$lib/core/search/nameMatch';

const collator = new Intl.Collator(undefined);

/** A name as a link shows it: without ".md". */
export function linkDisplayName(name: string): string {
	return name.toLowerCase().endsWith('.md') ? name.slice(0, -3) : name;
}

/**
 * A path written as a markdown link destination: blanks, "<", ">", "(", ")", "#" and "%" are
 * percent-encoded so that the link reads back as this exact file.
 */
export function encodeLinkPath(path: string): string {
	return path.replace(/[\s<>()#%]/g, (c) =>
		c === '(' ? '%28' : c === ')' ? '%29' : encodeURIComponent(c)
	);
}

/** The address of a file as a link from the note: relative, encoded. */
export function fileLinkUrl(noteRelativePath: string, fileRelativePath: string): string {
	return encodeLinkPath(relativeLinkPath(noteRelativePath, fileRelativePath));
}

const present = (f: LocalFile) => f.folderId !== null && f.status !== 'missing';

function contains(file: LocalFile, folded: string): boolean {
	return (
		file.name.toLowerCase().includes(folded) || file.relativePath.toLowerCase().includes(folded)
	);
}

/** Files matching a filter, best name match first; all of them by `order` without a filter. */
function filterByName(
	files: LocalFile[],
	filter: string,
	order: (a: LocalFile, b: LocalFile) => number
): LocalFile[] {
	const folded = filter.trim().toLowerCase();
	if (folded === '') return files.sort(order);
	return files
		.filter((f) => contains(f, folded))
		.map((file) => ({ file, match: nameMatch(file.name, folded) }))
		.sort((a, b) => compareNameMatches(a.match, b.match, order(a.file, b.file)))
		.map((m) => m.file);
}

/** The link dialog's files: the other files of the note's folder, by relative path. */
export function linkDialogFiles(
	files: readonly LocalFile[],
	note: { id: string; folderId: string | null },
	filter: string
): LocalFile[] {
	if (note.folderId === null) return [];
	const mine = files.filter((f) => present(f) && f.folderId === note.folderId && f.id !== note.id);
	return filterByName(mine, filter, (a, b) => collator.compare(a.relativePath, b.relativePath));
}

export interface WikiLinkCandidate {
	file: LocalFile;
	/** The shortest text a wiki link needs to reach this file. */
	target: string;
}

export const WIKI_LINK_CANDIDATE_LIMIT = 15;

/**
 * Wiki-link suggestions: files of the tracked folders that a wiki link can reach, matching the
 * query, by name. Targets are worked out only for the files that make the list.
 */
export function wikiLinkCandidates(
	files: readonly LocalFile[],
	sourceFolderId: string | null,
	query: string
): WikiLinkCandidate[] {
	const resolver = createResolver([...files]);
	const byName = (a: LocalFile, b: LocalFile) =>
		collator.compare(a.name, b.name) || collator.compare(a.relativePath, b.relativePath);
	const ranked = filterByName(files.filter(present), query, byName);
	const out: WikiLinkCandidate[] = [];
	for (const file of ranked) {
		const target = resolver.shortestWikilink(file, sourceFolderId);
		if (target !== null) out.push({ file, target });
		if (out.length === WIKI_LINK_CANDIDATE_LIMIT) break;
	}
	return out;
}
