/**
 * When the welcome dialog opens by itself (the first start of someone with no notes tracked
 * yet), what it stores once it was seen, and how its folder step counts a picked folder.
 */
import { writable } from 'svelte/store';

export const ONBOARDING_SHOWN_KEY = 'desktop-onboarding-shown';
/** Steps where the default Markdown app cannot be set from the program. */
export const ONBOARDING_STEP_COUNT = 3;

export const desktopOnboardingOpen = writable(false);
export const desktopOnboardingAutomatic = writable(false);

type KeyStorage = Pick<Storage, 'getItem' | 'setItem'>;

export interface AutoOpenDeps {
	storage: KeyStorage;
	hasSession: () => boolean;
	hasRecords: () => Promise<boolean>;
	/** False once the asking component went away. */
	stillWanted: () => boolean;
	isOpen: () => boolean;
}

export type AutoOpenOutcome =
	'already-shown' | 'existing-user' | 'opened' | 'unknown' | 'abandoned';

function markShown(storage: KeyStorage): void {
	try {
		storage.setItem(ONBOARDING_SHOWN_KEY, 'true');
	} catch {
		// the dialog may show once more; nothing else depends on the key
	}
}

function alreadyShown(storage: KeyStorage): boolean {
	try {
		return storage.getItem(ONBOARDING_SHOWN_KEY) === 'true';
	} catch {
		return false;
	}
}

export async function autoOpenOnboarding(deps: AutoOpenDeps): Promise<AutoOpenOutcome> {
	if (alreadyShown(deps.storage)) return 'already-shown';
	let existing: boolean;
	try {
		existing = deps.hasSession() || (await deps.hasRecords());
	} catch {
		return 'unknown';
	}
	if (!deps.stillWanted()) return 'abandoned';
	// Finished meanwhile (in another window, or by a test harness): stays closed.
	if (alreadyShown(deps.storage)) return 'already-shown';
	if (existing) {
		markShown(deps.storage);
		return 'existing-user';
	}
	if (!deps.isOpen()) {
		desktopOnboardingAutomatic.set(true);
		desktopOnboardingOpen.set(true);
	}
	return 'opened';
}

/** The Help menu's "Welcome to Tevra". */
export function openOnboardingFromMenu(): void {
	desktopOnboardingAutomatic.set(false);
	desktopOnboardingOpen.set(true);
}

/** Skip, Done and Escape: the dialog closes and counts as seen. */
export function finishOnboarding(storage: KeyStorage = localStorage): void {
	markShown(storage);
	desktopOnboardingOpen.set(false);
}

/** The picked folder's notes: files present on disk whose names end in ".md" or ".markdown". */
export function countMarkdownFiles(files: ReadonlyArray<{ name: string; status: string }>): number {
	return files.filter((file) => file.status !== 'missing' && /\.(md|markdown)$/i.test(file.name))
		.length;
}

export function markdownFilesText(count: number): string {
	return `${count} Markdown files found`;
}

/** What choosing a folder in the welcome dialog comes to. */
export type FolderChoice =
	{ kind: 'picked'; name: string; count: number } | { kind: 'failed' } | { kind: 'none' };

export interface FolderChoiceDeps {
	/** The tabs' opener: asks the current note's leave check, then the resolver for a file id. */
	openDocument(resolver: () => Promise<string | undefined>): Promise<unknown>;
	/** The folder picker; reports what came of it and answers a note to open, or null. */
	openFolder(
		onOutcome: (outcome: {
			kind: string;
			folder?: { name: string };
			files?: ReadonlyArray<{ name: string; status: string }>;
		}) => void
	): Promise<string | null>;
}

/**
 * Picks a folder through the tabs, so their leave check is asked first (a note whose text cannot
 * be saved is never replaced) and the note the folder opens becomes the active tab.
 */
export async function chooseOnboardingFolder(deps: FolderChoiceDeps): Promise<FolderChoice> {
	let choice: FolderChoice = { kind: 'none' };
	await deps.openDocument(
		async () =>
			(await deps.openFolder((outcome) => {
				if (outcome.kind === 'picked' && outcome.folder && outcome.files) {
					choice = {
						kind: 'picked',
						name: outcome.folder.name,
						count: countMarkdownFiles(outcome.files)
					};
				} else if (outcome.kind === 'failed') {
					choice = { kind: 'failed' };
				}
			})) ?? undefined
	);
	return choice;
}
