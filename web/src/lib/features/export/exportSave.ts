/**
 * Saving a finished document: in the desktop program through the save dialog and the export
 * write, which replaces a file only by renaming a finished copy over it; in a browser as a
 * download.
 */
import { downloadDir, isDesktopApp, join, saveDialog } from '$lib/platform/bridge';
import { fsWriteExportFile } from '$lib/platform/bridge/commands.generated';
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
	download: (bytes, filename, mime) => downloadBlob(bytes as BlobPart, filename, mime)
};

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
	try {
		await services.writeExportFile(path, request.bytes);
	} catch (error) {
		throw new ExportSaveError(messageOf(error));
	}
	return 'saved';
}
