/** The pickers of the import dialogs: one text file, or a folder of notes walked for import. */
import { openDialog } from '$lib/platform/bridge';
import { MAX_IMPORT_FILES } from '../db';
import { isInIgnoredDir } from '../scanConfig';
import { fsReadDir, fsReadTextFile } from './native';
import { baseName, joinPath } from './paths';

const MAX_IMPORT_DEPTH = 10;

async function pickOne(options: Parameters<typeof openDialog>[0]): Promise<string | null> {
	const picked = await openDialog({ multiple: false, ...options });
	return typeof picked === 'string' ? picked : null;
}

export function pickDirectory(): Promise<string | null> {
	return pickOne({ directory: true });
}

/** A picked text file as a file object named after it. */
export async function pickFileForImport(): Promise<File | null> {
	const path = await pickOne({
		directory: false,
		filters: [{ name: 'Text files', extensions: ['md', 'txt'] }]
	});
	if (!path) return null;
	const read = await fsReadTextFile(path);
	return new File([read.content], baseName(path), { type: 'text/markdown' });
}

export interface ImportCandidate {
	name: string;
	path: string;
	file: File;
	size: number;
	lastModified: number;
}

/** Walks a picked folder for markdown and text files: 10 levels deep, at most 500 files. */
export async function scanFolderForImport(): Promise<{
	files: ImportCandidate[];
	folderName: string;
	limitReached: boolean;
} | null> {
	const root = await pickOne({ directory: true });
	if (!root) return null;
	const files: ImportCandidate[] = [];
	let limitReached = false;
	const walk = async (dir: string, relative: string, depth: number): Promise<void> => {
		if (depth >= MAX_IMPORT_DEPTH || limitReached) return;
		let entries;
		try {
			entries = await fsReadDir(dir);
		} catch {
			return;
		}
		for (const entry of entries) {
			if (limitReached) return;
			const path = relative ? `${relative}/${entry.name}` : entry.name;
			if (entry.is_dir) {
				if (!isInIgnoredDir(path, true)) await walk(joinPath(dir, entry.name), path, depth + 1);
				continue;
			}
			if (!/\.(md|txt)$/i.test(entry.name)) continue;
			if (files.length >= MAX_IMPORT_FILES) {
				limitReached = true;
				return;
			}
			try {
				const read = await fsReadTextFile(joinPath(dir, entry.name));
				const file = new File([read.content], entry.name, { type: 'text/markdown' });
				files.push({
					name: entry.name,
					path,
					file,
					size: file.size,
					lastModified: entry.mtime_ms ?? 0
				});
			} catch {
				// An unreadable file is left out.
			}
		}
	};
	await walk(root, '', 0);
	const topLevel = (f: ImportCandidate) => (f.path.includes('/') ? 1 : 0);
	files.sort((a, b) => topLevel(a) - topLevel(b) || a.path.localeCompare(b.path));
	return { files, folderName: baseName(root), limitReached };
}
