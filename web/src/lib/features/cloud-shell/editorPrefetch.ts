/**
 * Fetches the editor's code ahead of need, so that opening a cloud note does not wait for it:
 * when the page is idle, or as soon as the pointer or the keyboard reaches a note's row. A failed
 * fetch is forgotten, so the next request tries again.
 */
const IDLE_TIMEOUT_MS = 2000;
const FALLBACK_DELAY_MS = 1000;

let loading: Promise<unknown> | null = null;

export function prefetchEditor(
	load: () => Promise<unknown> = () => import('$lib/features/reading/NoteContent.svelte')
): Promise<unknown> {
	if (!loading) {
		loading = load().catch((error) => {
			console.debug('[prefetchEditor] prefetch failed (will retry on demand):', error);
			loading = null;
		});
	}
	return loading;
}

export function scheduleEditorPrefetch(): void {
	const idle = (globalThis as { requestIdleCallback?: typeof requestIdleCallback })
		.requestIdleCallback;
	if (idle) idle(() => void prefetchEditor(), { timeout: IDLE_TIMEOUT_MS });
	else setTimeout(() => void prefetchEditor(), FALLBACK_DELAY_MS);
}
