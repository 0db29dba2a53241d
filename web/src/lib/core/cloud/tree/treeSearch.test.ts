import { describe, expect, it } from 'vitest';
import type { Space } from '../api/endpoints';
import type { Organization } from '../orgs/orgsApi';
import type { SearchOutcome, SearchResult } from '../search/searchNotes';
import type { TreeFolder } from './permissions';
import { buildSections, searchView } from './sections';
import {
	autoOpenPlan,
	finishTreeSearch,
	idleTreeSearch,
	noMatchesMessage,
	noteMatches,
	SEARCHING_MESSAGE,
	startTreeSearch,
	treeSearchMessage
} from './treeSearch';
import { visibleRows } from './visibleRows';

const spaces: Space[] = [
	{ id: 'sp-me', name: 'Me', type: 'personal' },
	{ id: 'sp-acme', name: 'Acme', type: 'shared', organization_id: 'acme' }
];
const acme: Organization = { id: 'acme', name: 'Acme', superadmin_id: 'owner' };

const folder = (id: string, space: string, parent: string | null = null): TreeFolder => ({
	id,
	name: id,
	space_id: space,
	parent_id: parent
});

// Personal: work > plans > q3, home; Acme: shared > specs, ops.
const sections = buildSections(spaces[0]!, spaces, [acme], {
	'sp-me': [
		folder('work', 'sp-me'),
		folder('plans', 'sp-me', 'work'),
		folder('q3', 'sp-me', 'plans'),
		folder('home', 'sp-me')
	],
	'sp-acme': [
		folder('shared', 'sp-acme'),
		folder('specs', 'sp-acme', 'shared'),
		folder('ops', 'sp-acme')
	]
});

const result = (extra: Partial<SearchResult>): SearchResult =>
	({
		id: 'r',
		prompt_id: 'n',
		folder_id: 'home',
		space_id: 'sp-me',
		title: 'Groceries',
		match_type: 'content',
		is_approximate: false,
		is_version: false,
		...extra
	}) as SearchResult;

const note = (id: string, title: string) => ({
	id,
	folder_id: 'f',
	title,
	updated_at: '2026-01-01'
});

describe('tree note matches', () => {
	it.each([
		[
			'a title match counts even when the title lacks the text',
			{ match_type: 'title', title: 'X' },
			true
		],
		['a body match whose title holds the text counts, case aside', { title: 'Budget PLAN' }, true],
		['a body match with another title is left to the sidebar', { title: 'Groceries' }, false]
	])('%s', (_, extra, counted) => {
		const found = noteMatches([result(extra)], 'plan', 'sp-me', spaces);
		expect(found.matchingNotes.has('n')).toBe(counted);
		expect(found.foldersWithMatches.has('home')).toBe(counted);
	});

	it('files each match under its section and marks approximate ones', () => {
		const found = noteMatches(
			[
				result({ prompt_id: 'a', title: 'plan', space_id: 'sp-me' }),
				result({
					prompt_id: 'b',
					title: 'plan',
					space_id: 'sp-acme',
					folder_id: 'specs',
					is_approximate: true
				})
			],
			'plan',
			'sp-me',
			spaces
		);
		expect([...found.sectionsWithMatches]).toEqual(['personal', 'acme']);
		expect([...found.approximateNotes]).toEqual(['b']);
	});
});

