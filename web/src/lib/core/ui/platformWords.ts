/**
 * The words that name the system's file manager and bin. Linux takes the Windows forms worded
 * for Linux; macOS keeps its own.
 */
import { isMacPlatform } from '$lib/platform/bridge/platform';

export interface PlatformWords {
	fileManager: string;
	bin: string;
	reveal: string;
	moveToBin: string;
	/** "… will be moved to the Trash. You can put it back from there." */
	movedToBin(name: string): string;
	/** The rename dialog's hint. */
	renameHint: string;
	/** Ctrl or Cmd, for tooltips. */
	modifier: string;
}

export function platformWords(mac: boolean = isMacPlatform()): PlatformWords {
	const fileManager = mac ? 'Finder' : 'File Manager';
	const bin = 'Trash';
	return {
		fileManager,
		bin,
		reveal: `Reveal in ${fileManager}`,
		moveToBin: `Move to ${bin}`,
		movedToBin: (name) =>
			`"${name}" and everything inside it will be moved to the ${bin}. You can put it back from there.`,
		renameHint: `The file stays in the same folder. Move it in ${fileManager} if you need it elsewhere.`,
		modifier: mac ? '⌘' : 'Ctrl'
	};
}
