import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import {
	autoOpenOnboarding,
	chooseOnboardingFolder,
	countMarkdownFiles,
	desktopOnboardingAutomatic,
	desktopOnboardingOpen,
	finishOnboarding,
	ONBOARDING_SHOWN_KEY,
	openOnboardingFromMenu,
	type AutoOpenDeps
} from './onboarding';

function storage(shown?: string) {
	const items = new Map<string, string>(shown === undefined ? [] : [[ONBOARDING_SHOWN_KEY, shown]]);
	return {
		items,
		getItem: (key: string) => items.get(key) ?? null,
		setItem: (key: string, value: string) => void items.set(key, value)
	};
}

beforeEach(() => {
	desktopOnboardingOpen.set(false);
	desktopOnboardingAutomatic.set(false);
});

describe('opening the welcome dialog by itself', () => {
	it.each([
		['seen before', { shown: 'true' }, 'already-shown', false, 'true'],
		['a stored value other than "true"', { shown: 'yes' }, 'opened', true, 'yes'],
		['a fresh profile', {}, 'opened', true, undefined],
		['a signed-in user', { session: true }, 'existing-user', false, 'true'],
		['a user with tracked folders', { records: true }, 'existing-user', false, 'true'],
		['a failed record check', { records: 'throws' }, 'unknown', false, undefined],
		['a component that went away meanwhile', { gone: true }, 'abandoned', false, undefined]
	] as const)('%s', async (_, setup, outcome, opens, stored) => {
		const kept = storage('shown' in setup ? setup.shown : undefined);
		const deps: AutoOpenDeps = {
			storage: kept,
			hasSession: () => 'session' in setup,
			hasRecords: async () => {
				if ('records' in setup && setup.records === 'throws') throw new Error('blocked');
				return 'records' in setup;
			},
			stillWanted: () => !('gone' in setup),
			isOpen: () => get(desktopOnboardingOpen)
		};
		expect(await autoOpenOnboarding(deps)).toBe(outcome);
		expect(get(desktopOnboardingOpen)).toBe(opens);
		expect(get(desktopOnboardingAutomatic)).toBe(opens);
		expect(kept.items.get(ONBOARDING_SHOWN_KEY)).toBe(stored);
	});

	it('is not automatic from the menu, and finishing marks it seen so a later start stays closed', async () => {
		openOnboardingFromMenu();
		expect(get(desktopOnboardingAutomatic)).toBe(false);
		const kept = storage();
		finishOnboarding(kept);
		expect(get(desktopOnboardingOpen)).toBe(false);
		expect(kept.items.get(ONBOARDING_SHOWN_KEY)).toBe('true');
		const again = await autoOpenOnboarding({
			storage: kept,
			hasSession: () => false,
			hasRecords: async () => false,
			stillWanted: () => true,
			isOpen: () => false
		});
		expect(again).toBe('already-shown');
	});
});

it('counts the Markdown files of a picked folder that are present on disk', () => {
	const files = [
		...Array.from({ length: 11 }, (_, i) => ({ name: `note-${i}.md`, status: 'synced' })),
		{ name: 'long.markdown', status: 'synced' },
		{ name: 'gone.md', status: 'missing' },
		...['a.yaml', 'b.yml', 'c.yaml'].map((name) => ({ name, status: 'synced' }))
	];
	expect(countMarkdownFiles(files)).toBe(12);
});

describe('choosing a folder in the welcome dialog', () => {
	const files = [
		{ name: 'a.md', status: 'ok' },
		{ name: 'b.markdown', status: 'ok' },
		{ name: 'c.txt', status: 'ok' },
		{ name: 'gone.md', status: 'missing' }
	];
	const picked = { kind: 'picked', folder: { name: 'Notes' }, files };
	it.each([
		[
			'picked: the note opens through the tabs',
			true,
			picked,
			'n1',
			{ kind: 'picked', name: 'Notes', count: 2 },
			['n1']
		],
		[
			'picked, nothing to open',
			true,
			picked,
			null,
			{ kind: 'picked', name: 'Notes', count: 2 },
			[]
		],
		['the picker failed', true, { kind: 'failed' }, null, { kind: 'failed' }, []],
		['cancelled', true, { kind: 'cancelled' }, null, { kind: 'none' }, []],
		['the open note may not be left: no picker at all', false, picked, 'n1', { kind: 'none' }, []]
	])('%s', async (_name, leave, outcome, answer, choice, opened) => {
		const shown: string[] = [];
		let pickerAsked = false;
		const result = await chooseOnboardingFolder({
			openDocument: async (resolver) => {
				if (!leave) return false;
				const id = await resolver();
				if (id !== undefined) shown.push(id);
				return id !== undefined;
			},
			openFolder: async (onOutcome) => {
				pickerAsked = true;
				onOutcome(outcome);
				return answer;
			}
		});
		expect(result).toEqual(choice);
		expect(shown).toEqual(opened);
		expect(pickerAsked).toBe(leave);
	});
});
