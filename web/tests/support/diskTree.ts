/**
 * Small folders on the real disk for command-host tests: make one from a table of paths, and
 * fingerprint a whole tree (every path with the hash of its bytes) to show what changed.
 */
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';

/** Writes the files (path → text; a path ending in "/" makes an empty folder) under `root`. */
export function makeTree(root: string, files: Record<string, string>): string {
	mkdirSync(root, { recursive: true });
	for (const [path, content] of Object.entries(files)) {
		const full = join(root, path);
		if (path.endsWith('/')) {
			mkdirSync(full, { recursive: true });
			continue;
		}
		mkdirSync(dirname(full), { recursive: true });
		writeFileSync(full, content);
	}
	return root;
}

/** Every file and folder under `root`: relative path → hash of the bytes ("dir" for folders). */
export function treeFingerprint(root: string): Record<string, string> {
	const out: Record<string, string> = {};
	if (!existsSync(root)) return out;
	const walk = (dir: string) => {
		for (const name of readdirSync(dir).sort()) {
			const full = join(dir, name);
			const key = relative(root, full);
			if (statSync(full).isDirectory()) {
				out[`${key}/`] = 'dir';
				walk(full);
			} else {
				out[key] = createHash('sha1').update(readFileSync(full)).digest('hex');
			}
		}
	};
	walk(root);
	return out;
}

/** The names in a Trash's "files" folder. */
export function trashedNames(dataHome: string): string[] {
	const files = join(dataHome, 'Trash', 'files');
	return existsSync(files) ? readdirSync(files).sort() : [];
}
