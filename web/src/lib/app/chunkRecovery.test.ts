import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
	decideRecoveryStage,
	ESCALATED_KEY,
	FAILURE_OVERLAY_ID,
	handleChunkError,
	isRecoveryInProgress,
	isRecoveryParamExpired,
	PROGRESS_OVERLAY_ID,
	RELOAD_KEY,
	resetRecoveryForTests,
	type RecoveryEnvironment
} from './chunkRecovery';

const NOW = 1_700_000_000_000;
const at = (stage: string, time: number | string) =>
	new URL(`app://tevra.localhost/edit?_tv_recovery=${stage}:${time}`);
const storage = (values: Record<string, string>) => ({
	getItem: (key: string) => values[key] ?? null
});

describe('isRecoveryParamExpired', () => {
	it.each<[string | null, boolean]>([
		[null, true],
		['', true],
		['attempt', true],
		[`retry:${NOW}`, true],
		['attempt:soon', true],
		[`attempt:${NOW}`, false],
		[`escalate:${NOW - 119_999}`, false],
		[`attempt:${NOW - 120_000}`, true],
		[`attempt:${NOW + 4000}`, false],
		[`attempt:${NOW + 6000}`, true],
		[`attempt:${NOW}junk`, false]
	])('%s → %s', (value, expired) => {
		expect(isRecoveryParamExpired(value, NOW)).toBe(expired);
	});
});

describe('decideRecoveryStage', () => {
	it.each<[string, URL, Record<string, string>, string]>([
		['a first failure', new URL('app://tevra.localhost/edit'), {}, 'attempt'],
		['after an attempt in the URL', at('attempt', NOW), {}, 'escalate'],
		['after an escalation in the URL', at('escalate', NOW), {}, 'persist'],
		['an expired attempt in the URL', at('attempt', NOW - 121_000), {}, 'attempt'],
		['a parameter 6 s in the future is ignored', at('escalate', NOW + 6000), {}, 'attempt'],
		['a parameter 4 s in the future is taken', at('escalate', NOW + 4000), {}, 'persist'],
		[
			'a reload marker 119 s old',
			new URL('app://x/'),
			{ [RELOAD_KEY]: String(NOW - 119_000) },
			'escalate'
		],
		[
			'a reload marker 121 s old',
			new URL('app://x/'),
			{ [RELOAD_KEY]: String(NOW - 121_000) },
			'attempt'
		],
		['an unreadable marker', new URL('app://x/'), { [RELOAD_KEY]: 'yesterday' }, 'attempt'],
		[
			'a recent escalation marker',
			new URL('app://x/'),
			{ [ESCALATED_KEY]: String(NOW - 1000) },
			'persist'
		]
	])('%s', (_name, url, values, stage) => {
		expect(decideRecoveryStage(url, storage(values), NOW)).toBe(stage);
	});

	it('counts a storage that throws as holding nothing recent', () => {
		const broken = {
			getItem: () => {
				throw new Error('denied');
			}
		};
		expect(decideRecoveryStage(new URL('app://x/'), broken, NOW)).toBe('attempt');
	});
});

describe('handleChunkError', () => {
	function environment(overrides: Partial<RecoveryEnvironment> = {}) {
		const navigations: string[] = [];
		const env: RecoveryEnvironment = {
			now: () => NOW,
			href: () => 'app://tevra.localhost/edit?tab=2',
			online: () => true,
			desktop: () => false,
			session: () => sessionStorage,
			navigate: (url) => navigations.push(url),
			document,
			...overrides
		};
		return { env, navigations };
	}

	beforeEach(() => {
		resetRecoveryForTests();
		sessionStorage.clear();
		document.body.innerHTML = '';
		vi.spyOn(console, 'warn').mockImplementation(() => {});
	});
	afterEach(() => vi.restoreAllMocks());

	it('starts one recovery for two failures at once, and reloads into the attempt', async () => {
		const { env, navigations } = environment();
		await Promise.all([
			handleChunkError({ source: 'handleError', asset: 'a' }, env),
			handleChunkError({ source: 'preloadError', asset: 'b' }, env)
		]);
		expect(navigations).toEqual([`app://tevra.localhost/edit?tab=2&_tv_recovery=attempt%3A${NOW}`]);
		expect(sessionStorage.getItem(RELOAD_KEY)).toBe(String(NOW));
		expect(document.getElementById(PROGRESS_OVERLAY_ID)?.textContent).toContain('Updating...');
	});

	it('recovers offline in the desktop app, whose modules never come from the network', async () => {
		const { env, navigations } = environment({ online: () => false, desktop: () => true });
		await handleChunkError({ source: 'preloadError' }, env);
		expect(navigations).toHaveLength(1);
	});

	it('does nothing offline on the web or while the conflict dialog is open', async () => {
		for (const overrides of [
			{ online: () => false },
			{ session: () => ({ getItem: () => '1', setItem() {} }) as unknown as Storage }
		]) {
			const { env, navigations } = environment(overrides);
			await handleChunkError({ source: 'handleError' }, env);
			expect(navigations).toEqual([]);
			expect(isRecoveryInProgress()).toBe(false);
		}
		expect(document.body.children).toHaveLength(0);
		expect(sessionStorage.length).toBe(0);
	});

	it('shows the failure overlay instead of a third reload, and its button escalates', async () => {
		const { env, navigations } = environment({ href: () => at('escalate', NOW - 1000).href });
		await handleChunkError({ source: 'handleError' }, env);
		const overlay = document.getElementById(FAILURE_OVERLAY_ID);
		expect(overlay?.getAttribute('role')).toBe('alertdialog');
		expect(navigations).toEqual([]);
		const button = overlay?.querySelector('button') as HTMLButtonElement;
		button.click();
		expect([button.disabled, button.textContent]).toEqual([true, 'Reloading...']);
		await vi.waitFor(() => expect(navigations).toHaveLength(1));
		expect(navigations[0]).toContain(`_tv_recovery=escalate%3A${NOW}`);
		expect(sessionStorage.getItem(ESCALATED_KEY)).toBe(String(NOW));
	});

	it('clears the flag and passes the error on when navigating throws', async () => {
		const { env } = environment({
			navigate: () => {
				throw new Error('blocked');
			}
		});
		await expect(handleChunkError({ source: 'handleError' }, env)).rejects.toThrow('blocked');
		expect(isRecoveryInProgress()).toBe(false);
	});
});
