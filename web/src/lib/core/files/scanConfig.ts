/**
 * Which files of a tracked folder the page tracks, which directories it never enters, which names
 * are images, and how typed names and paths are checked. One table feeds the native scan, the
 * native watch and the page's own path tests, so that all three classify a path alike.
 */
import { writable, type Readable } from 'svelte/store';

// ------------------------------------------------------------------ fixed lists

export const IGNORED_DIRS: readonly string[] = [
	'.git',
	'node_modules',
	'.next',
	'.nuxt',
	'dist',
	'build',
	'coverage',
	'.svelte-kit',
	'.venv',
	'venv',
	'__pycache__',
	'.pytest_cache',
	'.mypy_cache',
	'.ruff_cache',
	'.idea',
	'.vscode',
	'.DS_Store',
	'target',
	'.cargo',
	'.gradle'
];
export const IGNORED_DIR_PATHS: readonly string[] = ['.claude/worktrees'];
export const TRACKED_EXTENSIONS: readonly string[] = [
	'.md',
	'.yaml',
	'.yml',
	'.json',
	'.html',
	'.htm'
];
export const EXCLUDED_SUFFIXES: readonly string[] = ['-lock.json', '.tsbuildinfo'];
export const DOTTED_EXCLUDED_EXTENSIONS: readonly string[] = ['.json'];
export const IMAGE_EXTENSIONS: readonly string[] = [
	'png',
	'jpg',
	'jpeg',
	'gif',
	'webp',
	'bmp',
	'avif',
	'svg',
	'ico'
];
export const ASSET_EXTENSIONS: readonly string[] = IMAGE_EXTENSIONS.map((e) => `.${e}`);
export const HOME_FOLDER_MARKERS: readonly string[] = [
	'Documents',
	'Downloads',
	'Desktop',
	'Pictures',
	'Music',
	'Movies'
];
/** The only directories a home folder is entered through. */
export const AGENT_FOLDERS: readonly string[] = [
	'.claude',
	'.cursor',
	'.gemini',
	'.copilot',
	'.aider'
];
export const ADDED_FOLDER_MAX_DEPTH = 4;
export const SCAN_DIR_BUDGET = 50000;

const IMAGE_MEDIA_TYPES: Record<string, string> = {
	'image/png': 'png',
	'image/jpeg': 'jpg',
	'image/gif': 'gif',
	'image/webp': 'webp',
	'image/bmp': 'bmp',
	'image/avif': 'avif',
	'image/svg+xml': 'svg',
	'image/x-icon': 'ico',
	'image/vnd.microsoft.icon': 'ico'
};

const OS_METADATA_NAMES = new Set([
	'.ds_store',
	'thumbs.db',
	'desktop.ini',
	'icon\r',
	'.localized'
]);
const STAGING_FILE = /^\.tevrasyncd-tmp-tv-[0-9a-fA-F]{16}\.tvtmp$/;

// ------------------------------------------------------------------ names and kinds

const splitSegments = (path: string): string[] => path.split(/[/\\]/).filter((s) => s !== '');

/** The last segment of a path split at "/" and "\". */
function lastSegment(path: string): string {
	const segments = path.split(/[/\\]/);
	return segments[segments.length - 1] ?? '';
}

export type FileKind = 'md' | 'yaml' | 'json' | 'html';

export function isMarkdownPath(path: string): boolean {
	const name = lastSegment(path).toLowerCase();
	return (
		(name.endsWith('.md') || name.endsWith('.markdown')) && !path.split(/[/\\]/).includes('..')
	);
}

export function fileKind(path: string): FileKind {
	const name = lastSegment(path).toLowerCase();
	if (name.endsWith('.html') || name.endsWith('.htm')) return 'html';
	if (name.endsWith('.json')) return 'json';
	if (name.endsWith('.yaml') || name.endsWith('.yml')) return 'yaml';
	return 'md';
}

/** YAML, JSON and HTML files are shown, never written. */
export function isReadOnlyKind(path: string): boolean {
	return /\.(ya?ml|json|html?)$/i.test(lastSegment(path));
}

