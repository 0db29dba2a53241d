/**
 * The page's path model. Paths that come back from the native side pass through
 * `normalizeWindowsPath`, so that one file has one spelling; `pathKey` is the form paths are
 * compared in (case-sensitively). On Linux both leave POSIX paths as they are; the Windows forms
 * still run and are tested, so the same page logic serves both.
 */

const DRIVE_PREFIX = /^[A-Za-z]:[/\\]/;
const VERBATIM_DRIVE = /^\\\\\?\\[A-Za-z]:[/\\]/;

/**
 * A verbatim drive path loses its "\\?\" prefix; drive paths get "/" separators; share paths and
 * everything else stay as they are.
 */
export function normalizeWindowsPath(path: string): string {
	if (path.startsWith('\\\\')) {
		return VERBATIM_DRIVE.test(path) ? path.slice(4).replace(/\\/g, '/') : path;
	}
	if (DRIVE_PREFIX.test(path)) return path.replace(/\\/g, '/');
	return path;
}

/** The comparison form: normalised, and share and drive paths with "/" throughout. */
export function pathKey(path: string): string {
	const normal = normalizeWindowsPath(path);
	if (normal.startsWith('\\\\') || /^[A-Za-z]:/.test(normal)) return normal.replace(/\\/g, '/');
	return normal;
}

export function joinPath(directory: string, name: string): string {
	return directory.endsWith('/') ? `${directory}${name}` : `${directory}/${name}`;
}

/** The parent directory, or null for a path without a "/". */
export function parentDirectory(path: string): string | null {
	const slashed = path.replace(/\\/g, '/');
	const last = slashed.lastIndexOf('/');
	if (last === -1) return null;
	if (last === 0) return '/';
	const parent = slashed.slice(0, last);
	return /^[A-Za-z]:$/.test(parent) ? `${parent}/` : parent;
}

/** The last non-empty segment, split at "/" and "\"; the whole path when there is none. */
export function baseName(path: string): string {
	const segments = path.split(/[/\\]/).filter((s) => s !== '');
	return segments[segments.length - 1] ?? path;
}

function segmentsOf(path: string): string[] {
	return path.split(/[/\\]/).filter((s) => s !== '');
}

/** How many leading segments are the user's home ("home/<user>", "Users/<user>", "C:/Users/<user>"). */
function homePrefixLength(segments: string[]): number {
	const [first, second] = segments;
	if (segments.length >= 2 && (first === 'Users' || first === 'home')) return 2;
	if (segments.length >= 3 && /^[A-Za-z]:$/.test(first ?? '') && second?.toLowerCase() === 'users')
		return 3;
	return 0;
}

/** The directories of a path below the user's home, joined with " › "; empty for one segment. */
export function locationLabel(path: string): string {
	const segments = segmentsOf(path);
	if (segments.length <= 1) return '';
	const dirs = segments.slice(0, -1);
	return dirs.slice(homePrefixLength(dirs)).join(' › ');
}

export interface Breadcrumb {
	label: string;
	path: string;
}

/**
 * One crumb per directory of a path: below the tracked root when the path lies under it, else
 * below the home, else below "/Volumes". Only the last two are shown when there are more.
 */
export function breadcrumbs(
	path: string,
	root?: string | null
): { items: Breadcrumb[]; truncated: boolean } {
	const segments = segmentsOf(path);
	const dirs = segments.slice(0, -1);
	const drive = /^[A-Za-z]:$/.test(segments[0] ?? '');
	let start = 0;
	const rootSegments = root ? segmentsOf(root) : [];
	if (root && rootSegments.length <= dirs.length && rootSegments.every((s, i) => dirs[i] === s)) {
		start = rootSegments.length;
	} else if (homePrefixLength(dirs) > 0) {
		start = homePrefixLength(dirs);
	} else if (dirs[0] === 'Volumes') {
		start = 1;
	}
	const items = dirs.slice(start).map((label, i) => {
		const joined = dirs.slice(0, start + i + 1).join('/');
		return { label, path: drive ? joined : `/${joined}` };
	});
	return items.length > 2
		? { items: items.slice(-2), truncated: true }
		: { items, truncated: false };
}

