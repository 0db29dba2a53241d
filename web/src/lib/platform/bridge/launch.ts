import { pageGlobal, type LaunchRecord } from './bridge';

/** The native side's record of how this run started; null outside the desktop host. */
export function launchRecord(): LaunchRecord | null {
	const record: unknown = pageGlobal()?.__TEVRA_LAUNCH__;
	if (record === null || typeof record !== 'object') return null;
	const { deliberatePreviousExit, afterAppliedUpdate, id } = record as Record<string, unknown>;
	if (
		typeof deliberatePreviousExit !== 'boolean' ||
		typeof afterAppliedUpdate !== 'boolean' ||
		typeof id !== 'string'
	) {
		return null;
	}
	return { deliberatePreviousExit, afterAppliedUpdate, id };
}
