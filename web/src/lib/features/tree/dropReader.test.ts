import { describe, expect, it } from 'vitest';
import {
	readDropEntries,
	takeDropEntries,
	type DroppedBlob,
	type DropDirectoryEntry,
	type DropEntry,
	type DropFileEntry
} from './dropReader';

const blob = (text: string): DroppedBlob => ({
	size: new TextEncoder().encode(text).length,
	lastModified: 7,
	text: () => Promise.resolve(text)
});

const file = (name: string, text = 'x', unreadable = false): DropFileEntry => ({
	isFile: true,
	isDirectory: false,
	name,
	file: (ok, fail) => (unreadable ? fail?.(new Error('gone')) : ok(blob(text)))
});

/** A directory whose reader hands out `chunk` entries a call; `failAt` makes that call fail. */
function dir(
	name: string,
	children: DropEntry[],
	options: { chunk?: number; failAt?: number; calls?: number[] } = {}
): DropDirectoryEntry {
	return {
		isFile: false,
		isDirectory: true,
		name,
		createReader() {
			let at = 0;
			let call = 0;
			return {
				readEntries(ok, fail) {
					options.calls?.push(call);
					if (call++ === options.failAt) {
						fail?.(new Error('unreadable'));
						return;
					}
					const size = options.chunk ?? 100;
					const slice = children.slice(at, at + size);
					at += size;
					// Entries arrive later than asked, as a real reader's do.
					setTimeout(() => ok(slice), 0);
				}
			};
		}
	};
}

const read = (...entries: DropEntry[]) => readDropEntries({ entries, unreadable: false });
const paths = (r: { files: { path: string }[] }) => r.files.map((f) => f.path);

describe('reading a drop', () => {
	it('takes .md and .txt files by name, skips the rest and sorts top-level files first', async () => {
		const r = await read(
			file('b.MD'),
			file('image.png'),
			dir('notes', [file('z.md'), file('sub.txt'), dir('a', [file('deep.md')]), file('x.pdf')]),
			file('A.txt')
		);
		expect(paths(r)).toEqual(['A.txt', 'b.MD', 'sub.txt', 'z.md', 'a/deep.md']);
		expect(r).toMatchObject({ skippedCount: 2, directoryDrop: true, folderName: 'notes' });
		expect(r.files.find((f) => f.path === 'z.md')).toMatchObject({ name: 'z.md', size: 1 });
	});

	it('reads a level in chunks until an empty one, and a failing level ends only that directory', async () => {
		const calls: number[] = [];
		const many = Array.from({ length: 7 }, (_, i) => file(`n${i}.md`));
		const r = await read(
			dir(
				'top',
				[...many, dir('broken', [file('lost.md'), file('lost2.md')], { chunk: 1, failAt: 1 })],
				{ chunk: 3, calls }
			)
		);
		// Three chunks of 3, 3 and 2 entries, then the empty one that ends the level.
		expect(calls).toEqual([0, 1, 2, 3]);
		expect(paths(r)).toContain('n6.md');
		expect(paths(r)).toContain('broken/lost.md');
		expect(paths(r)).not.toContain('broken/lost2.md');
	});

	it('skips ignored directories, by name and by path, counting each as one entry', async () => {
		const r = await read(
			dir('proj', [
				file('a.md'),
				dir('node_modules', [file('pkg.md')]),
				dir('.claude', [dir('worktrees', [file('w.md')]), file('c.md')])
			]),
			dir('.git', [file('HEAD.md')])
		);
		expect(paths(r)).toEqual(['a.md', '.claude/c.md']);
		expect(r.skippedCount).toBe(3);
		expect(r.folderName).toBe('proj');
	});

	it('reads nine levels below the dropped folder and not the tenth', async () => {
		let nested: DropDirectoryEntry = dir('d10', [file('ten.md')]);
		for (let level = 9; level >= 1; level--)
			nested = dir(`d${level}`, [nested, file(`at${level}.md`)]);
		const r = await read(dir('root', [nested]));
		expect(paths(r)).toHaveLength(9);
		expect(paths(r).at(-1)).toBe('d1/d2/d3/d4/d5/d6/d7/d8/d9/at9.md');
	});

	it('stops at 500 files and says so; exactly 500 is no limit', async () => {
		const files = (n: number) => Array.from({ length: n }, (_, i) => file(`f${i}.md`));
		const over = await read(dir('big', files(600)));
		expect(over.files).toHaveLength(500);
		expect(over.limitReached).toBe(true);
		const exact = await read(...files(500));
		expect(exact.files).toHaveLength(500);
		expect(exact.limitReached).toBe(false);
	});

	it('counts names that could not be written below a folder as skipped', async () => {
		const r = await read(
			file('ok.md'),
			file('a:b.md'),
			file('con.md'),
			dir('box', [
				dir('..', [file('up.md')]),
				dir('x\\y', [file('slash.md')]),
				dir(' ', [file('s.md')])
			])
		);
		expect(paths(r)).toEqual(['ok.md']);
		expect(r.skippedCount).toBe(5);
	});

	it('leaves out a file that cannot be read, silently', async () => {
		const r = await read(file('a.md'), file('gone.md', 'x', true));
		expect(paths(r)).toEqual(['a.md']);
		expect(r.skippedCount).toBe(0);
	});

	it('marks a drop unreadable when a dropped file offers no entry', () => {
		const entry = file('a.md');
		const taken = takeDropEntries([
			{ kind: 'file', webkitGetAsEntry: () => entry },
			{ kind: 'string', webkitGetAsEntry: () => null },
			{ kind: 'file', webkitGetAsEntry: () => null }
		]);
		expect(taken).toEqual({ entries: [entry], unreadable: true });
		expect(takeDropEntries([{ kind: 'file' }]).unreadable).toBe(true);
		expect(takeDropEntries([{ kind: 'string' }]).unreadable).toBe(false);
	});
});