describe('tree search outcomes', () => {
	const context = { userId: 'u1', text: 'plan', personalSpaceId: 'sp-me', spaces };
	const kept = finishTreeSearch(
		startTreeSearch(idleTreeSearch(), 'u1'),
		{
			kind: 'success',
			source: 'server',
			results: [result({ title: 'plan' })]
		},
		context
	);

	it.each<
		[string, SearchOutcome, string | null, boolean, Partial<ReturnType<typeof idleTreeSearch>>]
	>([
		['superseded keeps the same user’s matches', { kind: 'superseded' }, 'u1', true, {}],
		['superseded after a change of user drops them', { kind: 'superseded' }, 'u2', false, {}],
		['cancelled shows nothing', { kind: 'cancelled' }, 'u1', false, { cancelled: true }],
		[
			'an error shows its message',
			{ kind: 'error', message: 'Search deadline exceeded.' },
			'u1',
			false,
			{ error: 'Search deadline exceeded.' }
		],
		[
			'offline results say so',
			{
				kind: 'success',
				source: 'offline',
				results: [result({ title: 'plan' })]
			},
			'u1',
			true,
			{ offline: true }
		]
	])('%s', (_, outcome, userId, keepsNote, fields) => {
		const running = startTreeSearch(kept, userId);
		expect(running.searching).toBe(true);
		const after = finishTreeSearch(running, outcome, { ...context, userId });
		expect(after.searching).toBe(false);
		expect(after.matchingNotes.has('n')).toBe(keepsNote);
		expect(after).toMatchObject(fields);
	});

	it('a new search by another user starts without the kept matches', () => {
		expect(startTreeSearch(kept, 'u2').matchingNotes.size).toBe(0);
		expect(startTreeSearch(kept, 'u1').matchingNotes.has('n')).toBe(true);
	});
});

describe('tree search shows and opens', () => {
	const rowsFor = (text: string, matches: ReturnType<typeof noteMatches>) => {
		const view = searchView(sections, text, matches.foldersWithMatches);
		return visibleRows({
			sections,
			openSections: new Set(['personal', 'acme']),
			expanded: new Set(['work', 'plans', 'home', 'shared', 'specs']),
			notesByFolder: {
				plans: [note('p1', 'Draft'), note('p2', 'Old')],
				home: [note('h1', 'Plan the garden'), note('h2', 'Groceries')]
			},
			search: { ...view, matchingNotes: matches.matchingNotes }
		}).map((row) => row.key);
	};

	it('a name match shows all its notes; a note match shows only that note; other roots hide', () => {
		const matches = noteMatches(
			[result({ prompt_id: 'h1', title: 'Plan the garden' })],
			'plan',
			'sp-me',
			spaces
		);
		expect(rowsFor('plan', matches)).toEqual([
			's:personal',
			'f:home',
			'n:h1',
			'f:work',
			'f:plans',
			'f:q3',
			'n:p1',
			'n:p2'
		]);
	});

	it('opens each section and folder once until the text is cleared', () => {
		const matches = noteMatches(
			[
				result({
					prompt_id: 's1',
					title: 'spec',
					match_type: 'title',
					space_id: 'sp-acme',
					folder_id: 'specs'
				})
			],
			'plan',
			'sp-me',
			spaces
		);
		const view = searchView(sections, 'plan', matches.foldersWithMatches);
		const opened = new Set<string>();
		const first = autoOpenPlan(sections, view, matches, opened);
		expect(first.sections).toEqual(['acme', 'personal']);
		expect(first.expand).toEqual(['work', 'plans', 'q3', 'shared', 'specs']);
		expect(first.loadNotes).toEqual(['plans', 'q3', 'specs']);
		expect(autoOpenPlan(sections, view, matches, opened)).toEqual({
			sections: [],
			expand: [],
			loadNotes: []
		});
	});

	it.each([
		['searching with nothing shown', { searching: true }, 0, SEARCHING_MESSAGE],
		['searching with rows already shown', { searching: true }, 3, null],
		[
			'an error, even above rows',
			{ error: 'Search could not be completed.' },
			3,
			'Search could not be completed.'
		],
		['nothing shown after the search', {}, 0, noMatchesMessage('zzz')],
		['nothing shown after a cancelled search', { cancelled: true }, 0, null]
	])('message: %s', (_, state, rows, expected) => {
		expect(treeSearchMessage({ ...idleTreeSearch(), ...state }, 'zzz', rows)).toBe(expected);
	});
});
