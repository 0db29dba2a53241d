/**
 * The folder tree's index over 10,000 and 100,000 files in 400 directories (`npm run bench`),
 * next to its baseline in the same run: sorting the same names in name order, which any tree in
 * name order has to do at least once. Rebuilding after one changed file, with the previous index
 * handed in, is measured too. Target: the full build within 3 times the sort.
 */
import { bench, describe } from 'vitest';
import { buildTreeIndex, compareNames, type TreeFile } from '../src/lib/core/workspace/treeIndex';

const DIRECTORIES = 400;

function corpus(count: number): TreeFile[] {
	const files: TreeFile[] = [];
	for (let i = 0; i < count; i++) {
		const dir = i % DIRECTORIES;
		// 20 top-level folders of 20 subfolders; names shuffled so no input comes sorted.
		const name = `note-${((i * 7919) % count).toString(36)}.md`;
		files.push({
			id: `f${i}`,
			folderId: 'F',
			name,
			relativePath: `area-${dir % 20}/topic-${Math.floor(dir / 20)}/${name}`,
			lastModified: i
		});
	}
	return files;
}

const options = { time: 2000, warmupIterations: 2 };
const noEmptyDirs = new Map<string, readonly string[]>();

for (const count of [10000, 100000]) {
	const files = corpus(count);
	const names = files.map((f) => f.name);
	const previous = buildTreeIndex(['F'], files, noEmptyDirs);
	const changed = files.map((f, i) => (i === 0 ? { ...f, lastModified: -1 } : f));

	describe(`${count.toLocaleString('en')} files in ${DIRECTORIES} directories`, () => {
		bench(
			'index: every directory placed and sorted',
			() => {
				buildTreeIndex(['F'], files, noEmptyDirs);
			},
			options
		);

		bench(
			'index after one outside change, previous nodes reused',
			() => {
				buildTreeIndex(['F'], changed, noEmptyDirs, previous);
			},
			options
		);

		bench(
			'baseline: the names sorted in name order',
			() => {
				[...names].sort(compareNames);
			},
			options
		);
	});
}
