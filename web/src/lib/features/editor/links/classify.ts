/**
 * What a click on a link of a note asks for, decided from the link alone. Pure: the handler
 * (clicks.ts) carries the decision out. Web, mail and telephone addresses leave the program;
 * schemes that could run code or read the disk never do; everything else is a file of the
 * workspace or of the disk, or nothing this page can open.
 */
import { classifyLink } from '$lib/core/stores/links';

/** A link element of a note, as the click found it. */
export type ClickedLink =
	{ type: 'wiki'; target: string; heading: string | null } | { type: 'anchor'; href: string };

export type LinkClickAction =
	| { kind: 'wiki'; target: string; heading: string | null }
	| { kind: 'fragment'; id: string }
	| { kind: 'none' }
	| { kind: 'note'; noteId: string | null }
	| { kind: 'blocked'; href: string }
	| { kind: 'external'; href: string }
	| { kind: 'absolute'; path: string }
	| { kind: 'dotted-absolute' }
	| { kind: 'relative'; path: string; decoded: string; fragment: string | null }
	| { kind: 'unsupported' };

export interface ClassifyOptions {
	/** The host is Windows: drive paths are absolute, share paths are refused. */
	windows: boolean;
}

const OPENABLE_NAME = /\.(md|markdown|ya?ml|json)$/i;

export function decodeLinkText(text: string): string {
	try {
		return decodeURIComponent(text);
	} catch {
		return text;
	}
}

/** The path part of an href and its fragment (the text after the first "#"). */
function splitFragment(href: string): { path: string; fragment: string | null } {
	const hash = href.indexOf('#');
	if (hash === -1) return { path: href, fragment: null };
	return { path: href.slice(0, hash), fragment: href.slice(hash + 1) };
}

function segmentsOf(path: string, windows: boolean): string[] {
	return path.split(windows ? /[/\\]/ : '/');
}

/** The last segment names a note or a data file the editor opens. */
export function isOpenableName(path: string, windows = false): boolean {
	const segments = segmentsOf(path, windows).filter((s) => s !== '');
	return OPENABLE_NAME.test(segments[segments.length - 1] ?? '');
}

/**
 * A share path ("\\host\share", "\\?\UNC\host\share", or slashes mixed with backslashes) names
 * another machine: opening it would contact a host that the note chose.
 */
function isSharePath(text: string): boolean {
	return /^[\\/][\\/]/.test(text) && text.slice(0, 2) !== '//';
}

function isAbsolutePath(path: string, windows: boolean): boolean {
	if (path.startsWith('/')) return true;
	return windows && /^[A-Za-z]:[\\/]/.test(path);
}

export function classifyClickedLink(link: ClickedLink, options: ClassifyOptions): LinkClickAction {
	if (link.type === 'wiki') return { kind: 'wiki', target: link.target, heading: link.heading };
	const href = link.href;
	if (href.startsWith('#')) {
		const id = decodeLinkText(href.slice(1));
		return id === '' ? { kind: 'none' } : { kind: 'fragment', id };
	}
	const trimmed = href.trim();
	if (options.windows && isSharePath(trimmed)) return { kind: 'blocked', href: trimmed };
	const target = classifyLink(href);
	switch (target.kind) {
		case 'note-link':
			return { kind: 'note', noteId: target.noteId };
		case 'blocked':
			return { kind: 'blocked', href: target.href };
		case 'open-external':
			return { kind: 'external', href: target.href };
	}
	const { path, fragment } = splitFragment(target.href);
	const decoded = decodeLinkText(path);
	if (decoded === '') return { kind: 'unsupported' };
	if (isAbsolutePath(decoded, options.windows)) {
		if (!isOpenableName(decoded, options.windows)) return { kind: 'unsupported' };
		// Refused as written: resolving "." and ".." could walk a full path anywhere.
		const dotted = [path, decoded].some((p) =>
			segmentsOf(p, options.windows).some((s) => s === '.' || s === '..')
		);
		return dotted ? { kind: 'dotted-absolute' } : { kind: 'absolute', path: decoded };
	}
	// Any other scheme ("c:" off Windows, "vscode:", ...) is nothing a note may open here.
	if (/^[a-z][a-z0-9+.-]*:/i.test(decoded)) return { kind: 'unsupported' };
	return {
		kind: 'relative',
		path,
		decoded,
		fragment: fragment === null ? null : decodeLinkText(fragment)
	};
}
