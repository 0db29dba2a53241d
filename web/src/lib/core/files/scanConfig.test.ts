import { describe, expect, it } from 'vitest';
import {
	fileKind,
	isDirectoryEffectivelyEmpty,
	isExcludedPath,
	isHiddenByGitignore,
	isInIgnoredDir,
	isReadOnlyKind,
	isTrackableInFolder,
	isTrackableName,
	joinRelative,
	parseGitignore,
	scanTreeConfig,
	trashConfirmation,
	validateFileName,
	validateRelativePath,
	watchFilterConfig,
	withMarkdownExtension
} from './scanConfig';

describe('ignored directories', () => {
	it.each([
		['docs/node_modules/a.md', false, true],
		['node_modules.md', false, false],
		['a/.claude/worktrees/x/b.md', false, true],
		['a/.claude/b.md', false, false],
		['Node_Modules/a.md', false, false],
		['build', true, true],
		['build', false, false],
		['a//.git//b.md', false, true],
		['x\\dist\\y.md', false, true]
	])('%s (last segment a directory: %s) → %s', (path, isDir, expected) => {
		expect(isInIgnoredDir(path, isDir)).toBe(expected);
	});
});

describe('trackable names', () => {
	it.each([
		['.eslintrc.json', false],
		['package-lock.json', false],
		['app.tsbuildinfo', false],
		['data.JSON', true],
		['page.HTM', true],
		['Note.md', true],
		['notes.markdown', false],
		['config.yml', true],
		['photo.png', false]
	])('%s → %s', (name, expected) => expect(isTrackableName(name)).toBe(expected));

	it('tells kinds and read-only kinds apart by the last segment', () => {
		expect(['a.md', 'b.YAML', 'c.json', 'd.htm', 'e.markdown'].map(fileKind)).toEqual([
			'md',
			'yaml',
			'json',
			'html',
			'md'
		]);
		expect(['a.md', 'b.yml', 'c.JSON', 'd.html', 'x.json/y.md'].map(isReadOnlyKind)).toEqual([
			false,
			true,
			true,
			true,
			false
		]);
	});
});

describe('excluded paths', () => {
	it.each([
		['old', 'old/a.md', true],
		['old', 'Old/B.md', true],
		['old', 'notes/old/a.md', false],
		['old', 'older/a.md', false],
		['/old/', 'old', true],
		['*.tmp.md', 'x/y.tmp.md', true],
		['*.tmp.md', 'y.tmp.md', true],
		['**/archive', 'archive/a.md', true],
		['**/archive', 'a/b/archive/c.md', true],
		['**/archive', 'a/archived/c.md', false],
		['notes/*', 'notes/a.md', true],
		['notes/*', 'notes/sub/deep.md', true],
		['notes/*', 'other/notes/a.md', false],
		['a/**', 'a/b/c.md', true],
		['dr?fts', 'drafts/x.md', true],
		['dr?fts', 'dr/fts/x.md', false],
		['Ünïcode', 'u\u0308nïcode/a.md', true],
		['Ünïcode', 'ünïcode/a.md', true],
		['', 'a.md', false],
		['Drafts', 'drafts\\idea.md', true]
	])('pattern %j on %j → %s', (pattern, path, expected) => {
		expect(isExcludedPath(path, [pattern])).toBe(expected);
	});
});

describe('gitignore', () => {
	const patterns = parseGitignore(
		'# comment\n\n  build/  \n/out\n!keep.md\n*.log.md\ndocs/private\nsecret.md\r\n'
	);

	it('keeps trimmed lines that are not comments', () => {
		expect(patterns).toEqual([
			'build/',
			'/out',
			'!keep.md',
			'*.log.md',
			'docs/private',
			'secret.md'
		]);
	});

	it.each([
		['build', true, true],
		['build/a.md', false, true],
		['src/build/a.md', false, true],
		['build', false, false],
		['out', false, true],
		['out/a.md', false, true],
		['src/out/a.md', false, false],
		['keep.md', false, false],
		['x/today.log.md', false, true],
		['docs/private/a.md', false, true],
		['a/Secret.md', false, true],
		['node_modules/a.md', false, true],
		['', false, false]
	])('%s (directory: %s) hidden → %s', (path, isDir, expected) => {
		expect(isHiddenByGitignore(path, patterns, isDir)).toBe(expected);
	});

	it('combines name, gitignore and exclusions for a folder file', () => {
		expect(isTrackableInFolder('a/b.md', patterns, [])).toBe(true);
		expect(isTrackableInFolder('build/b.md', patterns, [])).toBe(false);
		expect(isTrackableInFolder('a/b.md', [], ['a'])).toBe(false);
		expect(isTrackableInFolder('a/b.txt', [], [])).toBe(false);
	});
});

