import { describe, expect, it, vi } from 'vitest';
import type { ApiResult } from '../api/apiClient';
import type { Organization } from '../orgs/orgsApi';
import { buildImportRequests, bulkImportNotes, importSummary } from './bulkImport';
import {
	exportFolder,
	fileNameFromDisposition,
	folderExportMessage,
	parseExportStats
} from './exportFolder';
import { importFileSizeError, importTitleFromName, readImportFile } from './importFiles';
import { dropEffectOverFolder, folderMoveRefusal, INTO_OWN_SUBFOLDER } from './moves';
import {
	folderMenuItems,
	folderNameProblem,
	type SectionScope,
	type TreeFolder
} from './permissions';
import { rowWindow, scrollToShow } from './rowWindow';
import { buildSections, readOpenSections, searchView, type TreeSection } from './sections';
import { showFolderUndoToast } from './undoDelete';
import { typeaheadIndex, visibleRows } from './visibleRows';

const folder = (id: string, extra: Partial<TreeFolder> = {}): TreeFolder => ({
	id,
	name: id,
	space_id: 's',
	parent_id: null,
	depth: 1,
	...extra
});

const org = (extra: Partial<Organization> = {}): Organization => ({
	id: 'o1',
	name: 'Acme',
	superadmin_id: 'owner',
	...extra
});

const personal: SectionScope = { kind: 'personal' };
const orgAs = (userId: string, extra: Partial<Organization> = {}): SectionScope => ({
	kind: 'org',
	org: org(extra),
	userId
});

describe('folder menus', () => {
	const ALL = ['new-note', 'new-subfolder', 'rename', 'copy-id', 'export', 'delete'];
	it.each([
		['personal folder', folder('a'), personal, ALL],
		[
			'personal default folder',
			folder('d', { is_default: true }),
			personal,
			['new-note', 'copy-id', 'export']
		],
		[
			'personal third level',
			folder('c', { depth: 3, parent_id: 'b' }),
			personal,
			['new-note', 'rename', 'copy-id', 'export', 'delete']
		],
		[
			'org root, owner by superadmin_id',
			folder('a'),
			orgAs('owner'),
			['new-note', 'new-subfolder', 'rename', 'manage-access', 'copy-id', 'export', 'delete']
		],
		[
			'org subfolder, admin by role: no access settings',
			folder('b', { parent_id: 'a', depth: 2 }),
			orgAs('x', { user_role: 'admin' }),
			ALL
		],
		[
			'org root, a member with write',
			folder('a', { user_permission: 'write' }),
			orgAs('x', { user_role: 'member' }),
			['new-note', 'new-subfolder', 'rename', 'copy-id', 'delete']
		],
		['org root, a reader', folder('a', { user_permission: 'read' }), orgAs('x'), ['copy-id']],
		[
			'a role overrides superadmin_id',
			folder('a', { user_permission: 'read' }),
			orgAs('owner', { user_role: 'member' }),
			['copy-id']
		]
	])('%s', (_case, f, scope, items) => {
		expect(folderMenuItems(f, scope)).toEqual(items);
	});

	it.each([
		['', 'Folder name is required'],
		['  ', 'Folder name is required'],
		['x'.repeat(101), 'Folder name must be 100 characters or less'],
		['x'.repeat(100), null]
	])('folder name %j → %s', (name, problem) => {
		expect(folderNameProblem(name)).toBe(problem);
	});
});

describe('moves', () => {
	it('a service that sends no depth still stops at the third level', () => {
		const sent = ['a', 'b', 'c'].map((id, i) => {
			const made = folder(id, { parent_id: i ? ['a', 'b'][i - 1]! : null });
			delete made.depth;
			return made;
		});
		const space = { id: 's', name: 'Me', type: 'personal' };
		const [section] = buildSections(space, [space], [], { s: sent });
		const third = section!.folders.find((f) => f.id === 'c')!;
		expect(folderMenuItems(third, personal)).not.toContain('new-subfolder');
		expect(dropEffectOverFolder({ kind: 'folder', id: 'x' }, third)).toBeNull();
		expect(
			dropEffectOverFolder(
				{ kind: 'folder', id: 'x' },
				section!.folders.find((f) => f.id === 'b')!
			)
		).toBe('move');
	});

	// a > b > c, and a separate root d
	const folders = [
		folder('a'),
		folder('b', { parent_id: 'a', depth: 2 }),
		folder('c', { parent_id: 'b', depth: 3 }),
		folder('d'),
		folder('def', { is_default: true })
	];

	it.each([
		['a', 'c', INTO_OWN_SUBFOLDER],
		['a', 'b', INTO_OWN_SUBFOLDER],
		['b', 'c', INTO_OWN_SUBFOLDER],
		['c', 'a', null],
		['b', 'd', null]
	])('folder %s under %s → %s', (moved, target, refusal) => {
		expect(folderMoveRefusal(moved, target, folders)).toBe(refusal);
	});

	it.each([
		['files anywhere', { kind: 'files' } as const, folders[2]!, 'copy'],
		['a folder over itself', { kind: 'folder', id: 'd' } as const, folders[3]!, null],
		['a folder over a default folder', { kind: 'folder', id: 'd' } as const, folders[4]!, null],
		['a folder over the third level', { kind: 'folder', id: 'd' } as const, folders[2]!, null],
		['a folder over a second level', { kind: 'folder', id: 'd' } as const, folders[1]!, 'move'],
		[
			'a note over its own folder',
			{ kind: 'note', id: 'n', folderId: 'a' } as const,
			folders[0]!,
			null
		],
		[
			'a note over another folder',
			{ kind: 'note', id: 'n', folderId: 'a' } as const,
			folders[4]!,
			'move'
		],
		['nothing from the tree', null, folders[0]!, null]
	])('%s', (_case, drag, target, effect) => {
		expect(dropEffectOverFolder(drag, target)).toBe(effect);
	});
});

