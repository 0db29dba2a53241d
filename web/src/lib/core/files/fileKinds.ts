/** What kind of file a path names, by the extension of its last segment (any letter case). */

export type FileKind = 'markdown' | 'data' | 'html' | 'other';

export function fileKind(path: string): FileKind {
	const segments = path.split(/[\\/]/);
	const name = (segments[segments.length - 1] ?? '').toLowerCase();
	if (/\.(md|markdown)$/.test(name) && !segments.includes('..')) return 'markdown';
	if (/\.(ya?ml|json)$/.test(name)) return 'data';
	if (/\.html?$/.test(name)) return 'html';
	return 'other';
}

export function isReadOnlyKind(kind: FileKind): boolean {
	return kind === 'data' || kind === 'html';
}

/** The window title: "• " before the name while there are unsaved changes; "Tevra" without a file. */
export function windowTitle(name: string | null, unsaved: boolean): string {
	if (!name) return 'Tevra';
	return unsaved ? '• ' + name : name;
}
