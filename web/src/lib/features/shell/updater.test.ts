import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, type FakeBridge } from '$lib/platform/bridge/fake-bridge';

type UpdaterModule = typeof import('./updater');

let fake: FakeBridge;
let updater: UpdaterModule;
let reported: string[];
/** What the native updater answers; a function answering a promise lets a test hold a call. */
let native: Record<string, (args: unknown) => unknown>;

const OFFER = { rid: 7, currentVersion: '0.1.9', version: '0.2.0' };
const MINUTE = 60_000;

beforeEach(async () => {
	vi.useFakeTimers({
		toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date']
	});
	fake = createFakeBridge();
	native = {
		'plugin:updater|check': () => OFFER,
		'plugin:updater|download': () => null,
		'plugin:updater|install': () => null,
		log_update_event: () => null,
		restart_for_update: () => null
	};
	fake.answer = (cmd, args) => {
		const handler = native[cmd];
		if (!handler) throw `Command ${cmd} not found`;
		return handler(args);
	};
	vi.stubGlobal('__TEVRA_IPC__', fake.bridge);
	reported = [];
	vi.spyOn(console, 'debug').mockImplementation(() => {});
	vi.spyOn(console, 'error').mockImplementation((first: unknown) => {
		const tag = /^\[(.+)\] failed:$/.exec(String(first))?.[1];
		if (tag) reported.push(tag);
	});
	// Module state lives for one page life.
	vi.resetModules();
	updater = await import('./updater');
});