describe('import files', () => {
	const entry = (name: string, size: number, text: () => Promise<string>) => ({
		name,
		path: name,
		size,
		file: { text: vi.fn(text) }
	});

	it('a 600 KB file is refused with the size message before it is read', async () => {
		const big = entry('big.md', 600 * 1024, async () => 'x');
		expect(await readImportFile(big)).toEqual({
			ok: false,
			error: 'File too large (600.0 KB). Maximum: 500KB'
		});
		expect(big.file.text).not.toHaveBeenCalled();
	});

	it.each([
		['empty by size', entry('a.md', 0, async () => 'x'), { ok: false, error: 'Empty file' }],
		['blank text', entry('a.md', 3, async () => ' \n '), { ok: false, error: 'Empty file' }],
		[
			'unreadable',
			entry('a.md', 3, () => Promise.reject(new Error('gone'))),
			{ ok: false, error: 'Failed to read file' }
		],
		['fine', entry('Plan.TXT', 3, async () => 'hi'), { ok: true, content: 'hi', title: 'Plan' }]
	])('%s', async (_case, e, expected) => {
		expect(await readImportFile(e)).toEqual(expected);
	});

	it.each([
		['notes.md', 'notes'],
		['.md', 'Untitled'],
		['.hidden.md', 'hidden'],
		['a.b.txt', 'a.b'],
		['README', 'README']
	])('title of %s is %s', (name, title) => {
		expect(importTitleFromName(name)).toBe(title);
	});

	it('500 KB exactly is allowed', () => {
		expect(importFileSizeError(500 * 1024)).toBe('');
	});
});

describe('bulk import', () => {
	const now = new Date('2026-01-02T03:04:05.000Z');

	it('builds one request per file with its folder path and one batch time', () => {
		const [top, nested] = buildImportRequests(
			[
				{ name: 'a.md', path: 'a.md', content: 'A', lastModified: 0 },
				{ name: 'b.txt', path: 'x/y/b.txt', content: 'B', title: 'Bee' }
			],
			'folder_import',
			now
		);
		expect(top).toEqual({
			title: 'a',
			content: 'A',
			metadata: {
				import: {
					source: 'folder_import',
					original_path: 'a.md',
					original_modified_at: '1970-01-01T00:00:00.000Z',
					imported_at: now.toISOString()
				}
			}
		});
		expect(nested).toMatchObject({ title: 'Bee', folder_path: 'x/y' });
		expect(nested!.metadata.import).not.toHaveProperty('original_modified_at');
	});

	const result = (data: unknown, status = 200, error: Record<string, unknown> | null = null) =>
		({ data, status, error, headers: new Headers() }) as ApiResult;

	it.each([
		[
			'a full answer',
			result({
				success_count: 2,
				fail_count: 1,
				duplicate_count: 3,
				folders_created: 1,
				first_prompt_id: 'n1'
			}),
			{
				ok: true,
				successCount: 2,
				failCount: 1,
				duplicateCount: 3,
				foldersCreated: 1,
				firstPromptId: 'n1'
			}
		],
		[
			'counts absent',
			result({ success_count: 1, fail_count: 0, first_prompt_id: 'n1' }),
			{
				ok: true,
				successCount: 1,
				failCount: 0,
				duplicateCount: 0,
				foldersCreated: 0,
				firstPromptId: 'n1'
			}
		],
		[
			'a refusal that still made folders',
			result(null, 400, { message: 'Too many', folders_created: 2 }),
			{
				ok: false,
				successCount: 0,
				failCount: 0,
				duplicateCount: 0,
				foldersCreated: 2,
				error: 'Too many'
			}
		],
		[
			'queued offline, no answer',
			result(null, 0),
			{ ok: false, successCount: 0, failCount: 0, duplicateCount: 0, foldersCreated: 0 }
		]
	])('%s', async (_case, answer, expected) => {
		const send = vi.fn(async () => answer);
		expect(await bulkImportNotes('f1', [], send)).toEqual(expected);
		expect(send).toHaveBeenCalledWith('f1', { prompts: [] });
	});

	it('writes the counts people read', () => {
		expect(importSummary({ successCount: 1, duplicateCount: 2 }, 1, true)).toEqual([
			'1 note imported',
			'2 notes skipped (already exist)',
			'1 file skipped (invalid or too large)',
			'Scan stopped at 500 files. Select a smaller folder to import all files.'
		]);
	});
});

