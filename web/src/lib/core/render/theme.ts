/** One observer of the document's "dark" class, shared by every view that draws diagrams. */

const subscribers = new Set<() => void>();
let observer: MutationObserver | null = null;
let dark = false;

function isDark(): boolean {
	return document.documentElement.classList.contains('dark');
}

export function onThemeChange(callback: () => void): () => void {
	subscribers.add(callback);
	if (!observer) {
		dark = isDark();
		observer = new MutationObserver(() => {
			const now = isDark();
			if (now === dark) return;
			dark = now;
			for (const subscriber of [...subscribers]) subscriber();
		});
		observer.observe(document.documentElement, {
			attributes: true,
			attributeFilter: ['class']
		});
	}
	return () => {
		subscribers.delete(callback);
		if (subscribers.size === 0 && observer) {
			observer.disconnect();
			observer = null;
		}
	};
}
