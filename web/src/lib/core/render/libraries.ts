/**
 * KaTeX and mermaid, loaded on first use only: most notes show neither, and mermaid alone is
 * several megabytes. Each load is shared while it runs; a failed load is tried again next time.
 */
import type { Mermaid } from 'mermaid';
import type katexModule from 'katex';

export type Katex = typeof katexModule;

function once<T>(load: () => Promise<T>): () => Promise<T> {
	let pending: Promise<T> | null = null;
	return () => {
		pending ??= load().catch((error: unknown) => {
			pending = null;
			throw error;
		});
		return pending;
	};
}

export const loadKatex = once(async (): Promise<Katex> => {
	const [katex] = await Promise.all([import('katex'), import('katex/dist/katex.min.css')]);
	return katex.default;
});

export const loadMermaid = once(async (): Promise<Mermaid> => (await import('mermaid')).default);

/** Typesets TeX; KaTeX's `trust` stays off so a formula cannot add links or classes. */
export function typeset(katex: Katex, tex: string, displayMode: boolean): string {
	return katex.renderToString(tex, { displayMode, throwOnError: true, trust: false });
}
