/** Whether the document shows the dark theme, following the "dark" class as it changes. */
export function followDarkClass(
	onChange: (dark: boolean) => void,
	root: HTMLElement = document.documentElement
): () => void {
	onChange(root.classList.contains('dark'));
	const observer = new MutationObserver(() => onChange(root.classList.contains('dark')));
	observer.observe(root, { attributes: true, attributeFilter: ['class'] });
	return () => observer.disconnect();
}
