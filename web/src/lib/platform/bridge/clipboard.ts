import { bridgeOrNull } from './bridge';
import { clipboardManagerWriteText } from './commands.generated';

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