afterEach(() => {
	vi.useRealTimers();
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

const calls = (cmd?: string) =>
	fake.invocations.filter((call) => cmd === undefined || call.cmd === cmd).map((c) => c.cmd);

function held<T = unknown>() {
	let release: (value: T) => void = () => {};
	const promise = new Promise<T>((resolve) => (release = resolve));
	return { promise, release };
}

describe('checkForDesktopUpdate', () => {
	it('checks, downloads, logs "downloaded", then offers the pill; later checks ask nothing', async () => {
		expect(await updater.checkForDesktopUpdate()).toBe('update-ready');
		expect(calls()).toEqual([
			'plugin:updater|check',
			'plugin:updater|download',
			'log_update_event'
		]);
		expect(fake.invocations[1]?.args).toEqual({
			rid: 7,
			timeout: updater.UPDATE_DOWNLOAD_DEADLINE_MS
		});
		expect(fake.invocations[2]?.args).toEqual({ event: 'downloaded', version: '0.2.0' });
		expect(get(updater.updateReady)).toBe('0.2.0');
		expect(await updater.checkForDesktopUpdate()).toBe('update-ready');
		expect(calls()).toHaveLength(3);
	});

	it('answers up-to-date without downloading when nothing is offered', async () => {
		native['plugin:updater|check'] = () => null;
		expect(await updater.checkForDesktopUpdate()).toBe('up-to-date');
		expect(calls()).toEqual(['plugin:updater|check']);
		expect(get(updater.updateReady)).toBeNull();
	});

	it('shares a running check with later callers', async () => {
		const download = held();
		native['plugin:updater|download'] = () => download.promise;
		const first = updater.checkForDesktopUpdate();
		await vi.advanceTimersByTimeAsync(0);
		const second = updater.checkForDesktopUpdate();
		expect(second).toBe(first);
		download.release(null);
		expect(await second).toBe('update-ready');
		expect(calls('plugin:updater|download')).toHaveLength(1);
	});

	it.each([
		['check', 'plugin:updater|check', 60_000],
		['download', 'plugin:updater|download', 900_000]
	])('fails a %s that does not settle within its deadline', async (label, cmd, ms) => {
		native[cmd] = () => new Promise(() => {});
		const outcome = updater.checkForDesktopUpdate();
		await vi.advanceTimersByTimeAsync(ms - 1);
		expect(reported).toEqual([]);
		await vi.advanceTimersByTimeAsync(1);
		expect(await outcome).toBe('failed');
		expect(reported).toEqual(['updater']);
		expect(console.error).toHaveBeenCalledWith(
			'[updater] failed:',
			new Error(`updater: ${label} did not settle within ${ms}ms`)
		);
		expect(get(updater.updateReady)).toBeNull();
		// Nothing is left pending: the next check starts afresh.
		native[cmd] = cmd.endsWith('check') ? () => OFFER : () => null;
		expect(await updater.checkForDesktopUpdate()).toBe('update-ready');
	});

	it('reports failures at most once a day', async () => {
		native['plugin:updater|check'] = () => {
			throw 'no network';
		};
		for (let i = 0; i < 5; i++) {
			expect(await updater.checkForDesktopUpdate()).toBe('failed');
			await vi.advanceTimersByTimeAsync(2 * 60 * MINUTE);
		}
		expect(reported).toEqual(['updater']);
		await vi.advanceTimersByTimeAsync(14 * 60 * MINUTE);
		await updater.checkForDesktopUpdate();
		expect(reported).toEqual(['updater', 'updater']);
	});

	it('keeps the update when the release log fails or hangs', async () => {
		native.log_update_event = () => new Promise(() => {});
		const outcome = updater.checkForDesktopUpdate();
		await vi.advanceTimersByTimeAsync(updater.UPDATE_LOG_DEADLINE_MS);
		expect(await outcome).toBe('update-ready');
		expect(reported).toEqual(['updater-log']);
	});
});

describe('startDesktopUpdateChecks', () => {
	it('checks on focus only when the last check is an hour old, and on the timer after four hours', async () => {
		native['plugin:updater|check'] = () => null;
		await updater.checkForDesktopUpdate();
		const stop = updater.startDesktopUpdateChecks();
		expect(updater.startDesktopUpdateChecks()).toBe(stop);

		await vi.advanceTimersByTimeAsync(30 * MINUTE);
		window.dispatchEvent(new Event('focus'));
		await vi.advanceTimersByTimeAsync(0);
		expect(calls('plugin:updater|check')).toHaveLength(1);

		await vi.advanceTimersByTimeAsync(31 * MINUTE);
		window.dispatchEvent(new Event('focus'));
		await vi.advanceTimersByTimeAsync(0);
		expect(calls('plugin:updater|check')).toHaveLength(2);

		// The timer ticks every 15 minutes but checks only once the last check is 4 hours old.
		await vi.advanceTimersByTimeAsync(4 * 60 * MINUTE - 1);
		expect(calls('plugin:updater|check')).toHaveLength(2);
		await vi.advanceTimersByTimeAsync(15 * MINUTE);
		expect(calls('plugin:updater|check')).toHaveLength(3);

		stop();
		await vi.advanceTimersByTimeAsync(8 * 60 * MINUTE);
		window.dispatchEvent(new Event('focus'));
		await vi.advanceTimersByTimeAsync(0);
		expect(calls('plugin:updater|check')).toHaveLength(3);
		expect(updater.startDesktopUpdateChecks()).not.toBe(stop);
	});
});

describe('applyDesktopUpdate', () => {
	it('refuses when nothing was downloaded', async () => {
		await expect(updater.applyDesktopUpdate()).rejects.toThrow(updater.NOTHING_DOWNLOADED);
		expect(calls()).toEqual([]);
	});

	it('logs "applying" before installing, and retries only the restart after a good install', async () => {
		await updater.checkForDesktopUpdate();
		fake.invocations.length = 0;
		let restarts = 0;
		native.restart_for_update = () => {
			if (++restarts === 1) throw 'exec failed';
			return null;
		};
		await expect(updater.applyDesktopUpdate()).rejects.toBe('exec failed');
		expect(calls()).toEqual(['log_update_event', 'plugin:updater|install', 'restart_for_update']);
		expect(fake.invocations[0]?.args).toEqual({ event: 'applying', version: '0.2.0' });
		await updater.applyDesktopUpdate();
		expect(calls()).toEqual([
			'log_update_event',
			'plugin:updater|install',
			'restart_for_update',
			'restart_for_update'
		]);
	});
});

describe('UpdatePill', () => {
	// Loaded after the module reset, so that the component and the renderer share one Svelte.
	let fireEvent: typeof import('@testing-library/svelte').fireEvent;
	let cleanup = () => {};
	afterEach(() => cleanup());

	async function showPill() {
		const testing = await import('@testing-library/svelte');
		const { render, screen } = testing;
		fireEvent = testing.fireEvent;
		cleanup = testing.cleanup;
		const { default: UpdatePill } = await import('./UpdatePill.svelte');
		render(UpdatePill);
		expect(screen.queryByRole('button')).toBeNull();
		await updater.checkForDesktopUpdate();
		await vi.advanceTimersByTimeAsync(0);
		return screen.getByRole('button', { name: 'Update 0.2.0 ready — click to restart' });
	}

	it('installs and restarts once for two clicks', async () => {
		const install = held();
		native['plugin:updater|install'] = () => install.promise;
		const pill = await showPill();
		expect(pill.className).toContain('update-pill primary-cta');
		expect(pill.textContent?.trim()).toBe('Update 0.2.0 ready');
		await fireEvent.click(pill);
		await fireEvent.click(pill);
		expect(pill.textContent?.trim()).toBe('Restarting…');
		expect(pill.getAttribute('aria-label')).toBe('Restarting to apply update');
		expect((pill as HTMLButtonElement).disabled).toBe(true);
		install.release(null);
		await vi.advanceTimersByTimeAsync(0);
		expect(calls('plugin:updater|install')).toHaveLength(1);
		expect(calls('restart_for_update')).toHaveLength(1);
	});

	it('becomes clickable again after a failed install, reporting it without a toast', async () => {
		native['plugin:updater|install'] = () => {
			throw 'folder not writable';
		};
		const pill = await showPill();
		await fireEvent.click(pill);
		await vi.advanceTimersByTimeAsync(0);
		expect(reported).toEqual(['updater-install']);
		expect((pill as HTMLButtonElement).disabled).toBe(false);
		expect(pill.textContent?.trim()).toBe('Update 0.2.0 ready');
		expect(calls('restart_for_update')).toEqual([]);
	});
});
