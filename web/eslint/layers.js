/**
 * The page's layers, bottom up, and the folders ("units") inside them:
 *
 *   platform/<unit>   the native bridge, the generated command client, the window
 *   core/<unit>       markdown, the files database and backend, search, versions, the workspace
 *   features/<unit>   one folder per thing the user sees: tree, tabs, editor, history, search…
 *   app/              start-up and layout
 *   src/routes/       the pages
 *
 * A module imports only from its own layer or below, and from another unit only through
 * `$lib/…`, so every edge between folders can be read off its import line. The unit graph has no
 * cycle; `tools/page_folders.mjs` prints it and fails on one. Both the lint rule and that tool
 * resolve imports with the functions here.
 */
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const LAYERS = ['platform', 'core', 'features', 'app', 'routes'];

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const SRC = path.join(WEB, 'src');
export const LIB = path.join(SRC, 'lib');

/** The unit a file of src/ belongs to ("core/markdown", "app", "routes"), or null outside src/. */
export function unitOf(file) {
	const rel = path.relative(LIB, file);
	if (!rel.startsWith('..') && !path.isAbsolute(rel)) {
		const parts = rel.split(path.sep);
		if (parts[0] === 'app' || parts.length < 3) return parts[0];
		return `${parts[0]}/${parts[1]}`;
	}
	const fromSrc = path.relative(SRC, file);
	if (fromSrc.startsWith('..') || path.isAbsolute(fromSrc)) return null;
	// Routes and the page's entry files (hooks, the boot page) sit above everything.
	return 'routes';
}

/** The layer's rank: 0 for platform … 4 for routes. */
export function layerRank(unit) {
	return LAYERS.indexOf(unit.split('/')[0]);
}

const EXTENSIONS = ['', '.ts', '.js', '.svelte', '.svelte.ts', '/index.ts', '/index.js'];

/** The file a module specifier names from `fromFile`, or null for a package or a missing file. */
export function resolveImport(fromFile, specifier) {
	const bare = specifier.split('?')[0];
	let target;
	if (bare === '$lib' || bare.startsWith('$lib/')) target = path.join(LIB, bare.slice(4));
	else if (bare.startsWith('./') || bare.startsWith('../')) {
		target = path.resolve(path.dirname(fromFile), bare);
	} else return null;
	for (const extension of EXTENSIONS) {
		const candidate = target + extension;
		if (fs.existsSync(candidate) && fs.statSync(candidate).isFile()) return candidate;
	}
	return null;
}

/**
 * What is wrong with importing `specifier` from `fromFile`, or null: a module reaching a higher
 * layer, or a relative path that leaves its own unit.
 */
export function layerProblem(fromFile, specifier) {
	const from = unitOf(fromFile);
	if (from === null) return null;
	const target = resolveImport(fromFile, specifier);
	if (target === null) return null;
	const to = unitOf(target);
	if (to === null || to === from) return null;
	if (layerRank(to) > layerRank(from)) {
		return `${from} may not import ${to}: ${LAYERS[layerRank(from)]} sits below ${LAYERS[layerRank(to)]}`;
	}
	if (!specifier.startsWith('$lib') && from !== 'routes') {
		return `${from} reaches ${to} by a relative path; import it as $lib/${path.relative(LIB, target).replace(/\.(ts|js)$/, '')}`;
	}
	return null;
}
