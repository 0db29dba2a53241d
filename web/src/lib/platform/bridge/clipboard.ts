import { bridgeOrNull } from './bridge';
import { clipboardManagerReadImage, clipboardManagerWriteText } from './commands.generated';

/**
 * The picture on the desktop's clipboard as PNG bytes (an image or screenshot another program
 * copied), or null when it holds none. Only the desktop app can read it.
 */
export async function readImage(): Promise<Uint8Array | null> {
	if (!bridgeOrNull()) return null;
	const png = await clipboardManagerReadImage();
	return png.length > 0 ? png : null;
}

/**
 * Puts text on the clipboard: the desktop's clipboard inside the desktop app, the browser's
 * elsewhere. Rejects when the clipboard refuses it.
 */
export async function writeText(text: string): Promise<void> {
	if (bridgeOrNull()) {
		await clipboardManagerWriteText({ text });
		return;
	}
	if (typeof navigator === 'undefined' || !navigator.clipboard) {
		throw new Error('The clipboard is not available');
	}
	await navigator.clipboard.writeText(text);
}
