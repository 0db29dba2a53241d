// @vitest-environment node
// The command host's contract, through the page's own command client: answers, the two kinds
// of rejection as the program gives them, events, a preset dialog and a malformed line.
import {
	appendFileSync,
	mkdirSync,
	mkdtempSync,
	realpathSync,
	rmSync,
	writeFileSync
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openDialog, parseCommandError } from '../../src/lib/platform/bridge';
import { invoke, invokeBytes, listen } from '../../src/lib/platform/bridge/ipc';
import { startCommandHost, type CommandHostBridge } from './commandHostBridge';

const scanConfig = (scanId: string) => ({
	ignoredDirs: ['.git', 'node_modules'],
	ignoredDirPaths: [],
	trackedExtensions: ['.md'],
	excludedSuffixes: [],
	dottedExcludedExtensions: [],
	excludedPaths: [],
	maxDepth: null,
	dirBudget: 50000,
	rootDescendOnly: null,
	scanId,
	emitProgress: true,
	fingerprint: false,
	checkGitignore: false
});

const waitUntil = async (check: () => boolean, what: string) => {
	const deadline = Date.now() + 10000;
	while (!check()) {
		if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
		await new Promise((resolve) => setTimeout(resolve, 25));
	}
};

describe('the command host', () => {
	let host: CommandHostBridge;
	let folder: string;

	beforeAll(() => {
		folder = realpathSync(mkdtempSync(join(tmpdir(), 'tevra-host-notes-')));
		host = startCommandHost();
		host.install();
	});

	afterAll(async () => {
		await host?.close();
		rmSync(folder, { recursive: true, force: true });
	});

	it('saves a note and reads it back, text and bytes', async () => {
		const note = join(folder, 'Welcome.md');
		const mtime = await invoke<number>('fs_write_text_file', { path: note, content: '# Hi\n' });
		const read = await invoke<{ content: string; mtime_ms: number; lossy: boolean }>(
			'fs_read_text_file',
			{ path: note }
		);
		expect(read).toMatchObject({ content: '# Hi\n', mtime_ms: mtime, lossy: false });

		// The answer is written as JSON text by the program itself: every character that needs
		// escaping reads back as it was saved.
		const awkward =
			'q"uote\\ back\u0001\u001f\t\r\n\u2028\u2029 \u00e9 \u4e2d \u{1f600} </script>\u007f';
		await invoke('fs_write_text_file', { path: join(folder, 'awkward.md'), content: awkward });
		const awkwardRead = await invoke<{ content: string; lossy: boolean }>('fs_read_text_file', {
			path: join(folder, 'awkward.md')
		});
		expect(awkwardRead).toMatchObject({ content: awkward, lossy: false });

		// Bytes that are no text travel both ways unchanged.
		const pixel = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff]);
		const image = join(folder, 'pixel.png');
		writeFileSync(image, pixel);
		const bytes = await invokeBytes('fs_read_binary_file', {
			path: image,
			roots: [folder],
			maxBytes: 1024
		});
		expect([...bytes]).toEqual([...pixel]);
	});

	it('rejects with a message string or a CommandError record, as the program does', async () => {
		const refusals = await Promise.all(
			[
				invoke('fs_read_text_file', { path: `${folder}/../x.md` }),
				invoke('no_such_command'),
				invoke('fs_scan_tree', { root: join(folder, 'gone'), config: scanConfig('s0') })
			].map((call) =>
				call.then(
					() => 'answered',
					(error: unknown) => error
				)
			)
		);
		expect(refusals.slice(0, 2)).toEqual([
			"path rejected: '..' components are not allowed",
			'Command no_such_command not found'
		]);
		expect(parseCommandError(refusals[0])).toBeNull();
		expect(parseCommandError(refusals[2])).toMatchObject({ errorType: 'root_not_found' });
	});

	it('delivers scan progress and folder changes as events', async () => {
		const tree = join(folder, 'tree');
		for (let i = 0; i < 1100; i++) mkdirSync(join(tree, `d${i}`), { recursive: true });
		const progress: unknown[] = [];
		const stop = await listen('fs:scan-progress', (event) => progress.push(event.payload));
		await invoke('fs_scan_tree', { root: tree, config: scanConfig('s1') });
		stop();
		expect(progress[0]).toMatchObject({ scanId: 's1' });

		const changes: Array<{ folderId: string; paths: string[] }> = [];
		await listen<{ folderId: string; paths: string[] }>('fs:change', (event) =>
			changes.push(event.payload)
		);
		const watched = join(folder, 'watched');
		mkdirSync(watched);
		writeFileSync(join(watched, 'a.md'), 'one\n');
		await invoke('fs_watch_folder', {
			folderId: 'f1',
			path: watched,
			filter: {
				ignoredDirs: [],
				ignoredDirPaths: [],
				trackedExtensions: ['.md'],
				excludedSuffixes: [],
				dottedExcludedExtensions: [],
				excludedPaths: [],
				assetExtensions: [],
				emptyDirs: []
			}
		});
		appendFileSync(join(watched, 'a.md'), 'two\n');
		await waitUntil(
			() => changes.some((c) => c.folderId === 'f1' && c.paths.includes(join(watched, 'a.md'))),
			'the change event'
		);
		await invoke('fs_unwatch_folder', { folderId: 'f1' });
	});

	it('answers an error line for a malformed line and goes on', async () => {
		const refusal = host.nextLine((line) => line.ok === false && line.id === null);
		host.sendLine('{"id": 1, "cmd": ');
		expect(await refusal).toMatchObject({
			status: 400,
			body: expect.stringMatching(/^command host: /)
		});
		await expect(invoke('fs_dir_exists', { path: folder })).resolves.toBe(true);
	});
});

describe('a command host with preset dialogs', () => {
	it('answers the folder dialog from the preset, and refuses the dialogs it has none for', async () => {
		const host = startCommandHost({ dialogPreset: { open: '/picked/folder' } });
		host.install();
		try {
			await expect(openDialog({ directory: true })).resolves.toBe('/picked/folder');
			await expect(invoke('plugin:dialog|save', { options: {} })).rejects.toMatch(
				/no preset answer for the `save` dialog/
			);
		} finally {
			await host.close();
		}
	});
});
