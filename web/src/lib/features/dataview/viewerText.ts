/**
 * What the data-file viewer shows of a YAML or JSON text: the caps that keep a large file
 * responsive, the notice of a cut file, and whether the text may be highlighted at all.
 */
import yaml from 'js-yaml';
import { utf8ByteLength } from '$lib/core/files/db/records';

/** Past this many UTF-8 bytes only this many characters are shown (and searched). */
export const DISPLAY_CAP = 1_000_000;
/** Past this many UTF-8 bytes the text stays plain. */
export const HIGHLIGHT_CAP = 100_000;

export type HighlightState = 'capped' | 'pending' | 'plain' | 'tokens';
export type DataLanguage = 'json' | 'yaml';

/** JSON for a ".json" name (any letter case), YAML otherwise. */
export function dataLanguage(name: string): DataLanguage {
	return /\.json$/i.test(name) ? 'json' : 'yaml';
}

export interface ShownText {
	text: string;
	/** Only the first DISPLAY_CAP characters are shown. */
	truncated: boolean;
	/** The whole text's UTF-8 size. */
	bytes: number;
}

export function shownText(content: string): ShownText {
	const bytes = utf8ByteLength(content);
	if (bytes <= DISPLAY_CAP) return { text: content, truncated: false, bytes };
	let end = DISPLAY_CAP;
	// Never split a surrogate pair: half a character would show as a replacement mark.
	const last = content.charCodeAt(end - 1);
	if (last >= 0xd800 && last <= 0xdbff) end -= 1;
	return { text: content.slice(0, end), truncated: true, bytes };
}

/** Megabytes with one decimal, as the notices show them. */
export function megabytes(bytes: number): string {
	return `${(bytes / 1048576).toFixed(1)} MB`;
}

export function truncationNotice(bytes: number, findBarOpen: boolean): string {
	return findBarOpen
		? `File is ${megabytes(bytes)} — showing and searching the first 1MB.`
		: `File is ${megabytes(bytes)} — showing the first 1MB.`;
}

/** The state the text starts in: too large to highlight, or waiting for its highlight. */
export function initialHighlight(bytes: number): HighlightState {
	return bytes > HIGHLIGHT_CAP ? 'capped' : 'pending';
}

/** Whether the text is valid in its language (a leading byte-order mark is not part of it). */
export function parsesAs(text: string, language: DataLanguage): boolean {
	const body = text.startsWith('\uFEFF') ? text.slice(1) : text;
	try {
		if (language === 'json') JSON.parse(body);
		// A YAML file may hold several documents; each must be valid.
		else yaml.loadAll(body);
		return true;
	} catch {
		return false;
	}
}
