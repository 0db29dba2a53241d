import { describe, expect, it } from 'vitest';
import type { LocalFile } from '$lib/core/files/db';
import { computeLinkRepairs, repairMessages } from './linkRepair';
import { extractLinks } from '$lib/core/files/linkExtraction';

let n = 0;
function note(relativePath: string, folderId = 'A'): LocalFile {
	n += 1;
	return {
		id: `id-${relativePath}-${folderId}-${n}`,
		folderId,
		name: relativePath.split('/').pop() as string,
		relativePath,
		absolutePath: `/${folderId}/${relativePath}`,
		lastModified: 1,
		lastSynced: 1,
		status: 'synced'
	};
}

function moved(file: LocalFile, relativePath: string, folderId = file.folderId): LocalFile {
	return {
		...file,
		folderId,
		relativePath,
		name: relativePath.split('/').pop() as string,
		absolutePath: `/${folderId}/${relativePath}`
	};
}

/** Renames or moves `target`, and answers the new text of `source` (null: left alone). */
async function repair(
	text: string,
	options: {
		to?: string;
		toFolder?: string;
		sourceAt?: string;
		sourceTo?: string;
		extra?: string[];
	} = {}
) {
	const plan = note('Plan.md');
	const up = note('up.md');
	const source = note(options.sourceAt ?? 'other.md');
	const extras = (options.extra ?? []).map((p) => note(p));
	const before = [plan, up, source, ...extras];
	const moves = [];
	let after = before;
	if (options.sourceTo) {
		const next = moved(source, options.sourceTo);
		moves.push({ oldFile: source, newFile: next });
		after = after.map((f) => (f.id === source.id ? next : f));
	} else {
		const next = moved(plan, options.to ?? 'Roadmap.md', options.toFolder ?? 'A');
		moves.push({ oldFile: plan, newFile: next });
		after = after.map((f) => (f.id === plan.id ? next : f));
	}
	const result = await computeLinkRepairs(moves, before, after, (id) =>
		id === source.id ? text : null
	);
	const change = result.changes.find((c) => c.fileId === source.id);
	return { text: change?.newContent ?? null, failures: result.failures.map((f) => f.reason) };
}

describe('link repair after a rename or move', () => {
	it.each([
		['a wikilink', 'See [[Plan]] now.\n', 'See [[Roadmap]] now.\n'],
		['a wikilink with an alias', 'See [[Plan|the plan]].\n', 'See [[Roadmap|the plan]].\n'],
		['a wikilink whose alias is the new name', 'See [[Plan|Roadmap]].\n', 'See [[Roadmap]].\n'],
		['a wikilink to a heading', 'See [[Plan#Goals]].\n', 'See [[Roadmap#Goals]].\n'],
		['a relative link', 'See [p](Plan.md).\n', 'See [p](Roadmap.md).\n'],
		[
			'a "./" link with a heading',
			'See [p](./Plan.md#goals "t").\n',
			'See [p](./Roadmap.md#goals "t").\n'
		],
		[
			'a link in a list and a quote',
			'- [p](Plan.md)\n\n> quoted [[Plan]]\n',
			'- [p](Roadmap.md)\n\n> quoted [[Roadmap]]\n'
		],
		[
			'a link after front matter, with CRLF lines',
			'---\r\ntitle: x\r\n---\r\n\r\nSee [[Plan]].\r\n',
			'---\r\ntitle: x\r\n---\r\n\r\nSee [[Roadmap]].\r\n'
		]
	])('rewrites %s and nothing else', async (_, text, expected) => {
		expect((await repair(text)).text).toBe(expected);
	});

	it('writes a new name with blanks percent-encoded in markdown links', async () => {
		expect((await repair('[p](Plan.md) and [[Plan]]', { to: 'My Plan.md' })).text).toBe(
			'[p](My%20Plan.md) and [[My Plan]]'
		);
	});

	it.each([
		['inline code', 'Use `[[Plan]]` and `[p](Plan.md)`.\n'],
		['a fenced block', '```\n[[Plan]] [p](Plan.md)\n```\n'],
		['an image into the asset folder', '![a](Plan.assets/a.png)\n'],
		['a link with a scheme', '[p](https://x.org/Plan.md)\n'],
		['HTML', '<a href="Plan.md">p</a>\n']
	])('leaves %s untouched', async (_, text) => {
		expect(await repair(text)).toEqual({ text: null, failures: [] });
	});

	it('moves a note one folder deeper and rewrites its own link up', async () => {
		expect((await repair('Back [up](up.md)\n', { sourceTo: 'deep/other.md' })).text).toBe(
			'Back [up](../up.md)\n'
		);
		expect(
			(await repair('Back [up](../up.md)\n', { sourceAt: 'a/other.md', sourceTo: 'a/b/other.md' }))
				.text
		).toBe('Back [up](../../up.md)\n');
	});

	it('refuses a relative link to a note moved into another tracked folder', async () => {
		const result = await repair('See [p](Plan.md) and [[Plan]].\n', {
			toFolder: 'B',
			to: 'Plan.md'
		});
		expect(result.failures).toEqual(['cross-folder-relative-link']);
		expect(result.text).toBeNull();
	});

	it('picks the shortest wikilink that still names the note', async () => {
		const result = await repair('[[Plan]]', { to: 'x/Roadmap.md', extra: ['a/Roadmap.md'] });
		expect(result.text).toBe('[[x/Roadmap]]');
	});
});

describe('placing links', () => {
	it('places wikilinks and relative links at their exact offsets', () => {
		const text = '# T\n\n> [[Plan#Goals|x]] and [a](<Plan b.md>)\n';
		const extraction = extractLinks(text);
		expect(
			extraction?.candidates.map((c) => [
				c.kind,
				text.slice(c.charStart, c.charEnd),
				c.heading,
				c.hasAlias,
				c.angleBracket
			])
		).toEqual([
			['wikilink', 'Plan', 'Goals', true, false],
			['markdown-link', 'Plan b.md', null, false, true]
		]);
	});
});

describe('repair notices', () => {
	it('names the notes and counts with their plurals', () => {
		expect(
			repairMessages('rename', { count: 1, notes: ['a.md'] }, { count: 0, notes: [] }, 0)
		).toEqual(['1 link could not be updated automatically after the rename — check "a.md"']);
		expect(
			repairMessages(
				'move',
				{ count: 3, notes: ['a.md', 'b.md', 'c.md'] },
				{ count: 2, notes: ['d.md'] },
				2
			)
		).toEqual([
			'3 links could not be updated automatically after the move — check "a.md" and 2 more notes',
			'2 links may now point to a different note — check "d.md"',
			'2 notes could not be checked'
		]);
	});
});
