/**
 * The documents of the meaning check: every CommonMark example and every markdown file shipped
 * inside the page's own node_modules (READMEs and changelogs by many authors).
 */
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { createRequire } from 'node:module';

export type Flavour = 'commonmark' | 'gfm';

export interface Document {
	name: string;
	text: string;
	flavour: Flavour;
}

const webDir = join(import.meta.dirname, '../..');
const require = createRequire(import.meta.url);

/** The CommonMark examples, with their tab arrows turned back into tabs. */
export function commonmarkExamples(): Document[] {
	const spec = require('commonmark-spec') as {
		tests: Array<{ markdown: string; number: number; section: string }>;
	};
	return spec.tests.map((t) => ({
		name: `example ${t.number} (${t.section})`,
		text: t.markdown.replace(/→/g, '\t'),
		flavour: 'commonmark'
	}));
}

function markdownFiles(dir: string, out: string[]): void {
	let entries: string[];
	try {
		entries = readdirSync(dir);
	} catch {
		return;
	}
	for (const entry of entries) {
		const path = join(dir, entry);
		let stat;
		try {
			stat = statSync(path);
		} catch {
			continue;
		}
		if (stat.isDirectory()) markdownFiles(path, out);
		else if (/\.(md|markdown)$/i.test(entry) && stat.size > 0) out.push(path);
	}
}

/** Every markdown file under web/node_modules, sorted by path. */
export function nodeModulesFiles(): Document[] {
	const paths: string[] = [];
	markdownFiles(join(webDir, 'node_modules'), paths);
	return paths.sort().map((path) => ({
		name: relative(webDir, path),
		text: readFileSync(path, 'utf8'),
		flavour: 'gfm'
	}));
}

/** A fixed sample of every n-th document, so that a quick run covers all kinds of file. */
export function sample<T>(items: readonly T[], every: number): T[] {
	return items.filter((_, i) => i % every === 0);
}
