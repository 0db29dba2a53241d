import { describe, expect, it } from 'vitest';
import { lineDiff } from './lineDiff';
import { GAP_TEXT, type DiffSegment } from './textDiff';
import { contentFromWholeFileDiff, parseUnifiedDiff } from './unifiedDiff';

const HEADER = 'diff --git a/n.md b/n.md\nindex 1111111..2222222 100644\n--- a/n.md\n+++ b/n.md\n';
const EMPTY_BLOB = 'e69de29bb2d1d6434b8b29ae775ad8c2e48c5391';
const NO_NEWLINE = '\\ No newline at end of file';

const seg = (type: -1 | 0 | 1, text: string): DiffSegment => ({ type, text });

interface ParseCase {
	name: string;
	text: string;
	emptyBlob?: string;
	segments: DiffSegment[];
	additions?: number;
	deletions?: number;
	flags?: Partial<{
		binary: boolean;
		deleted: boolean;
		coversWholeFile: boolean;
		newerIsEmptyBlob: boolean;
	}>;
	/** What contentFromWholeFileDiff answers. */
	content: string | null;
}

const cases: ParseCase[] = [
	{ name: 'empty text', text: '', segments: [], content: null },
	{ name: 'blanks and line ends', text: ' \n\t\r\n\n', segments: [], content: null },
	{
		name: 'binary difference',
		text: 'diff --git a/i.png b/i.png\nindex 1..2 100644\nBinary files a/i.png and b/i.png differ\n',
		segments: [],
		flags: { binary: true },
		content: null
	},
	{
		name: 'one whole-file hunk',
		text: `${HEADER}@@ -1,3 +1,3 @@\n a\n-b\n+c\n d\n`,
		segments: [seg(0, 'a\n'), seg(-1, 'b\n'), seg(1, 'c\n'), seg(0, 'd\n')],
		additions: 1,
		deletions: 1,
		flags: { coversWholeFile: true },
		content: 'a\nc\nd\n'
	},
	{
		name: 'hunk header without counts, with text after "@@", diff without a final line end',
		text: `${HEADER}@@ -1 +1 @@ heading text\n-old\n+new`,
		segments: [seg(-1, 'old\n'), seg(1, 'new\n')],
		additions: 1,
		deletions: 1,
		flags: { coversWholeFile: true },
		content: 'new\n'
	},
	{
		name: 'no final newline after the last added line',
		text: `${HEADER}@@ -1,2 +1,2 @@\n a\n-b\n+c\n${NO_NEWLINE}\n`,
		segments: [seg(0, 'a\n'), seg(-1, 'b\n'), seg(1, 'c')],
		additions: 1,
		deletions: 1,
		flags: { coversWholeFile: true },
		content: 'a\nc'
	},
	{
		name: 'no final newline after a removed line affects the removed run',
		text: `${HEADER}@@ -1 +1 @@\n-a\n${NO_NEWLINE}\n+a\n`,
		segments: [seg(-1, 'a'), seg(1, 'a\n')],
		additions: 1,
		deletions: 1,
		flags: { coversWholeFile: true },
		content: 'a\n'
	},
	{
		name: 'a run joins its lines with "\\n"; only its last line decides the final one',
		text: `${HEADER}@@ -0,0 +1,2 @@\n+a\n${NO_NEWLINE}\n+b\n`,
		segments: [seg(1, 'a\nb\n')],
		additions: 2,
		flags: { coversWholeFile: true },
		content: 'a\nb\n'
	},
	{
		name: 'two hunks have a gap between them and do not cover the file',
		text: `${HEADER}@@ -1,2 +1,2 @@\n-a\n+b\n x\n@@ -40,2 +40,2 @@ tail\n y\n-c\n+d\n`,
		segments: [
			seg(-1, 'a\n'),
			seg(1, 'b\n'),
			seg(0, 'x\n'),
			seg(0, GAP_TEXT),
			seg(0, 'y\n'),
			seg(-1, 'c\n'),
			seg(1, 'd\n')
		],
		additions: 2,
		deletions: 2,
		content: null
	},
	{
		name: 'a deletion down to an empty new side',
		text: 'diff --git a/n.md b/n.md\ndeleted file mode 100644\nindex 1111111..0000000\n--- a/n.md\n+++ /dev/null\n@@ -1,3 +0,0 @@\n-a\n-b\n-c\n',
		segments: [seg(-1, 'a\nb\nc\n')],
		deletions: 3,
		flags: { deleted: true, coversWholeFile: true },
		content: null
	},
	{
		name: 'a new one-line file',
		text: 'diff --git a/n.md b/n.md\nnew file mode 100644\nindex 0000000..2222222\n--- /dev/null\n+++ b/n.md\n@@ -0,0 +1 @@\n+hello\n',
		segments: [seg(1, 'hello\n')],
		additions: 1,
		flags: { coversWholeFile: true },
		content: 'hello\n'
	},
	{
		name: 'the empty blob as the newer side, without any hunk',
		text: `diff --git a/e.md b/e.md\nnew file mode 100644\nindex 0000000000000000000000000000000000000000..${EMPTY_BLOB}\n`,
		emptyBlob: EMPTY_BLOB,
		segments: [],
		flags: { newerIsEmptyBlob: true },
		content: ''
	},
	{
		name: 'an index line without the empty blob id given',
		text: `diff --git a/e.md b/e.md\nindex 1111111..${EMPTY_BLOB}\n`,
		segments: [],
		content: null
	},
	{
		name: 'CRLF lines keep their carriage returns',
		text: `${HEADER}@@ -1,2 +1,2 @@\n a\r\n-b\r\n+c\r\n`,
		segments: [seg(0, 'a\r\n'), seg(-1, 'b\r\n'), seg(1, 'c\r\n')],
		additions: 1,
		deletions: 1,
		flags: { coversWholeFile: true },
		content: 'a\r\nc\r\n'
	},
	{
		name: 'an empty line in a hunk is an unchanged empty line; unknown lines are skipped',
		text: `${HEADER}@@ -1,3 +1,3 @@\n a\n\n?odd\n+b\n`,
		segments: [seg(0, 'a\n\n'), seg(1, 'b\n')],
		additions: 1,
		flags: { coversWholeFile: true },
		content: 'a\n\nb\n'
	},
	{
		name: 'content lines that look like header lines stay content',
		text: `${HEADER}@@ -1 +1,3 @@\n x\n++ /dev/null\n+deleted file mode 100644\n`,
		segments: [seg(0, 'x\n'), seg(1, '+ /dev/null\ndeleted file mode 100644\n')],
		additions: 2,
		flags: { coversWholeFile: true },
		content: 'x\n+ /dev/null\ndeleted file mode 100644\n'
	},
	{
		name: 'a hunk header with absurd numbers',
		text: `${HEADER}@@ -1,99999999999999999999 +1,99999999999999999999 @@\n+x\n`,
		segments: [seg(1, 'x\n')],
		additions: 1,
		flags: { coversWholeFile: true },
		content: 'x\n'
	},
	{
		name: 'garbage text',
		text: 'this is not\na diff @@ at all\n@@ nor this\n+++',
		segments: [],
		content: null
	}
];

