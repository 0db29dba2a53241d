/**
 * The Roboto faces the PDF export embeds, fetched from the page's own assets once per page
 * load. A face that cannot be had is left out; the document then falls back to a standard font.
 */

export interface EmbeddedFont {
	/** The name the face is registered under in the document. */
	file: string;
	family: 'Roboto' | 'RobotoMono';
	style: 'normal' | 'bold' | 'italic';
	/** The face as base64 text. */
	base64: string;
}

export const EXPORT_FONTS: readonly Omit<EmbeddedFont, 'base64'>[] = [
	{ file: 'Roboto-Regular.ttf', family: 'Roboto', style: 'normal' },
	{ file: 'Roboto-Bold.ttf', family: 'Roboto', style: 'bold' },
	{ file: 'Roboto-Italic.ttf', family: 'Roboto', style: 'italic' },
	{ file: 'RobotoMono-Regular.ttf', family: 'RobotoMono', style: 'normal' }
];

export type FontFetcher = (path: string) => Promise<ArrayBuffer>;

async function fetchFont(path: string): Promise<ArrayBuffer> {
	const response = await fetch(path);
	if (!response.ok) throw new Error(`HTTP ${response.status}`);
	return response.arrayBuffer();
}

export function toBase64(bytes: Uint8Array): string {
	let binary = '';
	for (let i = 0; i < bytes.length; i += 0x8000)
		binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
	return btoa(binary);
}

const loaded = new Map<string, string>();

/** The faces that could be loaded; each is fetched until it succeeds once, then kept. */
export async function loadExportFonts(fetcher: FontFetcher = fetchFont): Promise<EmbeddedFont[]> {
	const fonts: EmbeddedFont[] = [];
	for (const font of EXPORT_FONTS) {
		const path = `/fonts/${font.file}`;
		let base64 = fetcher === fetchFont ? loaded.get(path) : undefined;
		if (base64 === undefined) {
			try {
				base64 = toBase64(new Uint8Array(await fetcher(path)));
				if (fetcher === fetchFont) loaded.set(path, base64);
			} catch (error) {
				console.warn(`Failed to load bundled export font ${path}, using fallback:`, error);
				continue;
			}
		}
		fonts.push({ ...font, base64 });
	}
	return fonts;
}
