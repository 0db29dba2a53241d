/**
 * The file the app bar's Local switch opens: the active tab's file when the editor has shown its
 * tabs in this page life, else the most recently opened local file, else none (the empty editor).
 */
export interface LocalFileTimes {
	id: string;
	lastOpenedAt?: number;
	status?: string;
}

export function localTarget(
	tabsInitialised: boolean,
	activeFileId: string | null,
	files: readonly LocalFileTimes[]
): string | null {
	if (tabsInitialised) return activeFileId;
	let best: LocalFileTimes | null = null;
	for (const file of files) {
		if (file.lastOpenedAt === undefined || file.status === 'missing') continue;
		if (!best || file.lastOpenedAt > best.lastOpenedAt!) best = file;
	}
	return best?.id ?? null;
}

/** Which of the app bar's three views a path belongs to. */
export type DesktopView = 'local' | 'cloud' | 'sync';

export function desktopViewOf(pathname: string): DesktopView {
	const under = (root: string) => pathname === root || pathname.startsWith(`${root}/`);
	if (under('/edit')) return 'local';
	if (under('/sync')) return 'sync';
	return 'cloud';
}