describe('undo of a deleted folder', () => {
	function harness(results: Array<{ error_type?: string; message?: string } | null>) {
		let clock = 0;
		const offers: Array<{ message: string; undo: () => void; duration?: number }> = [];
		const errors: string[] = [];
		const restoreFolder = vi.fn(async () => {
			const next = results.shift();
			return next === null
				? ({ success: true, folder: folder('f') } as const)
				: ({ success: false, error: { error: 'x', message: '', ...next } } as const);
		});
		showFolderUndoToast(
			{
				now: () => clock,
				restoreFolder,
				showWithUndo: (message, undo, duration) => offers.push({ message, undo, duration }),
				error: (message) => errors.push(message)
			},
			'Deleted "Plans"',
			{ id: 'f', name: 'Plans', spaceId: 's' },
			0
		);
		const undoAt = async (ms: number) => {
			clock = ms;
			offers[offers.length - 1]!.undo();
			await vi.waitFor(() => expect(restoreFolder).toHaveBeenCalled());
			await new Promise((r) => setTimeout(r, 0));
		};
		return { offers, errors, undoAt, restoreFolder };
	}

	it('a parent still deleted offers the undo again for the rest of the 13 s', async () => {
		const h = harness([{ error_type: 'folder_ancestor_deleted', message: 'Parent deleted' }, null]);
		await h.undoAt(5_000);
		expect(h.offers[1]).toMatchObject({
			message:
				'"Plans" was not restored. Undo the delete of the folder above it first, then undo this one.',
			duration: 8_000
		});
		await h.undoAt(6_000);
		expect(h.restoreFolder).toHaveBeenCalledTimes(2);
		expect(h.errors).toEqual([]);
	});

	it.each([
		['1.5 s left: offered again', 11_500, 2, []],
		['under 1.5 s left: only the error', 11_501, 1, ['Parent deleted']]
	])('%s', async (_case, at, offers, errors) => {
		const h = harness([{ error_type: 'folder_ancestor_deleted', message: 'Parent deleted' }]);
		await h.undoAt(at);
		expect(h.offers).toHaveLength(offers);
		expect(h.errors).toEqual(errors);
	});

	it('another failure shows its message or the fallback', async () => {
		const h = harness([{ message: '' }]);
		await h.undoAt(1_000);
		expect(h.errors).toEqual(['Failed to restore folder']);
	});
});

describe('export names and counts', () => {
	it.each([
		['attachment; filename="Team notes.zip"', 'Team notes.zip'],
		['attachment; filename=plain.zip', 'plain.zip'],
		['attachment; filename="x.zip"; filename*=UTF-8\'\'R%C3%A9sum%C3%A9.zip', 'Résumé.zip'],
		['attachment; filename="../../etc/passwd"', 'passwd'],
		['attachment; filename="..\\\\evil.zip"', 'evil.zip'],
		['attachment; filename=".."', 'folder-export.zip'],
		['attachment', 'folder-export.zip'],
		[null, 'folder-export.zip']
	])('%s → %s', (header, name) => {
		expect(fileNameFromDisposition(header, 'folder-export.zip')).toBe(name);
	});

	it('reads the stats pairs and writes the counts', () => {
		expect(parseExportStats('prompts=1; versions=12;bogus;x=y')).toEqual({
			prompts: 1,
			versions: 12
		});
		expect(folderExportMessage({ prompts: 1, versions: 12 })).toBe('Exported 1 note (12 versions)');
		expect(folderExportMessage({})).toBe('Exported 0 notes (0 versions)');
	});

	it('refuses without a token, reports the server text, and saves under the header name', async () => {
		const save = vi.fn();
		const base = { baseUrl: () => 'http://x', save };
		expect(await exportFolder('f', { ...base, token: () => null, fetch: vi.fn() })).toEqual({
			ok: false,
			error: 'No authentication token available'
		});
		const refused = vi.fn(async () => new Response('{"message":"Only admins"}', { status: 403 }));
		expect(await exportFolder('f', { ...base, token: () => 't', fetch: refused })).toEqual({
			ok: false,
			error: 'Only admins'
		});
		const fine = vi.fn(
			async () =>
				new Response('zip', {
					headers: {
						'Content-Disposition': 'attachment; filename="Plans.zip"',
						'X-Export-Stats': 'prompts=2;versions=1'
					}
				})
		);
		expect(await exportFolder('f', { ...base, token: () => 't', fetch: fine })).toEqual({
			ok: true,
			message: 'Exported 2 notes (1 version)'
		});
		expect(save).toHaveBeenCalledWith(expect.anything(), 'Plans.zip');
		expect(fine).toHaveBeenCalledWith('http://x/api/folders/f/export', {
			headers: { Authorization: 'Bearer t' }
		});
	});
});

