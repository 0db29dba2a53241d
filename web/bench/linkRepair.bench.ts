// @vitest-environment node
/**
 * Link repair after renaming a note linked from 200 of 10,000 notes, on the real native commands
 * (the command host must be built), next to its baseline in the same run (`npm run bench`; the
 * summary prints the ratio): `local_search_links` alone over the same 10,000 notes, the native
 * pre-filter that decides which notes the repair reads. The rename itself goes back and forth
 * between two names, so every iteration rewrites the same 200 notes.
 */
import { mkdirSync, mkdtempSync, realpathSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, bench, describe } from 'vitest';
import { startCommandHost } from '../tests/support/commandHostBridge';
import { freshIndexedDb, installMemoryStorage } from '../src/lib/core/files/db/testing';
import { fileSystemBackend } from '../src/lib/core/files/backend';
import { addFolder } from '../src/lib/core/files/folderAdd';
import { createLocalFilesStore } from '../src/lib/core/workspace/store';

installMemoryStorage();
freshIndexedDb();
const host = startCommandHost();
host.install();
for (const method of ['debug', 'info', 'warn'] as const) console[method] = () => {};

const root = realpathSync(mkdtempSync(join(tmpdir(), 'tevra-repair-bench-')));
for (let d = 0; d < 100; d++) {
	mkdirSync(join(root, `d${d}`));
	for (let n = 0; n < 100; n++) {
		const linked = d % 5 === 0 && n < 10;
		const text = linked
			? `# Note ${d}-${n}\n\nSee [[Plan]] and [the plan](../Plan.md#goals).\n\nMore words.\n`
			: `# Note ${d}-${n}\n\nPlain words, [a site](https://example.com) and [[Other]].\n`;
		writeFileSync(join(root, `d${d}`, `n${n}.md`), text);
	}
}
writeFileSync(join(root, 'Plan.md'), '# Plan\n');
const added = await addFolder(root);
if (!added) throw new Error('the folder was not added');
const ids = added.files.map((f) => f.id);
await fileSystemBackend.registerLocalSearch(ids);
const store = createLocalFilesStore({ show: () => '', dismiss: () => {} });
store.context.patch({
	folders: [added.folder],
	files: added.files,
	filesLoaded: true,
	initialized: true,
	excludedPathsByFolder: { [added.folder.id]: [] }
});
const plan = added.files.find((f) => f.relativePath === 'Plan.md')?.id as string;
let name = 'Plan';

afterAll(async () => {
	await host.close();
});

const options = { iterations: 3, warmupIterations: 1, time: 0 };

describe('link repair after a rename, 200 linked notes of 10,000', () => {
	bench(
		'baseline: local_search_links over 10,000 notes',
		async () => {
			await fileSystemBackend.localSearchLinks(ids);
		},
		options
	);
	bench(
		'renameFile with its link repair',
		async () => {
			name = name === 'Plan' ? 'Roadmap' : 'Plan';
			if (!(await store.renameFile(plan, name))) throw new Error('the rename failed');
		},
		options
	);
});
