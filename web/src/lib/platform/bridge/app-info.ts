import { appIdentifier, appName, appVersion } from './commands.generated';

/** The desktop program's version text ("0.1.9"). */
export function getVersion(): Promise<string> {
	return appVersion();
}

/** The desktop program's product name. */
export function getName(): Promise<string> {
	return appName();
}

/** The application identifier, which names the per-user folders. */
export function getIdentifier(): Promise<string> {
	return appIdentifier();
}
