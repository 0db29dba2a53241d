import { get } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import { commandRegistry, matchActions, matchFolders, paletteKey } from './commandRegistry';

describe('palette matching', () => {
	const actions = get(commandRegistry);

	it('lists six actions with no text, "New note" first', () => {
		const shown = matchActions(actions, '  ');
		expect(shown).toHaveLength(6);
		expect(shown[0]!.title).toBe('New note');
	});

	it.each([
		['org', ['go-orgs']],
		['DARK', ['toggle-theme']],
		['folder', ['new-folder', 'view-folders']],
		['zzz', []]
	])('"%s" finds %j', (text, ids) => {
		expect(matchActions(actions, text).map((a) => a.id)).toEqual(ids);
	});

	it('finds folders by part of the name, any case, at most five', () => {
		const folders = [
			'Plans',
			'plan B',
			'Work',
			...Array.from({ length: 6 }, (_, i) => `Planet ${i}`)
		].map((name) => ({ name }));
		expect(matchFolders(folders, 'PLAN').map((f) => f.name)).toEqual([
			'Plans',
			'plan B',
			'Planet 0',
			'Planet 1',
			'Planet 2'
		]);
	});
});

describe('palette keys', () => {
	it.each<[string, number, number, ReturnType<typeof paletteKey>]>([
		['ArrowDown', 0, 3, { select: 1 }],
		['ArrowDown', 2, 3, { select: 2 }],
		['ArrowUp', 0, 3, { select: 0 }],
		['Home', 2, 3, { select: 0 }],
		['End', 0, 3, { select: 2 }],
		['End', 0, 0, { select: 0 }],
		['Enter', 1, 3, 'run'],
		['Enter', 0, 0, null],
		['Escape', 0, 3, 'close'],
		['Tab', 0, 3, 'ignore'],
		['a', 0, 3, null]
	])('%s at %i of %i', (key, selected, count, answer) => {
		expect(paletteKey(key, selected, count)).toEqual(answer);
	});
});
