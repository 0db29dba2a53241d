/** How the people in a note are drawn: at most four faces, then a count. */

export interface Viewer {
	user_id: string;
	user_name: string;
	editing: boolean;
}

export const MAX_AVATARS = 4;

export const AVATAR_COLOURS = [
	'#0d9488',
	'#e2725b',
	'#0ea5e9',
	'#6366f1',
	'#8b5cf6',
	'#ec4899',
	'#f43f5e',
	'#d97706'
] as const;

/** White reads on every colour of the palette, in either theme. */
export const AVATAR_TEXT = '#fff';

/** One word gives its first two letters; more give the first letters of the first and last. */
export function initials(name: string): string {
	const words = name.trim().split(/\s+/).filter(Boolean);
	const first = [...(words[0] ?? '')];
	if (first.length === 0) return '?';
	if (words.length === 1) return first.slice(0, 2).join('').toUpperCase();
	const last = [...(words[words.length - 1] ?? '')];
	return ((first[0] ?? '') + (last[0] ?? '')).toUpperCase();
}

/** The same person keeps the same colour everywhere: a hash of the id (or the name). */
export function avatarColour(key: string): string {
	let hash = 0;
	for (let i = 0; i < key.length; i++) hash = (Math.imul(hash, 31) + key.charCodeAt(i)) >>> 0;
	return AVATAR_COLOURS[hash % AVATAR_COLOURS.length] ?? AVATAR_COLOURS[0];
}

export function avatarTitle(viewer: Viewer): string {
	return viewer.editing ? `${viewer.user_name} — editing` : viewer.user_name;
}

export interface AvatarRow {
	shown: Viewer[];
	/** Those who did not fit; the badge shows "+" and their number. */
	hidden: Viewer[];
}

/** The others in the note (never the user), the first four as faces. */
export function avatarRow(viewers: readonly Viewer[], selfId: string | null): AvatarRow {
	const others = viewers.filter((viewer) => viewer.user_id !== selfId);
	return { shown: others.slice(0, MAX_AVATARS), hidden: others.slice(MAX_AVATARS) };
}
