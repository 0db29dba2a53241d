/** What an exported file is called, and the front matter written into exported markdown. */
import yaml from 'js-yaml';

const SLUG_LIMIT = 100;

/** A file-name-safe form of a title: ASCII letters, digits and single hyphens, at most 100. */
export function exportSlug(title: unknown): string {
	if (typeof title !== 'string') return 'untitled';
	const slug = title
		.trim()
		.normalize('NFD')
		.replace(/[\u0300-\u036f]/g, '')
		.replace(/\./g, '-')
		.replace(/[^A-Za-z0-9\s-]/g, '')
		.replace(/\s+/g, '-')
		.replace(/-+/g, '-')
		.replace(/^-+|-+$/g, '')
		.toLowerCase()
		.slice(0, SLUG_LIMIT)
		.replace(/-$/, '');
	return slug || 'untitled';
}

/** The slug, the UTC date and the extension: "plan-2025-01-05.pdf". */
export function exportFileName(title: unknown, extension: string, now: Date = new Date()): string {
	return `${exportSlug(title)}-${now.toISOString().slice(0, 10)}.${extension}`;
}

/** The date an exported document shows, "January 5, 2025", in the user's own time zone. */
export function exportedDate(now: Date): string {
	return now.toLocaleDateString('en-US', { year: 'numeric', month: 'long', day: 'numeric' });
}

const SKILL_KEYS = ['_skill', 'name', 'description', 'triggers', 'version', 'author'];

/** A skill's well-known keys lead, in a fixed order; the rest follow alphabetically. */
function orderedMapping(mapping: Record<string, unknown>): Record<string, unknown> {
	if (mapping._skill !== true) return mapping;
	const ordered: Record<string, unknown> = {};
	for (const key of SKILL_KEYS) if (Object.hasOwn(mapping, key)) ordered[key] = mapping[key];
	const rest = Object.keys(mapping)
		.filter((key) => !SKILL_KEYS.includes(key))
		.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
	for (const key of rest) ordered[key] = mapping[key];
	return ordered;
}

/** The body with the note's front-matter mapping written back in front of it. */
export function frontmatterForExport(
	body: string,
	mapping: Record<string, unknown> | null | undefined
): string {
	if (!mapping || typeof mapping !== 'object' || Object.keys(mapping).length === 0) return body;
	const dumped = yaml.dump(orderedMapping(mapping), {
		indent: 2,
		lineWidth: -1,
		noRefs: true,
		sortKeys: false
	});
	return `---\n${dumped}---\n\n${body}`;
}