export const FILE_KIND_ICON_COLORS: Record<FileKind, string> = {
	md: 'var(--text-muted)',
	yaml: 'var(--file-icon-yaml)',
	json: 'var(--file-icon-json)',
	html: 'var(--file-icon-html)'
};

/** A name the folder scan keeps: a tracked extension, and not a lock file or a dotted JSON file. */
export function isTrackableName(name: string): boolean {
	const lower = name.toLowerCase();
	if (EXCLUDED_SUFFIXES.some((suffix) => lower.endsWith(suffix))) return false;
	if (lower.startsWith('.') && DOTTED_EXCLUDED_EXTENSIONS.some((ext) => lower.endsWith(ext)))
		return false;
	return TRACKED_EXTENSIONS.some((ext) => lower.endsWith(ext));
}

/** The image extension of a name (lower-cased), or null. */
export function imageExtension(name: string): string | null {
	const dot = name.lastIndexOf('.');
	if (dot <= 0) return null;
	const ext = name.slice(dot + 1).toLowerCase();
	return IMAGE_EXTENSIONS.includes(ext) ? ext : null;
}

export function isAssetName(name: string): boolean {
	return imageExtension(name) !== null;
}

export function imageExtensionForMediaType(mediaType: string): string | null {
	return IMAGE_MEDIA_TYPES[mediaType.toLowerCase()] ?? null;
}

// ------------------------------------------------------------------ ignored directories

/**
 * Whether a path lies inside an ignored directory: a directory segment is an ignored name
 * (case-sensitive), or the segments of an ignored directory path occur in a row.
 */
export function isInIgnoredDir(path: string, lastSegmentIsDir: boolean): boolean {
	const segments = splitSegments(path);
	const dirs = lastSegmentIsDir ? segments : segments.slice(0, -1);
	if (dirs.some((segment) => IGNORED_DIRS.includes(segment))) return true;
	return IGNORED_DIR_PATHS.some((entry) => {
		const pieces = entry.split('/');
		for (let at = 0; at + pieces.length <= dirs.length; at++) {
			if (pieces.every((piece, i) => dirs[at + i] === piece)) return true;
		}
		return false;
	});
}

/**
 * Whether a path lies in a top-level directory that the folder's scans never enter: a folder
 * entered only through some of its top-level directories (a home folder, through its agent
 * folders) tracks the files at its top and below those directories alone. Names compare
 * exactly, as the scan compares them.
 */
export function isOutsideRootDescent(
	path: string,
	lastSegmentIsDir: boolean,
	rootDescendOnly: readonly string[] | null | undefined
): boolean {
	if (!rootDescendOnly) return false;
	const segments = splitSegments(path);
	const top = (lastSegmentIsDir ? segments : segments.slice(0, -1))[0];
	return top !== undefined && !rootDescendOnly.includes(top);
}

// ------------------------------------------------------------------ excluded paths

/**
 * The comparison form of a path: "\" made "/" (the native filter converts them for every scan
 * and watch, so the page does too), NFC, lower case.
 */
export function pathComparisonKey(path: string): string {
	return path.replace(/\\/g, '/').normalize('NFC').toLowerCase();
}

type GlobToken =
	| { kind: 'literal'; ch: string }
	| { kind: 'question' }
	| { kind: 'star' }
	| { kind: 'recursive' }
	| { kind: 'prefix' };

interface ExcludedPattern {
	plain: string;
	prefix: string;
	slashless: boolean;
	tokens: GlobToken[] | null;
}

