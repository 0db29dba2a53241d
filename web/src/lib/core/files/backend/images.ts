/** Images of notes: reading granted image bytes and saving pasted or dropped images beside a note. */
import { imageExtension } from '../scanConfig';
import { ownWrites } from './context';
import { baseName, joinPath, noteAssetsLocation, parentDirectory, relativeLinkPath } from './paths';
import type { Outcome } from './types';
import {
	fsCopyFile,
	fsCreateDirAll,
	fsReadBinaryFile,
	fsWriteBinaryFile
} from '$lib/platform/bridge/commands.generated';

export function readImageBytes(
	path: string,
	roots: string[],
	maxBytes: number
): Promise<Uint8Array> {
	return fsReadBinaryFile({ path, roots, maxBytes });
}

export type ImageSource =
	{ kind: 'bytes'; bytes: Uint8Array; extension: string } | { kind: 'path'; path: string };

/** Saves an image into the note's asset folder; answers the link to write into the note. */
export async function saveLocalImage(
	notePath: string,
	source: ImageSource
): Promise<Outcome<{ relativeSrc: string }>> {
	const noteDir = parentDirectory(notePath);
	const location = noteAssetsLocation(notePath);
	if (noteDir === null || location === null) return { ok: false, reason: 'no-path' };
	const extension =
		source.kind === 'bytes'
			? source.extension.toLowerCase().replace(/^\./, '')
			: imageExtension(baseName(source.path));
	if (!extension || imageExtension(`x.${extension}`) === null)
		return { ok: false, reason: 'invalid-extension' };
	const target = joinPath(location.assetsDir, `img-${crypto.randomUUID()}.${extension}`);
	try {
		await fsCreateDirAll({ path: location.assetsDir, root: noteDir });
		if (source.kind === 'bytes') {
			await fsWriteBinaryFile({
				path: target,
				bytes: source.bytes,
				root: noteDir
			});
		} else {
			await fsCopyFile({ src: source.path, dest: target, root: noteDir });
		}
		ownWrites.record(target);
	} catch (error) {
		console.error('[NativeFS] saveLocalImage failed:', error);
		return { ok: false, reason: 'error' };
	}
	return { ok: true, relativeSrc: relativeLinkPath(notePath, target) };
}
