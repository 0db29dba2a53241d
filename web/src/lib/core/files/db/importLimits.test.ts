import { describe, expect, it } from 'vitest';
import { importTitle, isImportableName, validateImportFile } from './importLimits';

const file = (name: string, content: string, size = new TextEncoder().encode(content).length) => ({
	name,
	size,
	text: () => Promise.resolve(content)
});

describe('import checks', () => {
	it.each([
		[file('a.md', ''), { ok: false, error: 'Empty file' }],
		[file('a.md', '  \n\t'), { ok: false, error: 'Empty file' }],
		[file('a.md', 'x', 512001), { ok: false, error: 'File too large (500.0 KB). Maximum: 500KB' }],
		[file('a.md', 'x', 700000), { ok: false, error: 'File too large (683.6 KB). Maximum: 500KB' }],
		[file('Plan.MD', '# Plan', 512000), { ok: true, content: '# Plan', title: 'Plan' }],
		[
			{ name: 'a.md', size: 3, text: () => Promise.reject(new Error('gone')) },
			{ ok: false, error: 'Failed to read file' }
		]
	])('validates %#', async (picked, expected) => {
		expect(await validateImportFile(picked)).toEqual(expected);
	});

	it.each([
		['notes.txt', 'notes'],
		['.hidden.md', 'hidden'],
		['.md', 'Untitled'],
		['..md', 'Untitled'],
		['a.b.md', 'a.b'],
		['readme', 'readme']
	])('titles %s as %s', (name, title) => expect(importTitle(name)).toBe(title));

	it('takes markdown and text files only', () => {
		expect(['a.md', 'B.TXT', 'c.markdown', 'd.json'].map(isImportableName)).toEqual([
			true,
			true,
			false,
			false
		]);
	});
});