function compilePattern(pattern: string): ExcludedPattern {
	const plain = pathComparisonKey(pattern).replace(/^\/+|\/+$/g, '');
	const compiled: ExcludedPattern = {
		plain,
		prefix: `${plain}/`,
		slashless: !plain.includes('/'),
		tokens: null
	};
	if (!/[*?]/.test(plain)) return compiled;
	const chars = Array.from(plain);
	const tokens: GlobToken[] = [];
	for (let i = 0; i < chars.length;) {
		const c = chars[i] as string;
		if (c === '?') {
			tokens.push({ kind: 'question' });
			i += 1;
		} else if (c !== '*') {
			tokens.push({ kind: 'literal', ch: c });
			i += 1;
		} else {
			let end = i;
			while (chars[end] === '*') end += 1;
			const atSegmentStart = i === 0 || chars[i - 1] === '/';
			if (end - i === 2 && atSegmentStart && end === chars.length) {
				tokens.push({ kind: 'recursive' });
				i = end;
			} else if (end - i === 2 && atSegmentStart && chars[end] === '/') {
				tokens.push({ kind: 'prefix' });
				i = end + 1;
			} else {
				tokens.push({ kind: 'star' });
				i = end;
			}
		}
	}
	compiled.tokens = tokens;
	return compiled;
}

/** Whether the tokens consume a non-empty prefix of the key ending at its end or before a "/". */
function globMatches(pattern: ExcludedPattern, key: string[]): boolean {
	const n = key.length;
	if (n === 0) return false;
	let current: boolean[] = new Array<boolean>(n + 1).fill(false);
	current[0] = true;
	if (pattern.slashless) for (let i = 1; i <= n; i++) if (key[i - 1] === '/') current[i] = true;
	for (const token of pattern.tokens ?? []) {
		const next: boolean[] = new Array<boolean>(n + 1).fill(false);
		switch (token.kind) {
			case 'star':
				next[0] = current[0] as boolean;
				for (let i = 1; i <= n; i++)
					next[i] = !!current[i] || (!!next[i - 1] && key[i - 1] !== '/');
				break;
			case 'recursive':
				next[0] = current[0] as boolean;
				for (let i = 1; i <= n; i++) next[i] = !!current[i] || !!next[i - 1];
				break;
			case 'prefix': {
				next[0] = current[0] as boolean;
				let reached = !!current[0];
				for (let i = 1; i <= n; i++) {
					next[i] = !!current[i] || (reached && key[i - 1] === '/');
					reached = reached || !!current[i];
				}
				break;
			}
			case 'question':
				for (let i = 1; i <= n; i++) next[i] = !!current[i - 1] && key[i - 1] !== '/';
				break;
			case 'literal':
				for (let i = 1; i <= n; i++) next[i] = !!current[i - 1] && key[i - 1] === token.ch;
				break;
		}
		current = next;
	}
	for (let i = 1; i <= n; i++) if (current[i] && (i === n || key[i] === '/')) return true;
	return false;
}

const compiledLists = new WeakMap<readonly string[], ExcludedPattern[]>();

function compiledList(patterns: readonly string[]): ExcludedPattern[] {
	let compiled = compiledLists.get(patterns);
	if (!compiled) {
		compiled = patterns.map(compilePattern);
		compiledLists.set(patterns, compiled);
	}
	return compiled;
}

/**
 * Whether a folder-relative path is excluded: a plain pattern excludes itself and everything
 * under it from the root; a wildcard pattern without "/" matches at any depth.
 */
export function isExcludedPath(relativePath: string, patterns: readonly string[]): boolean {
	if (patterns.length === 0) return false;
	const key = pathComparisonKey(relativePath);
	let chars: string[] | null = null;
	for (const pattern of compiledList(patterns)) {
		if (pattern.plain === '') continue;
		if (pattern.tokens === null) {
			if (key === pattern.plain || key.startsWith(pattern.prefix)) return true;
			continue;
		}
		chars ??= Array.from(key);
		if (globMatches(pattern, chars)) return true;
	}
	return false;
}

// ------------------------------------------------------------------ gitignore

/** The lines of a root ".gitignore" that take part: trimmed, not empty, not comments. */
export function parseGitignore(content: string): string[] {
	return content
		.split(/\r?\n|\r/)
		.map((line) => line.trim())
		.filter((line) => line !== '' && !line.startsWith('#'));
}

