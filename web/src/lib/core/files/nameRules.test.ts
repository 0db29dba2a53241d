import { describe, expect, it } from 'vitest';
import {
	asFolderMessage,
	filePathError,
	folderNameError,
	isWildcardOnlyRule,
	joinNewFilePath,
	newFileErrors,
	renamedFileName,
	renameSelection
} from './nameRules';

describe('file path rules', () => {
	it.each([
		['', 'File name is required'],
		['  ', 'File name is required'],
		['/x', 'Absolute paths are not allowed'],
		['\\x', 'Absolute paths are not allowed'],
		['C:\\x', 'Absolute paths are not allowed'],
		['//', 'Absolute paths are not allowed'],
		['a/ /b', 'Path contains empty segment'],
		['../x', 'Path traversal is not allowed'],
		['a/./b', 'Path traversal is not allowed'],
		['a\0b', 'Invalid characters in file name'],
		['a:b', 'Invalid characters in "a:b"'],
		['notes/wh?t', 'Invalid characters in "wh?t"'],
		['con.txt', '"con.txt" is a reserved name'],
		['LPT1', '"LPT1" is a reserved name'],
		['docs/Com9.md', '"Com9.md" is a reserved name'],
		// a code point that stands for a raw byte would make a name that is not UTF-8
		['caf\u{10FFE9}.md', 'Name is not valid UTF-8 text'],
		['caf\u{FFFD}.md', null],
		['console.md', null],
		['docs/notes', null],
		['docs//notes', null]
	])('%j → %j', (path, message) => {
		expect(filePathError(path)).toBe(message);
	});

	it.each([
		['', 'File name is required', 'Folder name is required'],
		['a/b', 'File name cannot contain a path', 'Folder name cannot contain a path'],
		['a\\b', 'File name cannot contain a path', 'Folder name cannot contain a path'],
		['..', 'Path traversal is not allowed', 'Path traversal is not allowed'],
		['aux', '"aux" is a reserved name', '"aux" is a reserved name'],
		[' Drafts ', null, null]
	])('folder name %j → %j, in the folder dialog %j', (name, message, folderMessage) => {
		expect(folderNameError(name)).toBe(message);
		expect(asFolderMessage(folderNameError(name))).toBe(folderMessage);
	});
});

describe('joining and naming', () => {
	it.each([
		['a', null, 'docs//notes', 'a/docs/notes.md'],
		['', null, ' x.MD ', 'x.MD'],
		['a/b', 'new', '\\\\deep\\\\name', 'a/b/new/deep/name.md'],
		['', ' fresh ', 'n', 'fresh/n.md']
	])('dir %j, new folder %j, typed %j → %j', (dir, folder, typed, expected) => {
		expect(joinNewFilePath(dir, folder, typed)).toBe(expected);
	});

	it('names the field of the first failure', () => {
		expect(newFileErrors({ dir: '', newFolder: 'a/b', name: 'x' })).toEqual({
			folder: 'File name cannot contain a path'
		});
		expect(newFileErrors({ dir: '', newFolder: null, name: '../x' })).toEqual({
			name: 'Path traversal is not allowed'
		});
		expect(newFileErrors({ dir: 'a', newFolder: 'b', name: 'c' })).toBeNull();
	});

	it.each([
		['summary', 'summary.md'],
		[' Plan.MD ', 'Plan.MD'],
		['notes.txt', 'notes.txt.md']
	])('rename %j gives %j', (typed, expected) => {
		expect(renamedFileName(typed)).toBe(expected);
	});

	it.each([
		['report.md', 6],
		['.env', 4],
		['a.b.c', 3]
	])('selects %j up to %s', (name, end) => {
		expect(renameSelection(name)).toEqual({ start: 0, end });
	});

	it.each([
		['*/**', true],
		['?', true],
		['**/*.json', false],
		['docs', false]
	])('rule %j is wildcard-only: %s', (rule, expected) => {
		expect(isWildcardOnlyRule(rule)).toBe(expected);
	});
});
