/** The rules of a local note's editable title: the name shown, and what a typed name does. */
import { folderNameError } from '$lib/core/files/nameRules';

/** The name without a trailing ".md" (any case), and that extension as the file spells it. */
export function splitMarkdownName(name: string): { stem: string; extension: string } {
	const match = /\.md$/i.exec(name);
	return match
		? { stem: name.slice(0, match.index), extension: match[0] }
		: { stem: name, extension: '' };
}

/** The message a typed name earns, or null when it may be used. */
export function titleNameError(typed: string): string | null {
	return folderNameError(typed);
}

export type TitleCommit =
	{ kind: 'cancel' } | { kind: 'invalid'; message: string } | { kind: 'rename'; name: string };

/** What Enter does with the typed name: a blank or unchanged name cancels. */
export function commitTitle(typed: string, stem: string, extension: string): TitleCommit {
	const trimmed = typed.trim();
	if (trimmed === '' || trimmed === stem) return { kind: 'cancel' };
	const message = titleNameError(trimmed);
	if (message) return { kind: 'invalid', message };
	return { kind: 'rename', name: trimmed + extension };
}