function gitignoreMatches(
	path: string,
	name: string,
	isDirectory: boolean,
	rawPattern: string
): boolean {
	const pattern = rawPattern.toLowerCase();
	if (pattern.startsWith('!')) return false;
	if (pattern.startsWith('/')) {
		let rest = pattern.slice(1);
		const dirOnly = rest.endsWith('/');
		rest = rest.replace(/\/$/, '');
		if (rest === '' || (dirOnly && !isDirectory && path === rest)) return false;
		return path === rest || path.startsWith(`${rest}/`);
	}
	if (pattern.endsWith('/')) {
		const dir = pattern.slice(0, -1);
		return (isDirectory && name === dir) || path.includes(`/${dir}/`);
	}
	if (pattern.includes('*')) {
		return pattern.startsWith('*.') && name.endsWith(pattern.slice(1));
	}
	return (
		name === pattern ||
		path === pattern ||
		path.startsWith(`${pattern}/`) ||
		path.includes(`/${pattern}/`) ||
		path.endsWith(`/${pattern}`)
	);
}

/** Whether the root ".gitignore" hides a folder-relative path (negation is not supported). */
export function isHiddenByGitignore(
	path: string,
	patterns: readonly string[],
	isDirectory: boolean
): boolean {
	if (path === '') return false;
	if (isInIgnoredDir(path, isDirectory)) return true;
	const lower = path.toLowerCase();
	const segments = lower.split('/');
	for (let i = 1; i < segments.length; i++) {
		const ancestor = segments.slice(0, i).join('/');
		const name = segments[i - 1] as string;
		if (patterns.some((p) => gitignoreMatches(ancestor, name, true, p))) return true;
	}
	const name = segments[segments.length - 1] as string;
	return patterns.some((p) => gitignoreMatches(lower, name, isDirectory, p));
}

/** A file the folder tracks: a trackable name, not hidden by gitignore, not excluded. */
export function isTrackableInFolder(
	relativePath: string,
	gitignorePatterns: readonly string[],
	excludedPaths: readonly string[]
): boolean {
	return (
		isTrackableName(lastSegment(relativePath)) &&
		!isHiddenByGitignore(relativePath, gitignorePatterns, false) &&
		!isExcludedPath(relativePath, excludedPaths)
	);
}

/** A directory holding only operating-system clutter, "._" files and staging files counts as empty. */
export function isDirectoryEffectivelyEmpty(names: readonly string[]): boolean {
	return names.every(
		(name) =>
			OS_METADATA_NAMES.has(name.toLowerCase()) || name.startsWith('._') || STAGING_FILE.test(name)
	);
}

// ------------------------------------------------------------------ native configurations

/** The filter part shared by the scan and the watch. */
export interface FilterConfig {
	ignoredDirs: string[];
	ignoredDirPaths: string[];
	trackedExtensions: string[];
	assetExtensions: string[];
	excludedSuffixes: string[];
	dottedExcludedExtensions: string[];
	excludedPaths: string[];
}

export interface ScanTreeConfig extends FilterConfig {
	maxDepth: number | null;
	dirBudget: number;
	rootDescendOnly: string[] | null;
	scanId: string;
	emitProgress: boolean;
	fingerprint: boolean;
	checkGitignore: boolean;
}

export interface WatchFilterConfig extends FilterConfig {
	emptyDirs: string[];
}

export function filterConfig(excludedPaths: readonly string[]): FilterConfig {
	return {
		ignoredDirs: [...IGNORED_DIRS],
		ignoredDirPaths: [...IGNORED_DIR_PATHS],
		trackedExtensions: [...TRACKED_EXTENSIONS],
		assetExtensions: [...ASSET_EXTENSIONS],
		excludedSuffixes: [...EXCLUDED_SUFFIXES],
		dottedExcludedExtensions: [...DOTTED_EXCLUDED_EXTENSIONS],
		excludedPaths: [...excludedPaths]
	};
}

export interface ScanOptions {
	maxDepth?: number | null;
	rootDescendOnly?: readonly string[] | null;
	scanId?: string;
	emitProgress?: boolean;
	fingerprint?: boolean;
	checkGitignore?: boolean;
}

