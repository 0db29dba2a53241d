/**
 * Saving a finished document: in the desktop program through the save dialog and the export
 * write, which replaces a file only by renaming a finished copy over it; in a browser as a
 * download.
 */
import { ask, downloadDir, isDesktopApp, join, saveDialog } from '$lib/platform/bridge';
import { fsPathExists, fsWriteExportFile } from '$lib/platform/bridge/commands.generated';
import type { DialogFilter } from '$lib/platform/bridge/dialog';
import { downloadBlob } from './downloads';

export interface SaveRequest {
	bytes: Uint8Array;
	filename: string;
	mime: string;
	extension: string;
	formatLabel: string;
}

export type SaveOutcome = 'saved' | 'cancelled';

/** A desktop write that failed; its message is the write's own. */
export class ExportSaveError extends Error {
	constructor(message: string) {
		super(message);
		this.name = 'ExportSaveError';
	}
}

export interface SaveServices {
	isDesktop(): boolean;
	defaultPath(filename: string): Promise<string>;
	chooseSavePath(options: { defaultPath: string; filters: DialogFilter[] }): Promise<string | null>;
	writeExportFile(path: string, bytes: Uint8Array): Promise<unknown>;
	/** Whether something is at `path` (a failed look counts as something). */
	exists(path: string): Promise<boolean>;
	/** Asks before the file at `path`, which the dialog never named, is replaced. */
	confirmReplace(path: string): Promise<boolean>;
	download(bytes: Uint8Array, filename: string, mime: string): void;
}

export const defaultSaveServices: SaveServices = {
	isDesktop: isDesktopApp,
	async defaultPath(filename) {
		try {
			return await join(await downloadDir(), filename);
		} catch {
			return filename;
		}
	},
	chooseSavePath: (options) => saveDialog(options),
	// The bytes travel raw, the path in a header: a document sent as a JSON list of numbers
	// would be about four times its size.
	writeExportFile: (path, bytes) => fsWriteExportFile({ path, bytes }),
	exists: (path) => fsPathExists({ path }).catch(() => true),
	confirmReplace: (path) =>
		ask(`A file named "${fileNameOf(path)}" already exists. Do you want to replace it?`, {
			kind: 'warning'
		}),
	download: (bytes, filename, mime) => downloadBlob(bytes as BlobPart, filename, mime)
};

const fileNameOf = (path: string) => path.slice(path.lastIndexOf('/') + 1);

/** The extensions the export write accepts; any other name it refuses. */
const DOCUMENT_EXTENSIONS = ['pdf', 'docx'];

/**
 * The chosen path, with the format's extension when its name has no document extension. The
 * save dialog keeps a name typed without one as it stands, and the export write refuses such a
 * name; a name the user gave a document extension stays as chosen.
 */
export function withExtension(path: string, extension: string): string {
	const name = fileNameOf(path).toLowerCase();
	return DOCUMENT_EXTENSIONS.some((known) => name.endsWith(`.${known}`))
		? path
		: `${path}.${extension}`;
}

function messageOf(error: unknown): string {
	if (error instanceof Error) return error.message;
	if (typeof error === 'string') return error;
	if (error && typeof error === 'object' && 'message' in error)
		return String((error as { message: unknown }).message);
	return String(error);
}

/** Saves a document; "cancelled" when the user closed the dialog; throws `ExportSaveError`. */
export async function saveExportedFile(
	request: SaveRequest,
	services: SaveServices = defaultSaveServices
): Promise<SaveOutcome> {
	if (!services.isDesktop()) {
		services.download(request.bytes, request.filename, request.mime);
		return 'saved';
	}
	const path = await services.chooseSavePath({
		defaultPath: await services.defaultPath(request.filename),
		filters: [{ name: request.formatLabel, extensions: [request.extension] }]
	});
	if (!path) return 'cancelled';
	const target = withExtension(path, request.extension);
	// The dialog asked before replacing the name it was given, not the completed one.
	if (
		target !== path &&
		(await services.exists(target)) &&
		!(await services.confirmReplace(target))
	)
		return 'cancelled';
	try {
		await services.writeExportFile(target, request.bytes);
	} catch (error) {
		throw new ExportSaveError(messageOf(error));
	}
	return 'saved';
}
