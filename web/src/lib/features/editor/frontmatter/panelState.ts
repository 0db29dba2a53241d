/**
 * The local front-matter panel's rules outside the component: the shared expanded flag (stored,
 * broadcast to every open editor, and followed across windows through the storage event), the
 * block an edit writes, and the one text the panel refuses to write.
 */
import { buildFrontmatter, frontmatterYaml } from '$lib/core/markdown/shared/frontmatter';

export const EXPANDED_KEY = 'local-metadata-expanded';
export const EXPANDED_EVENT = 'tevra:local-frontmatter-expanded';

export function readExpanded(): boolean {
	try {
		return globalThis.localStorage?.getItem(EXPANDED_KEY) !== 'false';
	} catch {
		return true;
	}
}

export function writeExpanded(expanded: boolean): void {
	try {
		globalThis.localStorage?.setItem(EXPANDED_KEY, String(expanded));
	} catch {
		// A refused storage still tells the open editors.
	}
	window.dispatchEvent(new CustomEvent(EXPANDED_EVENT, { detail: expanded }));
}

/** Calls `onchange` whenever any editor, here or in another window, changes the flag. */
export function followExpanded(onchange: (expanded: boolean) => void): () => void {
	const onEvent = (event: Event) => onchange((event as CustomEvent<boolean>).detail !== false);
	const onStorage = (event: StorageEvent) => {
		if (event.key === EXPANDED_KEY) onchange(event.newValue !== 'false');
	};
	window.addEventListener(EXPANDED_EVENT, onEvent);
	window.addEventListener('storage', onStorage);
	return () => {
		window.removeEventListener(EXPANDED_EVENT, onEvent);
		window.removeEventListener('storage', onStorage);
	};
}

export const FENCE_LINE_MESSAGE =
	'A line "---" would end the front matter here and turn the rest into note text. Change or remove that line to save.';

/** The first line of the YAML that reads as a closing fence, or -1. */
export function fenceLineIndex(yaml: string): number {
	return yaml.split('\n').findIndex((line) => /^---[ \t]*\r?$/.test(line));
}

/** The front-matter block for the panel's text, keeping the byte-order mark the note had. */
export function localFrontmatterBlock(yaml: string, current: string): string {
	const bom = current.startsWith('\uFEFF') ? '\uFEFF' : '';
	return bom + buildFrontmatter(yaml);
}

/** The YAML the panel shows for a note's front-matter block. */
export function panelYaml(frontmatter: string): string {
	return frontmatterYaml(frontmatter);
}

/** Whether the note's front matter is what the panel's text builds (the mark aside). */
export function holdsPanelText(frontmatter: string, yaml: string): boolean {
	return frontmatter.replace(/^\uFEFF/, '') === buildFrontmatter(yaml);
}
