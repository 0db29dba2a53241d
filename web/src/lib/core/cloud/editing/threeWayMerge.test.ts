import { describe, expect, it } from 'vitest';
import { threeWayMerge } from './threeWayMerge';

const base = '# Plan\n\nFirst paragraph.\n\nSecond paragraph.\n\nThird paragraph.';

describe('threeWayMerge: must show', () => {
	const cases: {
		name: string;
		base: string;
		ours: string;
		theirs: string;
		merged: string | null;
	}[] = [
		{
			name: 'identical sides',
			base,
			ours: base + '\n\nMine.',
			theirs: base + '\n\nMine.',
			merged: base + '\n\nMine.'
		},
		{
			name: 'base = ours takes theirs',
			base,
			ours: base,
			theirs: base.replace('First', 'Opening'),
			merged: base.replace('First', 'Opening')
		},
		{
			name: 'base = theirs takes ours',
			base,
			ours: base.replace('Third', 'Last'),
			theirs: base,
			merged: base.replace('Third', 'Last')
		},
		{
			name: 'disjoint edits merge clean',
			base,
			ours: base.replace('First', 'Opening'),
			theirs: base.replace('Third', 'Last'),
			merged: '# Plan\n\nOpening paragraph.\n\nSecond paragraph.\n\nLast paragraph.'
		},
		{
			name: 'one line changed twice conflicts',
			base,
			ours: base.replace('Second', 'Mine'),
			theirs: base.replace('Second', 'Theirs'),
			merged: null
		},
		{
			name: 'the same change on both sides is no conflict',
			base,
			ours: base.replace('Second', 'Both').replace('First', 'Opening'),
			theirs: base.replace('Second', 'Both'),
			merged: '# Plan\n\nOpening paragraph.\n\nBoth paragraph.\n\nThird paragraph.'
		},
		{
			name: 'CRLF notes keep their line ends',
			base: base.replace(/\n/g, '\r\n'),
			ours: base.replace('First', 'Opening').replace(/\n/g, '\r\n'),
			theirs: base.replace('Third', 'Last').replace(/\n/g, '\r\n'),
			merged: '# Plan\r\n\r\nOpening paragraph.\r\n\r\nSecond paragraph.\r\n\r\nLast paragraph.'
		}
	];
	it.each(cases)('$name', ({ base: b, ours, theirs, merged }) => {
		const outcome = threeWayMerge(b, ours, theirs);
		if (merged === null) {
			expect(outcome.clean).toBe(false);
			expect(outcome.merged).toBe('');
		} else {
			expect(outcome).toEqual({ merged, clean: true });
		}
	});

	it('treats sides that differ only by formatting as equal', () => {
		const ours = '* one\n* two';
		expect(threeWayMerge('- one', ours, '- one\n- two')).toEqual({ merged: ours, clean: true });
	});
});

describe('notes with many blank lines', () => {
	const base = Array.from({ length: 3000 }, (_, i) => `Line ${i}`).join('\n\n');

	it('merge edits of paragraphs far apart', () => {
		const ours = base.replace('Line 10\n', 'Line 10 mine\n');
		const theirs = base.replace('Line 2000\n', 'Line 2000 theirs\n');
		expect(threeWayMerge(base, ours, theirs)).toEqual({
			merged: base
				.replace('Line 10\n', 'Line 10 mine\n')
				.replace('Line 2000\n', 'Line 2000 theirs\n'),
			clean: true
		});
	});

	it('merge edits of neighbouring paragraphs in a short note, and refuse the same line', () => {
		const short = base.slice(0, base.indexOf('Line 200\n'));
		const ours = short.replace('Line 10\n', 'Line 10 mine\n');
		const theirs = short.replace('Line 11\n', 'Line 11 theirs\n');
		expect(threeWayMerge(short, ours, theirs).clean).toBe(true);
		expect(threeWayMerge(short, ours, short.replace('Line 10\n', 'Line 10 theirs\n')).clean).toBe(
			false
		);
	});
});
