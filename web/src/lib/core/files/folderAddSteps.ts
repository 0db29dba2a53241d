/**
 * The steps of the last folder add, each with its time (ms of the page clock), so that a test
 * that waits too long for an add can say where it stood. Nothing reads them in normal use.
 */
const steps: { step: string; at: number }[] = [];

/** Starts a new record (a new add began). */
export function beginFolderAddSteps(): void {
	steps.length = 0;
}

export function folderAddStep(name: string): void {
	steps.push({ step: name, at: Math.round(performance.now()) });
}

export function lastFolderAddSteps(): { step: string; at: number }[] {
	return [...steps];
}
