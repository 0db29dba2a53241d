import { expect, it } from 'vitest';
import type { LocalFile } from '$lib/core/files/db';
import { recentOrder } from './recency';

const note = (name: string, over: Partial<LocalFile>) =>
	({ id: `id-${name}`, name, folderId: 'F', relativePath: name, ...over }) as LocalFile;

it.each([
	[
		// The program opened "readme" when the folder was added: nobody chose it.
		'an open by the program leaves a note in place',
		[note('readme.md', { lastModified: 1, lastOpenedAt: 9 }), note('new.md', { lastModified: 5 })],
		['new.md', 'readme.md']
	],
	[
		'an open by hand lifts it',
		[note('old.md', { lastModified: 1, manuallyOpenedAt: 9 }), note('new.md', { lastModified: 5 })],
		['old.md', 'new.md']
	],
	[
		'a folder written at one moment reads by name',
		[
			note('b.md', { lastModified: 3, id: 'a' }),
			note('a10.md', { lastModified: 3, id: 'c' }),
			note('a2.md', { lastModified: 3, id: 'b' })
		],
		['a2.md', 'a10.md', 'b.md']
	]
])('Recent: %s', (_what, files, order) => {
	expect(recentOrder(files).map((f) => f.name)).toEqual(order);
});
