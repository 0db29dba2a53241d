export type { DesktopEvent, InvokeArgs, InvokeOptions, LaunchRecord } from './bridge';
export { DesktopUnavailableError } from './bridge';
export { isDesktopApp, isMacPlatform, isWindows, isWindowsPlatform } from './platform';
export { FolderRootNotFoundError, parseCommandError, type CommandError } from './errors';
export {
	assetUrl,
	Channel,
	CHANNEL_REFERENCE_PREFIX,
	invoke,
	invokeBytes,
	listen,
	type UnlistenFn
} from './ipc';
export { launchRecord } from './launch';
