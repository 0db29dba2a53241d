import { invoke } from './ipc';

/** The desktop program's version text ("0.1.9"). */
export function getVersion(): Promise<string> {
	return invoke<string>('plugin:app|version');
}

/** The desktop program's product name. */
export function getName(): Promise<string> {
	return invoke<string>('plugin:app|name');
}

/** The application identifier, which names the per-user folders. */
export function getIdentifier(): Promise<string> {
	return invoke<string>('plugin:app|identifier');
}
