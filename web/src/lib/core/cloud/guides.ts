/** The guide pages served at the site's top level ("/how-to-open-md-file" ...). */
export const GUIDE_SLUGS: readonly string[] = [
	'markdown-viewer-mac',
	'markdown-viewer-windows',
	'how-to-open-md-file',
	'default-app-for-md-files'
];

export function isGuideSlug(value: string): boolean {
	return GUIDE_SLUGS.includes(value);
}