describe('parseUnifiedDiff and contentFromWholeFileDiff', () => {
	it.each(cases)('$name', (c) => {
		const diff = parseUnifiedDiff(c.text, c.emptyBlob);
		expect(diff).toEqual({
			segments: c.segments,
			additions: c.additions ?? 0,
			deletions: c.deletions ?? 0,
			binary: false,
			deleted: false,
			coversWholeFile: false,
			newerIsEmptyBlob: false,
			...c.flags
		});
		expect(contentFromWholeFileDiff(diff)).toBe(c.content);
	});

	it('rebuilds a large whole-file diff exactly', () => {
		const lines = Array.from({ length: 20_000 }, (_, i) => `line ${i} ${'x'.repeat(i % 50)}`);
		const newer = lines.join('\n');
		const body = lines.map((line, i) => (i % 97 === 0 ? `-old ${i}\n+${line}` : ` ${line}`));
		const text = `${HEADER}@@ -1,20000 +1,20000 @@\n${body.join('\n')}\n${NO_NEWLINE}\n`;
		const diff = parseUnifiedDiff(text);
		expect(diff.additions).toBe(Math.ceil(20_000 / 97));
		expect(contentFromWholeFileDiff(diff)).toBe(newer);
	});
});

describe('lineDiff', () => {
	it.each<[string, string, string, DiffSegment[], number, number]>([
		['one changed line', 'a\nb\n', 'a\nc\n', [seg(0, 'a\n'), seg(-1, 'b\n'), seg(1, 'c\n')], 1, 1],
		['identical texts', 'a\nb', 'a\nb', [seg(0, 'a\nb')], 0, 0],
		['from nothing', '', 'a\nb\n', [seg(1, 'a\nb\n')], 2, 0],
		[
			'a line end alone differs',
			'a\r\nb\n',
			'a\nb\n',
			[seg(-1, 'a\r\n'), seg(1, 'a\n'), seg(0, 'b\n')],
			1,
			1
		],
		['a final line end added', 'a', 'a\n', [seg(-1, 'a'), seg(1, 'a\n')], 1, 1]
	])('%s', (_name, older, newer, segments, additions, deletions) => {
		expect(lineDiff(older, newer)).toEqual({ segments, additions, deletions });
	});
});
