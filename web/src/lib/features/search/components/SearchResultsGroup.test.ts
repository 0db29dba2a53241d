import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import type { LocalFile, LocalFolder } from '$lib/core/files/db';
import type { FileSearchResult } from '$lib/core/workspace/search/ranking';
import SearchResultsGroup from './SearchResultsGroup.svelte';

const folders = [{ id: 'F', name: 'Notes' } as LocalFolder];
const result = (name: string, relativePath: string, snippet?: string): FileSearchResult => ({
	type: 'file',
	file: { id: relativePath, folderId: 'F', name, relativePath } as LocalFile,
	matchType: snippet ? 'content' : 'name',
	fileNameMatch: !snippet,
	folderMatch: false,
	nameMatchTier: 3,
	nameMatchIndex: 0,
	snippet
});

describe('SearchResultsGroup', () => {
	it('shows names and snippets as text, marks the matches and tells the location', () => {
		render(SearchResultsGroup, {
			results: [result('<b>xyz</b>.md', 'sub/<b>xyz</b>.md', 'a <b>xyz</b> here')],
			allFolders: folders,
			query: 'xyz',
			heading: 'content',
			defaultOpen: true
		});
		const row = screen.getByTestId('search-result');
		expect(row.textContent).toContain('<b>xyz</b>.md');
		expect(row.textContent).toContain('Notes › sub');
		expect(row.querySelector('b')).toBeNull();
		expect([...row.querySelectorAll('mark')].map((m) => m.textContent)).toEqual(['xyz', 'xyz']);
	});

	it.each([
		['names', 'ab', false, false, 'Matches in names · 61'],
		['content', 'ab', false, false, 'Matches in content · 0'],
		['content', 'abc', true, false, 'Files matching filters · 61'],
		['content', 'abc', false, true, 'Matches in content · searching…']
	] as const)('%s group for %j reads its header', (heading, query, filtered, stale, header) => {
		const results = Array.from({ length: 61 }, (_, i) => result(`n${i}.md`, `n${i}.md`));
		render(SearchResultsGroup, { results, allFolders: folders, query, heading, filtered, stale });
		expect(
			screen.getByRole('button', { expanded: filtered }).textContent?.replace(/\s+/g, ' ')
		).toContain(header);
	});

	it('asks for a longer query, pages by 60 and opens a row in a new tab with Ctrl', async () => {
		const onselect = vi.fn();
		const results = Array.from({ length: 61 }, (_, i) => result(`n${i}.md`, `n${i}.md`));
		const short = render(SearchResultsGroup, {
			results,
			allFolders: folders,
			query: 'ab',
			heading: 'content',
			defaultOpen: true
		});
		expect(screen.getByText('Type 3 or more characters to search file contents')).toBeTruthy();
		short.unmount();
		render(SearchResultsGroup, {
			results,
			allFolders: folders,
			query: 'n1',
			heading: 'names',
			defaultOpen: true,
			onselect
		});
		expect(screen.getAllByTestId('search-result')).toHaveLength(60);
		await fireEvent.click(screen.getByRole('button', { name: 'Show more (1)' }));
		expect(screen.getAllByTestId('search-result')).toHaveLength(61);
		await fireEvent.click(screen.getAllByTestId('search-result')[1] as HTMLElement, {
			ctrlKey: true
		});
		expect(onselect).toHaveBeenCalledWith('n1.md', 'new-tab');
	});
});
