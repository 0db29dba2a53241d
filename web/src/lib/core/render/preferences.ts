/** Display preferences of the editor page that the reading view shares, in local storage. */

export const fontSizeKey = 'prompt-editor-font-size';
export const toolbarHiddenKey = 'prompt-editor-toolbar-hidden';
export const versionSidebarOpenKey = 'prompt-editor-version-sidebar-open';

export const minFontSize = 10;
export const maxFontSize = 28;
/** How much smaller the data viewer shows its text than the editor. */
export const dataViewerFontOffset = 4;

function storage(): Storage | null {
	try {
		return typeof localStorage === 'undefined' ? null : localStorage;
	} catch {
		return null;
	}
}

function read(key: string): string | null {
	try {
		return storage()?.getItem(key) ?? null;
	} catch {
		return null;
	}
}

function write(key: string, value: string): void {
	try {
		storage()?.setItem(key, value);
	} catch {
		// A full or refused storage only loses the preference.
	}
}

function windowWidth(): number {
	return typeof window === 'undefined' ? 1280 : window.innerWidth;
}

export function defaultFontSize(): number {
	return windowWidth() < 768 ? 18 : 19;
}

export function getFontSize(): number {
	const raw = read(fontSizeKey);
	const size = raw === null ? NaN : Number(raw);
	if (Number.isInteger(size) && size >= minFontSize && size <= maxFontSize) return size;
	return defaultFontSize();
}

export function setFontSize(size: number): void {
	const clamped = Math.min(maxFontSize, Math.max(minFontSize, Math.round(size)));
	write(fontSizeKey, String(clamped));
}

export function getToolbarHidden(): boolean {
	return read(toolbarHiddenKey) === 'true';
}

export function setToolbarHidden(hidden: boolean): void {
	write(toolbarHiddenKey, hidden ? 'true' : 'false');
}

export function getVersionSidebarOpen(): boolean {
	const raw = read(versionSidebarOpenKey);
	if (raw === 'true') return true;
	if (raw === 'false') return false;
	return windowWidth() >= 1024;
}

export function setVersionSidebarOpen(open: boolean): void {
	write(versionSidebarOpenKey, open ? 'true' : 'false');
}
