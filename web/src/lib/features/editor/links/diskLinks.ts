/**
 * Following a relative link on the disk, for a note outside the tracked folders or a link that
 * leaves its folder: walked from the note's directory with the native probes, each ".." taken
 * from the canonical directory, so that a symbolic link climbs from where it really points.
 */
import { joinPath, parentDirectory } from '$lib/core/files/backend/paths';

export interface DiskProbes {
	canonicalize(path: string): Promise<string | null>;
	dirExists(path: string): Promise<boolean>;
	fileExists(path: string): Promise<boolean>;
}

/** The file a decoded relative link names from a note, or null when it is not there. */
export async function resolveLinkOnDisk(
	notePath: string,
	decodedLink: string,
	probes: DiskProbes
): Promise<string | null> {
	let dir = parentDirectory(notePath);
	if (dir === null) return null;
	const segments = decodedLink.split('/');
	const name = segments.pop() ?? '';
	if (name === '' || name === '.' || name === '..') return null;
	for (const segment of segments) {
		if (segment === '' || segment === '.') continue;
		if (segment === '..') {
			const canonical = await probes.canonicalize(dir);
			if (canonical === null) return null;
			dir = parentDirectory(canonical);
			if (dir === null) return null;
		} else {
			dir = joinPath(dir, segment);
		}
	}
	if (!(await probes.dirExists(dir))) return null;
	const file = joinPath(dir, name);
	return (await probes.fileExists(file)) ? file : null;
}
