import { openerOpenUrl, openerRevealItemInDir } from './commands.generated';

/**
 * Opens a web, mail or telephone address with the system's handler. Rejects with "Not allowed
 * to open url ..." for any other kind of address, and when the handler fails.
 */
export async function openUrl(url: string): Promise<void> {
	await openerOpenUrl({ url });
}

/** Shows a file or folder (an absolute path) in the system's file manager. */
export async function revealItemInDir(path: string): Promise<void> {
	await openerRevealItemInDir({ path });
}
