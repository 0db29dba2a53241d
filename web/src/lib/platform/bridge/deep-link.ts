import { listen, type UnlistenFn } from './ipc';
import { deepLinkGetCurrent } from './commands.generated';

/** The event that carries the deep links of a later start, as a list. */
export const DEEP_LINK_EVENT = 'deep-link://new-url';

/** The deep links the app was started with (or last received); null when there were none. */
export function getCurrentDeepLinks(): Promise<string[] | null> {
	return deepLinkGetCurrent();
}

/** Calls the handler with the links of every later start that carries deep links. */
export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
	return listen<string[]>(DEEP_LINK_EVENT, (event) => handler(event.payload));
}
