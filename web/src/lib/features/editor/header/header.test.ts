import { describe, expect, it } from 'vitest';
import { standaloneBreadcrumbs, trackedBreadcrumbs } from './breadcrumbs';
import { commitTitle, splitMarkdownName } from './fileTitle';
import { formatFileSize, formatSavedTime, localMetaLine } from './metaLine';
import {
	localSaveIndicator,
	missingFileFacts,
	missingFileNote,
	recoveryButtons,
	type OpenFileFacts
} from './saveState';

const labels = (crumbs: { label: string }[]) => crumbs.map((c) => c.label);

describe('breadcrumbs', () => {
	it.each([
		['note.md', ['notes']],
		['a/note.md', ['notes', 'a']],
		['a/b/note.md', ['notes', 'a', 'b']],
		// Three directories deep: the folder, "…", and the last two.
		['a/b/c/note.md', ['notes', '…', 'b', 'c']],
		['a/b/c/d/e/note.md', ['notes', '…', 'd', 'e']],
		['a/ /note.md', ['notes', 'a']]
	])('of a tracked note at %j are %j', (path, expected) => {
		expect(labels(trackedBreadcrumbs('notes', path))).toEqual(expected);
	});

	it('lead the tracked tree to each directory, and not from the cut', () => {
		expect(trackedBreadcrumbs('notes', 'a/b/c/note.md')).toEqual([
			{ label: 'notes', treePath: '' },
			{ label: '…', treePath: null },
			{ label: 'b', treePath: 'a/b' },
			{ label: 'c', treePath: 'a/b/c' }
		]);
	});

	it.each([
		['/home/ann/docs/note.md', '/home/ann', ['docs']],
		['/home/ann/note.md', '/home/ann', []],
		['/home/ann/docs/a/b/c/note.md', '/home/ann/', ['docs', '…', 'b', 'c']],
		// Outside the home directory they start below the root.
		['/opt/share/note.md', '/home/ann', ['opt', 'share']],
		['/home/anna/note.md', '/home/ann', ['home', 'anna']],
		['/srv/x/note.md', null, ['srv', 'x']],
		['C:\\Users\\ann\\note.md', null, ['Users', 'ann']]
	])('of the standalone file %j (home %j) are %j', (path, home, expected) => {
		const crumbs = standaloneBreadcrumbs(path, home);
		expect(labels(crumbs)).toEqual(expected);
		expect(crumbs.every((c) => c.treePath === null)).toBe(true);
	});
});

describe('the meta line', () => {
	it.each([
		[0, '0 B'],
		[1023, '1023 B'],
		[1024, '1.0 KB'],
		[1536, '1.5 KB'],
		[1024 * 1024 - 1, '1024.0 KB'],
		[1024 * 1024, '1.0 MB'],
		[5.25 * 1024 * 1024, '5.3 MB']
	])('gives %d bytes as %j', (bytes, text) => {
		expect(formatFileSize(bytes)).toBe(text);
	});

	const now = new Date(2026, 5, 15, 18, 0).getTime();
	it.each([
		[new Date(2026, 5, 15, 9, 5), '9:05 AM'],
		[new Date(2026, 5, 14, 23, 59), 'Jun 14, 11:59 PM'],
		[new Date(2025, 11, 31, 12, 0), 'Dec 31, 2025, 12:00 PM']
	])('gives the time %s as %j', (at, text) => {
		expect(formatSavedTime(at.getTime(), now)).toBe(text);
	});

	it('says unsaved, or saved and when', () => {
		const at = new Date(2026, 5, 15, 9, 5).getTime();
		expect(localMetaLine({ bytes: 12, unsaved: true, modifiedAt: at, now })).toEqual([
			'12 B',
			'Unsaved changes'
		]);
		expect(localMetaLine({ bytes: 12, unsaved: false, modifiedAt: at, now })).toEqual([
			'12 B',
			'Saved 9:05 AM'
		]);
	});
});