describe('directories holding only clutter', () => {
	it.each([
		[[], true],
		[['Thumbs.db', '._a.md', '.tevrasyncd-tmp-tv-0123456789ABCdef.tvtmp'], true],
		[['.DS_Store', 'desktop.INI', 'Icon\r', '.localized'], true],
		[['.tevrasyncd-tmp-tv-0123.tvtmp'], false],
		[['a.md'], false]
	])('%j → %s', (names, expected) => expect(isDirectoryEffectivelyEmpty(names)).toBe(expected));
});

describe('naming rules', () => {
	it.each([
		['Plan', 'Plan.md'],
		['Plan.txt', 'Plan.txt.md'],
		['Plan.MD', 'Plan.MD']
	])('new note %s → %s', (name, expected) => expect(withMarkdownExtension(name)).toBe(expected));

	it.each([
		['a/', ' /b.md', 'a/b.md'],
		['\\a\\\\b\\', 'c', 'a/b/c'],
		['', 'x.md', 'x.md'],
		['dir', '', 'dir']
	])('joins %j and %j', (dir, name, expected) => expect(joinRelative(dir, name)).toBe(expected));

	it.each([
		['  ', 'File name is required'],
		['/abs.md', 'Absolute paths are not allowed'],
		['C:\\x.md', 'Absolute paths are not allowed'],
		['//', 'Absolute paths are not allowed'],
		['a/../b.md', 'Path traversal is not allowed'],
		['a/con.md', '"con.md" is a reserved name'],
		['LPT9', '"LPT9" is a reserved name'],
		['a:b', 'Invalid characters in "a:b"'],
		['bad\u0000.md', 'Invalid characters in file name'],
		['ok/fine.md', null],
		['console.md', null]
	])('relative path %j → %j', (path, expected) =>
		expect(validateRelativePath(path)).toBe(expected)
	);

	it.each([
		['', 'File name is required'],
		['a/b', 'File name cannot contain a path'],
		['..', 'Path traversal is not allowed'],
		['x?.md', 'Invalid characters in "x?.md"'],
		[' Plan 2 ', null]
	])('rename to %j → %j', (name, expected) => expect(validateFileName(name)).toBe(expected));

	it('words the Trash confirmations', () => {
		expect(trashConfirmation('a.md', false)).toBe(
			'"a.md" will be moved to the Trash. You can put it back from there.'
		);
		expect(trashConfirmation('Docs', true)).toBe(
			'"Docs" and everything inside it will be moved to the Trash. You can put it back from there.'
		);
	});
});

describe('native configurations', () => {
	it('builds the scan and watch records from one table', () => {
		const scan = scanTreeConfig(['Drafts'], {
			maxDepth: 4,
			rootDescendOnly: ['.claude'],
			scanId: 's',
			emitProgress: true
		});
		expect(scan).toMatchObject({
			maxDepth: 4,
			dirBudget: 50000,
			rootDescendOnly: ['.claude'],
			excludedPaths: ['Drafts'],
			fingerprint: false
		});
		expect(scan.ignoredDirs).toContain('.gradle');
		expect(scan.assetExtensions).toContain('.svg');
		expect(watchFilterConfig([], ['empty'])).toMatchObject({
			emptyDirs: ['empty'],
			ignoredDirPaths: ['.claude/worktrees']
		});
		expect(scanTreeConfig([])).toMatchObject({ maxDepth: null, rootDescendOnly: null });
	});
});
