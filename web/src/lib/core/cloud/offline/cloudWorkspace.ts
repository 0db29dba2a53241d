/**
 * Whether the page shows the cloud workspace (every route but the local editor's). The root
 * layout sets it after each navigation; the offline search index listens, so that the layout
 * need not load the index to tell it.
 */
type Listener = (active: boolean) => void;

let active = true;
const listeners = new Set<Listener>();

export const isCloudWorkspaceActive = () => active;

export function setCloudWorkspaceActive(next: boolean): void {
	active = next;
	for (const listener of [...listeners]) listener(next);
}

export function onCloudWorkspaceChange(listener: Listener): () => void {
	listeners.add(listener);
	return () => listeners.delete(listener);
}