export function scanTreeConfig(
	excludedPaths: readonly string[],
	options: ScanOptions = {}
): ScanTreeConfig {
	return {
		...filterConfig(excludedPaths),
		maxDepth: options.maxDepth ?? null,
		dirBudget: SCAN_DIR_BUDGET,
		rootDescendOnly: options.rootDescendOnly ? [...options.rootDescendOnly] : null,
		scanId: options.scanId ?? '',
		emitProgress: options.emitProgress ?? false,
		fingerprint: options.fingerprint ?? false,
		checkGitignore: options.checkGitignore ?? false
	};
}

export function watchFilterConfig(
	excludedPaths: readonly string[],
	emptyDirs: readonly string[]
): WatchFilterConfig {
	return { ...filterConfig(excludedPaths), emptyDirs: [...emptyDirs] };
}

// ------------------------------------------------------------------ show-gitignored preference

export const SHOW_GITIGNORED_KEY = 'desktop-show-gitignored';

function readShowGitignored(): boolean {
	try {
		return globalThis.localStorage?.getItem(SHOW_GITIGNORED_KEY) !== 'false';
	} catch {
		return true;
	}
}

const showGitignoredStore = writable(readShowGitignored());

/** Whether gitignored files are shown (and gitignore rules not applied): the default. */
export const showGitignoredFiles: Readable<boolean> = { subscribe: showGitignoredStore.subscribe };

export function getShowGitignored(): boolean {
	return readShowGitignored();
}

export function setShowGitignoredPreference(shown: boolean): void {
	try {
		globalThis.localStorage?.setItem(SHOW_GITIGNORED_KEY, shown ? 'true' : 'false');
	} catch {
		// The session still follows the choice.
	}
	showGitignoredStore.set(shown);
}

// ------------------------------------------------------------------ naming rules

/** A new note's name: ".md" appended unless it ends so already; nothing else changed. */
export function withMarkdownExtension(name: string): string {
	return name.toLowerCase().endsWith('.md') ? name : `${name}.md`;
}

/** Joins a directory and a relative name, with one "/" between non-empty parts. */
export function joinRelative(directory: string, name: string): string {
	const clean = (part: string) =>
		part
			.trim()
			.replace(/[/\\]{2,}/g, '/')
			.replace(/^[/\\]+|[/\\]+$/g, '');
	const parts = [clean(directory), clean(name)].filter((p) => p !== '');
	return parts.join('/');
}

const RESERVED_NAME = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;

/** Null for a valid path segment, else the refusal. */
export function validateSegment(segment: string): string | null {
	if (segment === '') return 'Path contains empty segment';
	if (segment === '.' || segment === '..') return 'Path traversal is not allowed';
	if (segment.includes('\0')) return 'Invalid characters in file name';
	if (/[<>:"|?*]/.test(segment)) return `Invalid characters in "${segment}"`;
	const dot = segment.lastIndexOf('.');
	const stem = dot === -1 ? segment : segment.slice(0, dot);
	if (RESERVED_NAME.test(stem)) return `"${segment}" is a reserved name`;
	return null;
}

/** Null for a valid relative path typed by the user, else the refusal. */
export function validateRelativePath(path: string): string | null {
	if (path.trim() === '') return 'File name is required';
	if (/^[/\\]/.test(path) || /^[A-Za-z]:[/\\]/.test(path)) return 'Absolute paths are not allowed';
	const segments = path
		.replace(/\\/g, '/')
		.split('/')
		.filter((s) => s !== '');
	if (segments.length === 0) return 'File name is required';
	for (const segment of segments) {
		const refused = validateSegment(segment.trim());
		if (refused) return refused;
	}
	return null;
}

/** Null for a valid new name of a rename, else the refusal. */
export function validateFileName(name: string): string | null {
	const trimmed = name.trim();
	if (trimmed === '') return 'File name is required';
	if (/[/\\]/.test(trimmed)) return 'File name cannot contain a path';
	return validateSegment(trimmed);
}

/** The Linux name of the bin that trashed items go to. */
export const TRASH_NAME = 'Trash';

export function trashConfirmation(name: string, isFolder: boolean): string {
	const what = isFolder
		? ' and everything inside it will be moved to the '
		: ' will be moved to the ';
	return `"${name}"${what}${TRASH_NAME}. You can put it back from there.`;
}