describe('the save state', () => {
	it.each([
		['synced', 'Saved'],
		['syncing', 'Saving...'],
		['unsaved', 'Unsaved']
	] as const)('%s shows %j', (status, label) => {
		expect(localSaveIndicator(status)?.label).toBe(label);
	});

	it('gives way to the recovery block for a missing file', () => {
		expect(localSaveIndicator('missing')).toBeNull();
	});

	it.each([
		[{ label: '3' }, 'Viewing version 3 — not the live document.'],
		[{ label: null }, 'Viewing an earlier version of this file — not the live document.']
	])('says a past version is shown, not that the note is saved (%o)', (version, tip) => {
		expect(localSaveIndicator('synced', version)).toEqual({ label: 'Past version', tip });
	});

	const open = (patch: Partial<OpenFileFacts>): OpenFileFacts => ({
		currentContent: 'text',
		currentContentOrigin: 'recovered',
		currentRecoverySource: 'accepted',
		currentMissingGitTracked: false,
		recoveredContentEdited: false,
		...patch
	});

	it.each([
		[
			'a recovered text',
			open({}),
			['Restore file', 'Locate…', 'Save As', 'Copy', 'Remove from list'],
			'Recovered copy, not saved. Use Restore file or Save As to save it.'
		],
		[
			'a text from a snapshot',
			open({ currentRecoverySource: 'snapshot' }),
			['Restore file', 'Locate…', 'Save As', 'Copy', 'Remove from list'],
			'Recovered copy, not saved. This text may be an older version. Use Restore file or Save As to save it.'
		],
		[
			'the text that was open when the file went',
			open({ currentContentOrigin: 'loaded', currentRecoverySource: null }),
			['Restore file', 'Locate…', 'Save As', 'Copy', 'Remove from list'],
			''
		],
		[
			'an empty file',
			open({ currentContent: '' }),
			['Locate…', 'Remove from list'],
			'This file was empty; there is nothing to restore.'
		],
		[
			'no copy, tracked by git',
			open({ currentContent: '', currentRecoverySource: null, currentMissingGitTracked: true }),
			['Locate…', 'Remove from list'],
			"The app has no copy of this file's text. Bring it back with git, or look in the Trash."
		],
		[
			'no copy',
			open({ currentContent: '', currentRecoverySource: null }),
			['Locate…', 'Remove from list'],
			"The app has no copy of this file's text. Look in the Trash or locate the file."
		]
	])('of %s offers %j and says %j', (_, state, buttons, note) => {
		const facts = missingFileFacts(state);
		expect(recoveryButtons(facts).map((b) => b.label)).toEqual(buttons);
		expect(missingFileNote(facts, 'Trash')).toBe(note);
	});
});

describe('the title', () => {
	it.each([
		['report.md', 'report', '.md'],
		['Report.MD', 'Report', '.MD'],
		['notes.markdown', 'notes.markdown', ''],
		['.md', '', '.md']
	])('shows %j as %j with %j beside the input', (name, stem, extension) => {
		expect(splitMarkdownName(name)).toEqual({ stem, extension });
	});

	it.each([
		['', { kind: 'cancel' }],
		['   ', { kind: 'cancel' }],
		['report', { kind: 'cancel' }],
		[' report ', { kind: 'cancel' }],
		['summary', { kind: 'rename', name: 'summary.MD' }],
		[' summary ', { kind: 'rename', name: 'summary.MD' }],
		['a/b', { kind: 'invalid', message: 'File name cannot contain a path' }],
		['a\\b', { kind: 'invalid', message: 'File name cannot contain a path' }],
		['what?', { kind: 'invalid', message: 'Invalid characters in "what?"' }],
		['..', { kind: 'invalid', message: 'Path traversal is not allowed' }],
		['con', { kind: 'invalid', message: '"con" is a reserved name' }]
	])('commits %j as %j', (typed, outcome) => {
		expect(commitTitle(typed, 'report', '.MD')).toEqual(outcome);
	});
});