describe('sections and tree search', () => {
	it.each([
		[null, new Set(['personal'])],
		['not json', new Set(['personal'])],
		['{"a":1}', new Set(['personal'])],
		['["personal","o1"]', new Set(['personal', 'o1'])]
	])('stored open sections %s', (stored, expected) => {
		expect(readOpenSections(stored)).toEqual(expected);
	});

	const section = (key: string, folders: TreeFolder[]): TreeSection => ({
		key,
		org: null,
		spaceId: key,
		folders,
		foldersLoaded: true
	});

	it('a name match shows its subtree; a note match shows its root; other sections hide', () => {
		const sections = [
			section('personal', [
				folder('Work'),
				folder('Plans', { parent_id: 'Work', depth: 2 }),
				folder('Q1', { parent_id: 'Plans', depth: 3 }),
				folder('Home')
			]),
			section('o1', [folder('Shared'), folder('Misc')]),
			section('o2', [folder('Other')])
		];
		const view = searchView(sections, 'PLAN', new Set(['Misc']));
		expect([...view.nameMatched].sort()).toEqual(['Plans', 'Q1']);
		expect(view.shownRoots.get('personal')?.map((f) => f.id)).toEqual(['Work']);
		expect(view.shownRoots.get('o1')?.map((f) => f.id)).toEqual(['Misc']);
		expect(view.shownRoots.has('o2')).toBe(false);
	});
});

describe('rows under a search', () => {
	it('a folder matched by name shows all its notes; one matched by a note shows just that note', () => {
		const sections = [
			{
				key: 'personal',
				org: null,
				spaceId: 's',
				foldersLoaded: true,
				folders: [folder('Recipes'), folder('Work')]
			}
		];
		const note = (id: string) => ({ id, folder_id: 'f', title: id, updated_at: '2026-01-01' });
		const rows = visibleRows({
			sections,
			openSections: new Set(['personal']),
			expanded: new Set(['Recipes', 'Work']),
			notesByFolder: {
				Recipes: [note('soup'), note('bread')],
				Work: [note('pie plan'), note('memo')]
			},
			search: {
				...searchView(sections, 'recipe', new Set(['Work'])),
				matchingNotes: new Set(['pie plan'])
			}
		});
		expect(rows.map((r) => r.key)).toEqual([
			's:personal',
			'f:Recipes',
			'n:soup',
			'n:bread',
			'f:Work',
			'n:pie plan'
		]);
	});

	it('typed letters jump to the next row starting with them, wrapping', () => {
		expect(typeaheadIndex(['Alpha', 'beta', 'Bravo', 'charlie'], 1, 'b')).toBe(2);
		expect(typeaheadIndex(['Alpha', 'beta', 'Bravo', 'charlie'], 2, 'b')).toBe(1);
		expect(typeaheadIndex(['Alpha'], 0, 'z')).toBe(-1);
	});
});

describe('the rows of a long tree kept on the page', () => {
	// 1,000 rows of 20 px in a 200 px view, 5 rows of margin.
	it.each([
		['at the top', 0, { start: 0, end: 15, before: 0, after: 19_700 }],
		['the list starting lower in the view', -100, { start: 0, end: 10, before: 0, after: 19_800 }],
		['in the middle', 10_000, { start: 495, end: 515, before: 9_900, after: 9_700 }],
		['at the end', 19_800, { start: 985, end: 1000, before: 19_700, after: 0 }],
		['past the end', 50_000, { start: 1000, end: 1000, before: 20_000, after: 0 }]
	])('%s', (_name, viewTop, expected) => {
		expect(rowWindow(1000, 20, viewTop, 200, 5)).toEqual(expected);
	});

	it.each([
		['above the view', 10, 400, 200],
		['below the view', 40, 400, 620],
		['already in view', 25, 400, 400]
	])('a row %s is scrolled to just far enough', (_name, index, viewTop, expected) => {
		expect(scrollToShow(index, 20, viewTop, 200)).toBe(expected);
	});
});
