/** The image button's pick: one picture through the native open dialog. */
import { openDialog } from '$lib/platform/bridge';
import { PICKABLE_IMAGE_EXTENSIONS } from './imageTypes';

export async function pickImagePath(): Promise<string | null> {
	const picked = await openDialog({
		multiple: false,
		filters: [{ name: 'Images', extensions: [...PICKABLE_IMAGE_EXTENSIONS] }]
	}).catch((error) => {
		console.error('[PromptEditor] The image dialog failed:', error);
		return null;
	});
	return typeof picked === 'string' ? picked : null;
}
