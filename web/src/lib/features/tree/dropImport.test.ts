import { describe, expect, it, vi } from 'vitest';
import {
	confirmFolderImport,
	folderImportMessage,
	planDrop,
	runPlannedImport,
	type PendingFolderImport
} from './dropImport';
import type { DroppedBlob, DropReading } from './dropReader';

const blob = (text: string, size = new TextEncoder().encode(text).length): DroppedBlob => ({
	size,
	lastModified: 1,
	text: () => Promise.resolve(text)
});

const entry = (path: string, text = 'note', size?: number) => {
	const file = blob(text, size);
	return { name: path.split('/').pop() as string, path, file, size: file.size, lastModified: 1 };
};

const reading = (over: Partial<DropReading>): DropReading => ({
	files: [],
	skippedCount: 0,
	limitReached: false,
	directoryDrop: false,
	folderName: null,
	unreadable: false,
	...over
});

const target = { folderId: 'F', relativeDir: 'docs', label: 'docs' };
const plan = (r: Partial<DropReading>) => planDrop(reading(r), target, 'File Manager');

describe('refused drops', () => {
	const cases: [string, Partial<DropReading>, string][] = [
		[
			'unreadable',
			{ unreadable: true, directoryDrop: true },
			"Couldn't read what was dropped — try dragging from File Manager again"
		],
		['an empty folder', { directoryDrop: true }, 'No .md or .txt files found in this folder'],
		['no supported file', { skippedCount: 2 }, 'Only .md and .txt files are supported'],
		[
			'only .txt files',
			{ files: [entry('notes.txt')] },
			".txt files aren't imported into tracked folders yet (tracked folders index .md) — see #876"
		],
		[
			'.txt beside an empty note',
			{ files: [entry('notes.txt'), entry('e.md', '')] },
			'No valid files to import'
		],
		['only blank notes', { files: [entry('a.md', ' \n\t')] }, 'No valid files to import'],
		[
			'a folder of oversized notes',
			{ directoryDrop: true, folderName: 'd', files: [entry('big.md', 'x', 512_001)] },
			'No valid files to import'
		]
	];
	it.each(cases)('%s', async (_, r, message) => {
		expect(await plan(r)).toEqual({ kind: 'refused', toast: { message, kind: 'error' } });
	});
});

describe('a drop of files', () => {
	it('imports the valid notes, then tells of .txt files, invalid notes and the limit in that order', async () => {
		const p = await plan({
			limitReached: true,
			files: [
				entry('a.md', '# A'),
				entry('draft.md', ''),
				entry('huge.md', 'x', 512_001),
				entry('edge.md', 'e', 512_000),
				entry('one.txt'),
				entry('two.TXT')
			]
		});
		const imported = vi.fn(() => Promise.resolve(2));
		const toasts: [string, string][] = [];
		expect(p.kind).toBe('import');
		if (p.kind !== 'import') return;
		await runPlannedImport(p, {
			importDroppedFiles: imported,
			toast: (message, kind) => toasts.push([message, kind])
		});
		expect(imported).toHaveBeenCalledWith('F', 'docs', [
			{ relativePath: 'a.md', content: '# A' },
			{ relativePath: 'edge.md', content: 'e' }
		]);
		expect(toasts).toEqual([
			['2 .txt files skipped — not imported into tracked folders yet (see #876)', 'error'],
			['2 files skipped', 'error'],
			['Scan stopped at 500 files. Drop fewer files at once to import the rest.', 'info']
		]);
	});

	it('speaks of one file in the singular', async () => {
		const p = await plan({ files: [entry('a.md'), entry('draft.md', ''), entry('x.txt')] });
		expect(p.kind === 'import' && p.after.map((t) => t.message)).toEqual([
			'1 .txt file skipped — not imported into tracked folders yet (see #876)',
			'1 file skipped'
		]);
	});
});

describe('a drop of a folder', () => {
	const held = async () => {
		const p = await plan({
			directoryDrop: true,
			folderName: 'Inbox',
			skippedCount: 1,
			files: [entry('a.md', '# A'), entry('b/c.md', 'C'), entry('e.md', ''), entry('t.txt')]
		});
		if (p.kind !== 'confirm') throw new Error(`expected a confirmation, got ${p.kind}`);
		return p.pending;
	};

	it('holds the files unread until the confirmation', async () => {
		const pending = await held();
		expect(pending).toMatchObject({
			folderId: 'F',
			targetRelativeDirectory: 'docs',
			targetLabel: 'docs',
			folderName: 'Inbox',
			invalidCount: 1,
			untrackedCount: 1,
			skippedCount: 1,
			limitReached: false
		});
		expect(pending.validFiles.map((f) => [f.path, f.size])).toEqual([
			['a.md', 3],
			['b/c.md', 1]
		]);
		expect(pending.validFiles[0]).not.toHaveProperty('content');
	});

	it('reads the texts on "Import" and counts a note that became blank meanwhile', async () => {
		const pending = await held();
		const changed = { ...pending.validFiles[1]!, file: blob('   ', 1) };
		pending.validFiles = [pending.validFiles[0]!, changed];
		const imported = vi.fn(() => Promise.resolve(1));
		const toast = vi.fn();
		await confirmFolderImport(pending, { importDroppedFiles: imported, toast });
		expect(imported).toHaveBeenCalledWith('F', 'docs', [{ relativePath: 'a.md', content: '# A' }]);
		expect(toast).toHaveBeenCalledWith('1 file skipped', 'error');
	});
});

describe('the "Import Folder" message', () => {
	const pending = (over: Partial<PendingFolderImport>): PendingFolderImport => ({
		folderId: 'F',
		targetRelativeDirectory: '',
		targetLabel: 'Notes',
		folderName: 'Inbox',
		validFiles: [{ path: 'a.md', file: blob('a'), size: 1 }],
		invalidCount: 0,
		skippedCount: 0,
		untrackedCount: 0,
		limitReached: false,
		...over
	});
	const two = [
		{ path: 'a.md', file: blob('a'), size: 1 },
		{ path: 'b.md', file: blob('b'), size: 1 }
	];
	const cases: [Partial<PendingFolderImport>, string][] = [
		[{}, 'Import 1 file from "Inbox" into "Notes"?'],
		[
			{ validFiles: two, invalidCount: 1, untrackedCount: 1, skippedCount: 1 },
			'Import 2 files from "Inbox" into "Notes"? 1 file will be skipped (too large or empty). ' +
				'1 .txt file will be skipped — not imported into tracked folders yet (see #876). ' +
				'1 entry in the folder were not a supported file and were not counted above.'
		],
		[
			{ invalidCount: 3, untrackedCount: 2, skippedCount: 4, limitReached: true },
			'Import 1 file from "Inbox" into "Notes"? 3 files will be skipped (too large or empty). ' +
				'2 .txt files will be skipped — not imported into tracked folders yet (see #876). ' +
				'4 entries in the folder were not a supported file and were not counted above. ' +
				'Only the first 500 files (the maximum per import) will be copied.'
		]
	];
	it.each(cases)('%o', (over, message) => {
		expect(folderImportMessage(pending(over))).toBe(message);
	});
});
