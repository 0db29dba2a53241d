/** Heading anchors: stable, readable ids made from each heading's text, unique in a note. */

const entities: Record<string, string> = {
	'&lt;': '<',
	'&gt;': '>',
	'&quot;': '"',
	'&#39;': "'",
	'&nbsp;': '\u00A0',
	'&amp;': '&'
};

function textHash(text: string): number {
	let h = 0;
	for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
	return h;
}

/** The slug of a heading's text; "heading-" and a hash when the text has no letters or digits. */
export function headingSlug(text: string): string {
	const slug = text
		.replace(/&lt;|&gt;|&quot;|&#39;|&nbsp;|&amp;/g, (e) => entities[e]!)
		.toLowerCase()
		.trim()
		.replace(/\s+/g, '-')
		.replace(/[^\p{L}\p{N}_-]/gu, '')
		.replace(/^-+|-+$/g, '');
	if (slug === '' && text !== '') return 'heading-' + Math.abs(textHash(text)).toString(36);
	return slug;
}

function headingText(heading: Element): string {
	const copy = heading.cloneNode(true) as Element;
	for (const chip of Array.from(copy.querySelectorAll('[data-inline-html-comment]'))) chip.remove();
	return copy.textContent ?? '';
}

/** Gives every heading without an id one; repeated slugs get "-1", "-2" ... */
export function assignHeadingIds(root: ParentNode): void {
	const used = new Set<string>();
	for (const el of Array.from(root.querySelectorAll('[id]'))) used.add(el.id);
	for (const heading of Array.from(root.querySelectorAll('h1, h2, h3, h4, h5, h6'))) {
		if (heading.id) continue;
		const slug = headingSlug(headingText(heading));
		if (slug === '') continue;
		let id = slug;
		for (let n = 1; used.has(id); n++) id = slug + '-' + n;
		used.add(id);
		heading.id = id;
	}
}