/** Directory + "/" + name for display, without a second separator. */
export function joinForDisplay(directory: string, name: string): string {
	return /[/\\]$/.test(directory) ? `${directory}${name}` : `${directory}/${name}`;
}

/** A relative href resolved against a note's directory; null when it climbs above the start. */
export function resolveRelativeHref(notePath: string, href: string): string | null {
	const dir = parentDirectory(notePath);
	if (dir === null) return null;
	const leading = dir.startsWith('/') ? '/' : '';
	const out = segmentsOf(dir);
	for (const segment of href.split('/')) {
		if (segment === '' || segment === '.') continue;
		if (segment === '..') {
			if (out.length === 0) return null;
			out.pop();
		} else {
			out.push(segment);
		}
	}
	return leading + out.join('/');
}

export interface NoteAssetsLocation {
	dir: string;
	assetsDir: string;
}

/** Where a note's own asset folder is: beside it, named after it with ".assets". */
export function noteAssetsLocation(notePath: string): NoteAssetsLocation | null {
	const path = notePath.replace(/\\/g, '/');
	const last = path.lastIndexOf('/');
	if (last === -1) return null;
	const name = path.slice(last + 1);
	const dot = name.lastIndexOf('.');
	const stem = dot === -1 ? name : name.slice(0, dot);
	if (stem === '') return null;
	let dir = path.slice(0, last);
	if (dir === '') dir = '/';
	else if (/^[A-Za-z]:$/.test(dir)) dir = `${dir}/`;
	return { dir, assetsDir: joinPath(dir, `${stem}.assets`) };
}

/** The link from a note to a file: "./name" in the same directory, else through "../" steps. */
export function relativeLinkPath(notePath: string, filePath: string): string {
	const noteDirs = segmentsOf(notePath.replace(/\\/g, '/')).slice(0, -1);
	const fileSegments = segmentsOf(filePath.replace(/\\/g, '/'));
	const fileName = fileSegments.pop() ?? '';
	let common = 0;
	while (
		common < noteDirs.length &&
		common < fileSegments.length &&
		noteDirs[common] === fileSegments[common]
	) {
		common += 1;
	}
	if (common === noteDirs.length && common === fileSegments.length) return `./${fileName}`;
	const up = noteDirs.length - common;
	const prefix = up === 0 ? './' : '../'.repeat(up);
	return (
		prefix +
		fileSegments
			.slice(common)
			.map((s) => `${s}/`)
			.join('') +
		fileName
	);
}

/**
 * A folder that stands for a whole device: the file system root, a drive, a share root, or a
 * mount point under "/Volumes", "/mnt", "/media" or "/run/media". A tracked folder there whose
 * root cannot be seen is not taken for deleted.
 */
export function isMountRoot(path: string): boolean {
	const key = pathKey(path).replace(/\/+$/, '');
	if (key === '' || /^[A-Za-z]:$/.test(key)) return true;
	if (/^\/\/\?\/unc\/[^/]+\/[^/]+$/i.test(key)) return true;
	if (/^\/\/[^/?]+\/[^/]+$/.test(key)) return true;
	const segments = key.split('/').filter((s) => s !== '');
	if (!key.startsWith('/')) return false;
	const [first, second] = segments;
	if ((first === 'Volumes' || first === 'mnt') && segments.length === 2) return true;
	if (first === 'media' && (segments.length === 2 || segments.length === 3)) return true;
	return first === 'run' && second === 'media' && segments.length === 4;
}

/** Splits a folder-relative path at "/", dropping empty and "." segments; null for a bad one. */
export function splitSegments(path: string): string[] | null {
	const segments = path.split('/').filter((s) => s !== '' && s !== '.');
	for (const segment of segments) {
		if (segment === '..' || segment.includes('\\') || segment.trim() === '') return null;
	}
	return segments;
}
