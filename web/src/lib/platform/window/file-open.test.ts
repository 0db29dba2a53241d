import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, type FakeBridge } from '$lib/platform/bridge/fake-bridge';

type FileOpenModule = typeof import('./file-open');

let fake: FakeBridge;
let fileOpen: FileOpenModule;

beforeEach(async () => {
	fake = createFakeBridge();
	vi.stubGlobal('__TEVRA_IPC__', fake.bridge);
	// The page's side starts once per page life: every test gets a fresh module.
	vi.resetModules();
	fileOpen = await import('./file-open');
});

afterEach(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

function hooks(open: (path: string) => Promise<void> = async () => {}) {
	const log: string[] = [];
	return {
		log,
		value: {
			openPath: async (path: string) => {
				log.push(`open ${path}`);
				await open(path);
				log.push(`opened ${path}`);
			},
			showError: (message: string) => log.push(`toast ${message}`),
			reportFailure: (tag: string, error: unknown, message: string) =>
				log.push(`failure ${tag} ${String(error)} ${message}`)
		}
	};
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('isOpenablePath', () => {
	it.each<[string, boolean]>([
		['/notes/plan.md', true],
		['/notes/Plan.MARKDOWN', true],
		['C:\\notes\\page.HTM', true],
		['/notes/page.html', true],
		['/notes/report.pdf', false],
		['/notes/md', false],
		['/notes/../secret.md', false],
		['C:\\notes\\..\\x.md', false],
		['', false]
	])('%s → %s', (path, expected) => {
		expect(fileOpen.isOpenablePath(path)).toBe(expected);
	});
});

describe('initFileOpen', () => {
	it('subscribes before it takes the pending list, and opens every path in order, one at a time', async () => {
		let releaseFirst = () => {};
		const first = new Promise<void>((resolve) => (releaseFirst = resolve));
		const h = hooks((path) => (path === '/a.md' ? first : Promise.resolve()));
		fake.answer = (cmd) => {
			if (cmd !== 'take_pending_open_files') return null;
			// A second start right at the take: its path is emitted, and must be heard.
			fake.emit('file:open', ['/c.md']);
			return ['/a.md', '/b.md'];
		};
		await fileOpen.initFileOpen(h.value);
		await settle();
		expect(h.log).toEqual(['open /c.md', 'opened /c.md', 'open /a.md']);
		releaseFirst();
		await settle();
		expect(h.log).toEqual([
			'open /c.md',
			'opened /c.md',
			'open /a.md',
			'opened /a.md',
			'open /b.md',
			'opened /b.md'
		]);
		// Each openable path focuses the window first.
		const focus = fake.invocations.filter((i) => i.cmd === 'plugin:window|set_focus');
		expect(focus).toHaveLength(3);
	});

	it('refuses other files with a toast and reports a failed open, and goes on', async () => {
		const h = hooks(async (path) => {
			if (path === '/bad.md') throw new Error('gone');
		});
		fake.answer = (cmd) => (cmd === 'take_pending_open_files' ? [] : null);
		await fileOpen.initFileOpen(h.value);
		fake.emit('file:open', ['/report.pdf', '/bad.md', '/good.md']);
		await settle();
		expect(h.log).toEqual([
			`toast ${fileOpen.UNSUPPORTED_FILE_MESSAGE}`,
			'open /bad.md',
			`failure file-open-path Error: gone ${fileOpen.OPEN_FAILED_MESSAGE}`,
			'open /good.md',
			'opened /good.md'
		]);
	});

	it('names refused paths, taken or emitted, and never opens them', async () => {
		const h = hooks();
		fake.answer = (cmd) => {
			if (cmd === 'take_pending_open_files') return ['/a.md'];
			if (cmd === 'take_refused_open_files') {
				// Refused right after the take: emitted, and heard too.
				fake.emit('file:refused', ['/late.fifo']);
				return ['/notes', '/pipe.md'];
			}
			return null;
		};
		await fileOpen.initFileOpen(h.value);
		await settle();
		expect(h.log).toEqual([
			'open /a.md',
			'opened /a.md',
			`toast ${fileOpen.notANoteMessage('/late.fifo')}`,
			`toast Not a note: /notes`,
			`toast Not a note: /pipe.md`
		]);
		expect(fake.invocations.filter((i) => i.cmd === 'take_refused_open_files')).toHaveLength(1);
	});

	it('opens even when the window cannot be focused', async () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const h = hooks();
		fake.answer = (cmd) => {
			if (cmd === 'plugin:window|set_focus') throw 'no window';
			return cmd === 'take_pending_open_files' ? ['/a.md'] : null;
		};
		await fileOpen.initFileOpen(h.value);
		await settle();
		expect(h.log).toEqual(['open /a.md', 'opened /a.md']);
		expect(warn).toHaveBeenCalled();
	});

	it('starts once: a second call neither subscribes nor takes again', async () => {
		const h = hooks();
		fake.answer = (cmd) => (cmd === 'take_pending_open_files' ? ['/a.md'] : null);
		const first = fileOpen.initFileOpen(h.value);
		expect(fileOpen.initFileOpen(h.value)).toBe(first);
		await first;
		await settle();
		fake.emit('file:open', ['/b.md']);
		await settle();
		expect(h.log).toEqual(['open /a.md', 'opened /a.md', 'open /b.md', 'opened /b.md']);
		expect(fake.invocations.filter((i) => i.cmd === 'take_pending_open_files')).toHaveLength(1);
	});

	it('rejects when the pending list cannot be taken', async () => {
		fake.answer = () => {
			throw 'bridge down';
		};
		await expect(fileOpen.initFileOpen(hooks().value)).rejects.toBe('bridge down');
	});
});
