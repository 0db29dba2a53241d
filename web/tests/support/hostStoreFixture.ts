/**
 * What every test of the local files code against the real command host sets up: one host and
 * one temporary folder for the whole file, and for each test a fresh database, empty storage and
 * a quiet console (the store reports expected failures there).
 */
import { mkdtempSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, vi } from 'vitest';
import { freshIndexedDb, installMemoryStorage } from '../../src/lib/core/files/db/testing';
import { localFilesDb } from '../../src/lib/core/files/db';
import {
	startCommandHost,
	type CommandHostBridge,
	type CommandHostOptions
} from './commandHostBridge';
import { makeTree } from './diskTree';

type ConsoleMethod = 'debug' | 'info' | 'warn' | 'error';

export interface HostStoreFixture {
	/** The temporary folder every tree of the file is made in. */
	readonly base: string;
	readonly host: CommandHostBridge;
	/** A new, not yet created folder below `base`. */
	freshDir(): string;
	/** A new folder below `base` holding `files` (path → text; "dir/" makes an empty folder). */
	tree(files: Record<string, string>): string;
}

export interface HostStoreFixtureOptions {
	/** Console methods silenced in each test; "error" stays loud unless named. */
	quiet?: ConsoleMethod[];
	/** Options of the host, made once `base` exists (a preset dialog may answer a folder in it). */
	host?: (fixture: HostStoreFixture) => CommandHostOptions;
}

export function useHostStoreFixture(
	prefix: string,
	options: HostStoreFixtureOptions = {}
): HostStoreFixture {
	installMemoryStorage();
	let base = '';
	let host: CommandHostBridge | undefined;
	let made = 0;
	const fixture: HostStoreFixture = {
		get base() {
			return base;
		},
		get host() {
			if (!host) throw new Error('the command host is not started yet');
			return host;
		},
		freshDir: () => join(base, `d${++made}`),
		tree: (files) => makeTree(fixture.freshDir(), files)
	};

	beforeAll(() => {
		base = realpathSync(mkdtempSync(join(tmpdir(), `tevra-${prefix}-`)));
		host = startCommandHost(options.host?.(fixture) ?? {});
		host.install();
	});
	afterAll(async () => {
		await host?.close();
		rmSync(base, { recursive: true, force: true });
	}, 120000);
	beforeEach(() => {
		localFilesDb.close();
		freshIndexedDb();
		localStorage.clear();
		for (const method of options.quiet ?? ['debug', 'info', 'warn'])
			vi.spyOn(console, method).mockImplementation(() => {});
	});
	return fixture;
}
