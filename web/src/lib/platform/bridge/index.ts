export type { DesktopEvent, InvokeArgs, InvokeOptions, LaunchRecord } from './bridge';
export { DesktopUnavailableError } from './bridge';
export { isDesktopApp, isMacPlatform, isWindows, isWindowsPlatform } from './platform';
export { FolderRootNotFoundError, parseCommandError, type CommandError } from './errors';
export { assetUrl, Channel, CHANNEL_REFERENCE_PREFIX, listen, type UnlistenFn } from './ipc';
export { launchRecord } from './launch';
export { getIdentifier, getName, getVersion } from './app-info';
export { readImage, writeText } from './clipboard';
export { DEEP_LINK_EVENT, getCurrentDeepLinks, onOpenUrl } from './deep-link';
export {
	ask,
	confirm,
	message,
	openDialog,
	saveDialog,
	type DialogFilter,
	type MessageKind,
	type MessageOptions,
	type OpenDialogOptions,
	type SaveDialogOptions
} from './dialog';
export { openUrl, revealItemInDir } from './opener';
export { basename, dirname, downloadDir, join, resolveDirectory, type BaseDirectory } from './path';
export {
	closeWindow,
	destroyWindow,
	focusWindow,
	FOCUS_CHANGED_EVENT,
	minimizeWindow,
	onFocusChanged,
	setWebviewZoom,
	setWindowTheme,
	setWindowTitle,
	unminimizeWindow,
	windowIsMinimized,
	type WindowTheme
} from './window';
