import { beforeEach, describe, expect, it, vi } from 'vitest';
import { writable, type Writable } from 'svelte/store';
import type { MenuApi, MenuEntry, MenuKind, MenuObject } from '$lib/platform/bridge/menu';
import {
	clearFileMenuCommands,
	consumePendingFileMenuCommand,
	fileMenuSettled,
	initFileMenu,
	menuProbe,
	PENDING_COMMAND_TTL_MS,
	resetFileMenuForTests,
	setFileMenuCommands,
	type FileMenuCommands,
	type FileMenuDeps,
	type MenuSnapshot,
	type RecentFile
} from './menuBar';

interface NativeObject {
	rid: number;
	id: string;
	kind: MenuKind;
	text: string;
	enabled: boolean;
	accelerator: string | null;
	children: number[];
}

/** The native side as the menu sees it: objects by resource id, and every call made. */
class FakeNative {
	objects = new Map<number, NativeObject>();
	calls: string[] = [];
	installed: { rid: number; snapshot: MenuSnapshot } | null = null;
	bindAnswer: MenuSnapshot | null = null;
	#next = 1;

	add(kind: MenuKind, id: string, text: string, children: number[] = [], enabled = true) {
		const rid = this.#next++;
		this.objects.set(rid, { rid, id, kind, text, enabled, accelerator: null, children });
		return rid;
	}

	entry(rid: number): MenuEntry {
		const object = this.objects.get(rid)!;
		return [rid, object.id, object.kind];
	}

	parentOf(rid: number): NativeObject | undefined {
		return [...this.objects.values()].find((o) => o.children.includes(rid));
	}

	/** The labels of a menu's entries, a separator as "-". */
	labels(rid: number): string[] {
		return this.objects.get(rid)!.children.map((child) => {
			const o = this.objects.get(child)!;
			return o.kind === 'Predefined' && o.text === '' ? '-' : o.text;
		});
	}

	byId(id: string): NativeObject {
		return [...this.objects.values()].find((o) => o.id === id)!;
	}

	defaultMenu(): number {
		const predefined = (text: string) => this.add('Predefined', `p${this.#next}`, text);
		const sub = (text: string, items: string[]) =>
			this.add('Submenu', `d-${text}`, text, items.map(predefined));
		return this.add('Menu', 'default', '', [
			sub('&File', ['Close Window', 'Quit']),
			sub('Edit', ['Undo', 'Redo', '', 'Cut', 'Copy', 'Paste', 'Select All']),
			sub('View', ['Full Screen']),
			sub('Window', ['Minimize', 'Maximize', '', 'Close Window']),
			sub('Help', [])
		]);
	}

	invoke = async (command: string, args: Record<string, unknown>): Promise<unknown> => {
		this.calls.push(command);
		if (command === 'file_menu_bind') return this.bindAnswer;
		if (command === 'file_menu_install') {
			this.installed = args as { rid: number; snapshot: MenuSnapshot };
			return null;
		}
		if (command === 'file_menu_set_recents') {
			this.calls.push(JSON.stringify(args));
			return null;
		}
		const options = args.options as Record<string, unknown>;
		if (options.kind === 'Predefined') {
			const text = options.item === 'Separator' ? '' : 'Close Window';
			return this.entry(this.add('Predefined', `p${this.objects.size + 1}`, text));
		}
		const rid = this.add(
			options.kind as MenuKind,
			(options.id as string) ?? '',
			(options.text as string) ?? '',
			(options.items as number[]) ?? [],
			(options.enabled as boolean) ?? true
		);
		this.objects.get(rid)!.accelerator = (options.accelerator as string) ?? null;
		return this.entry(rid);
	};

	api: MenuApi = {
		fromEntry: (entry) => this.object(entry),
		defaultMenu: async () => this.object(this.entry(this.defaultMenu()))
	};

	object = ([rid, id, kind]: MenuEntry): MenuObject => {
		const self = () => this.objects.get(rid)!;
		const detach = (child: number) => {
			const parent = this.parentOf(child);
			if (parent) parent.children = parent.children.filter((c) => c !== child);
		};
		const place = (items: MenuObject | MenuObject[], at: number | null) => {
			const list = Array.isArray(items) ? items : [items];
			list.forEach((item, i) => {
				detach(item.rid);
				const children = self().children;
				children.splice(at === null ? children.length : at + i, 0, item.rid);
			});
		};
		return {
			rid,
			id,
			kind,
			items: async () => self().children.map((c) => this.object(this.entry(c))),
			text: async () => self().text,
			setText: async (text) => {
				this.calls.push(`setText ${id} ${text}`);
				self().text = text;
			},
			setEnabled: async (enabled) => {
				this.calls.push(`setEnabled ${id} ${enabled}`);
				self().enabled = enabled;
			},
			append: async (items) => place(items, null),
			insert: async (items, position) => place(items, position),
			remove: async (item) => detach(item.rid),
			removeAt: async () => null,
			close: async () => void this.calls.push(`close ${rid}`),
			setAsHelpMenuForNSApp: async () => void this.calls.push(`help ${id}`)
		};
	};
}

let native: FakeNative;
let message: (id: unknown) => void;
let onboarding: Writable<boolean>;
let recents: Writable<RecentFile[]>;
let now: number;
let deps: FileMenuDeps;

function commands(overrides: Partial<FileMenuCommands> = {}): FileMenuCommands {
	return {
		newFile: vi.fn(),
		openFile: vi.fn(),
		openRecent: vi.fn(),
		dialogOpen: false,
		fileActions: { save: vi.fn(), saveAs: vi.fn(), rename: vi.fn(), reveal: vi.fn() },
		toggleEditing: vi.fn(),
		readingMode: false,
		closeFile: vi.fn(),
		...overrides
	};
}

function files(count: number, prefix = 'f'): RecentFile[] {
	return Array.from({ length: count }, (_, i) => ({
		id: `${prefix}${i}`,
		name: `${prefix}${i}.md`
	}));
}

beforeEach(() => {
	native = new FakeNative();
	onboarding = writable(false);
	recents = writable([]);
	now = 1_000_000;
	deps = {
		native: {
			create: (args) => native.invoke('file_menu_create', args) as Promise<MenuEntry>,
			install: (args) => native.invoke('file_menu_install', args),
			bind: (args) => native.invoke('file_menu_bind', args) as Promise<MenuSnapshot | null>,
			setRecents: (args) => native.invoke('file_menu_set_recents', args)
		},
		openChannel: (onmessage) => {
			message = onmessage;
			return '__CHANNEL__:1';
		},
		loadMenuApi: async () => native.api,
		windowsForm: () => true,
		recentFiles: async () => recents,
		onboardingOpen: onboarding,
		openOnboarding: vi.fn(),
		feedbackOpen: writable(false),
		openFeedback: vi.fn(),
		tabs: {
			count: vi.fn(() => 1),
			openEmpty: vi.fn(async () => true),
			openFile: vi.fn(async () => true),
			closeActive: vi.fn(async () => true),
			tabAt: vi.fn(() => ({ id: 't3' })),
			neighbour: vi.fn((step: 1 | -1) => ({ id: step === 1 ? 'next' : 'prev' })),
			activate: vi.fn(async () => true)
		},
		window: vi.fn(async () => ({ closeWindow: vi.fn(async () => {}), minimizeWindow: vi.fn() })),
		zoom: { zoomIn: vi.fn(async () => {}), zoomOut: vi.fn(), resetZoom: vi.fn() },
		checkForUpdate: vi.fn(),
		openUrl: vi.fn(async () => {}),
		report: vi.fn(),
		toast: vi.fn(),
		registerHealthProbe: vi.fn(() => () => {}),
		now: () => now,
		clock: () => 0
	};
	resetFileMenuForTests(deps);
});

async function built(): Promise<void> {
	await initFileMenu();
	await fileMenuSettled();
}

describe('a fresh build', () => {
	it('replaces the default File menu, makes Minimize its own, and adds Help and View items', async () => {
		await built();
		const menu = native.installed!.rid;
		expect(native.labels(menu)).toEqual(['File', 'Edit', 'View', 'Window', 'Help']);
		const [file, , view, windowMenu, help] = native.objects.get(menu)!.children as number[] &
			[number, number, number, number, number];
		expect(native.labels(file)).toEqual([
			'New File',
			'Open…',
			'Open Recent',
			'-',
			'Edit File',
			'-',
			'Save',
			'Save As…',
			'-',
			'Rename…',
			'Move to Trash',
			'Reveal in File Manager',
			'-',
			'Check for Updates…',
			'-',
			'New Tab',
			'Close Tab',
			'Next Tab',
			'Previous Tab',
			...Array.from({ length: 8 }, (_, i) => `Tab ${i + 1}`),
			'Last Tab',
			'Close Note',
			'Close Window'
		]);
		expect(native.objects.get(native.objects.get(file)!.children.at(-1)!)!.kind).toBe('Predefined');
		expect(native.labels(windowMenu)).toEqual(['Minimize', 'Maximize', '-', 'Close Window']);
		expect(native.objects.get(native.objects.get(windowMenu)!.children[0]!)!.id).toBe(
			'tv-window-minimize'
		);
		expect(native.labels(view)).toEqual(['Full Screen', '-', 'Zoom In', 'Zoom Out', 'Actual Size']);
		expect(native.labels(help)).toEqual([
			'Tevra Documentation',
			'Welcome to Tevra',
			'Send Feedback…'
		]);
		expect(native.calls).toContain('help d-Help');
		// Only Save As… carries an accelerator; the old File menu is closed.
		const accelerated = [...native.objects.values()].filter((o) => o.accelerator);
		expect(accelerated.map((o) => [o.id, o.accelerator])).toEqual([
			['tv-file-save-as', 'CmdOrCtrl+Shift+S']
		]);
		expect(native.calls.filter((c) => c.startsWith('close '))).toHaveLength(2);
		// The slots exist but sit in no menu; the snapshot lists every item in making order.
		expect(native.parentOf(native.byId('tv-file-recent-0').rid)).toBeUndefined();
		const ids = native.installed!.snapshot.items.map((item) => item.id);
		expect(ids.slice(0, 3)).toEqual(['tv-file-new', 'tv-file-open', 'tv-file-recent-0']);
		expect(ids.slice(-4)).toEqual([
			'tv-window-minimize',
			'tv-view-zoom-in',
			'tv-view-zoom-out',
			'tv-view-actual-size'
		]);
		expect(native.installed!.snapshot.recent).toEqual({
			rid: native.byId('tv-file-open-recent').rid,
			id: 'tv-file-open-recent',
			text: ''
		});
	});

	it('sends one bind for two calls made together', async () => {
		await Promise.all([initFileMenu(), initFileMenu()]);
		expect(native.calls.filter((c) => c === 'file_menu_bind')).toHaveLength(1);
		await initFileMenu();
		expect(native.calls.filter((c) => c === 'file_menu_bind')).toHaveLength(1);
	});
});

describe('a reload', () => {
	async function installedSnapshot(): Promise<MenuSnapshot> {
		await built();
		const snapshot = structuredClone(native.installed!.snapshot);
		resetFileMenuForTests(deps);
		native.calls = [];
		native.installed = null;
		return snapshot;
	}

	it('takes over the live menu without creating or installing, and clicks reach it', async () => {
		native.bindAnswer = await installedSnapshot();
		await built();
		const sent = native.calls.filter((c) => c.startsWith('file_menu_'));
		expect(sent).not.toContain('file_menu_create');
		expect(sent).not.toContain('file_menu_install');
		expect(sent[0]).toBe('file_menu_bind');
		const set = commands();
		setFileMenuCommands(set);
		message('tv-file-new');
		expect(set.newFile).toHaveBeenCalledOnce();
		message('tv-app-quit');
		message(42);
	});

	it.each([
		[
			'options of a retained item changed',
			(s: MenuSnapshot) => void (s.items[0]!.options!.text = 'New'),
			'Incompatible retained menu item: tv-file-new'
		],
		[
			'an item the page no longer makes',
			(s: MenuSnapshot) =>
				void s.items.push({ rid: 999, id: 'tv-file-old', options: s.items[0]!.options }),
			'Retained menu contains obsolete items'
		]
	])('builds afresh when %s', async (_, change, reason) => {
		const snapshot = await installedSnapshot();
		change(snapshot);
		native.bindAnswer = snapshot;
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		await built();
		expect(warn.mock.calls[0]?.[1]).toEqual(new Error(reason));
		expect(native.calls.filter((c) => c === 'file_menu_install')).toHaveLength(1);
		warn.mockRestore();
	});
});

describe('refresh', () => {
	const fileItems = ['tv-file-save', 'tv-file-reveal', 'tv-file-save-as', 'tv-file-rename'];

	it('greys every listed item in one refresh while a dialog is open, and enables them after', async () => {
		await built();
		setFileMenuCommands(commands());
		await fileMenuSettled();
		for (const id of [...fileItems, 'tv-tab-new', 'tv-file-new', 'tv-help-docs']) {
			expect(native.byId(id).enabled, id).toBe(true);
		}
		expect(native.byId('tv-file-trash').enabled).toBe(false);
		expect(native.byId('tv-file-toggle-editing').text).toBe('Stop Editing');

		native.calls = [];
		setFileMenuCommands(commands({ dialogOpen: true }));
		await fileMenuSettled();
		const disabled = native.calls.filter((c) => c.endsWith(' false')).map((c) => c.split(' ')[1]);
		expect(disabled).toEqual([
			...Array.from({ length: 13 }, (_, i) =>
				i < 4
					? ['tv-tab-new', 'tv-tab-close', 'tv-tab-next', 'tv-tab-previous'][i]
					: `tv-tab-${i - 3}`
			),
			'tv-file-new',
			'tv-file-open',
			'tv-file-toggle-editing',
			'tv-file-close-note',
			'tv-file-check-updates',
			'tv-help-docs',
			'tv-help-welcome',
			'tv-help-feedback',
			'tv-view-zoom-in',
			'tv-view-zoom-out',
			'tv-view-actual-size',
			...fileItems
		]);
		setFileMenuCommands(commands());
		await fileMenuSettled();
		expect(native.byId('tv-file-save').enabled).toBe(true);
		expect(native.byId('tv-tab-new').enabled).toBe(true);
	});

	it('queues nothing for an equal set, and refreshes again after a failed task', async () => {
		await built();
		setFileMenuCommands(commands());
		await fileMenuSettled();
		menuProbe();
		setFileMenuCommands(commands());
		expect(menuProbe().enqueued).toBe(0);

		const gone = async (): Promise<never> => {
			throw new Error('gone');
		};
		deps.native = { create: gone, install: gone, bind: gone, setRecents: gone };
		recents.set(files(1));
		await fileMenuSettled();
		expect(deps.report).toHaveBeenCalledWith('file-menu-update', expect.any(Error));
		menuProbe();
		setFileMenuCommands(commands());
		expect(menuProbe().enqueued).toBe(1);
	});
});

describe('recent files', () => {
	const recentCalls = () => native.calls.filter((c) => c.startsWith('{"texts"'));

	it('sends the first ten names only when they change', async () => {
		await built();
		native.calls = [];
		recents.set(files(11));
		await fileMenuSettled();
		expect(recentCalls()).toHaveLength(1);
		expect(JSON.parse(recentCalls()[0]!).texts).toHaveLength(10);

		recents.set([...files(10), { id: 'other', name: 'other.md' }]);
		await fileMenuSettled();
		expect(recentCalls()).toHaveLength(1);

		const renamed = files(11);
		renamed[4] = { id: 'f4', name: 'renamed.md' };
		recents.set(renamed);
		await fileMenuSettled();
		expect(recentCalls()).toHaveLength(2);

		recents.set([]);
		await fileMenuSettled();
		expect(JSON.parse(recentCalls()[2]!)).toEqual({ texts: [], enabled: false });
	});

	it('opens a slot through the registered set, or the document without one', async () => {
		await built();
		recents.set(files(2));
		await fileMenuSettled();
		message('tv-file-recent-1');
		expect(deps.tabs.openFile).toHaveBeenCalledWith('f1');
		const set = commands();
		setFileMenuCommands(set);
		message('tv-file-recent-0');
		expect(set.openRecent).toHaveBeenCalledWith('f0');
		message('tv-file-recent-5');
		expect(set.openRecent).toHaveBeenCalledOnce();
	});
});

describe('actions', () => {
	it('parks New File while no editor is registered, for at most five seconds', async () => {
		await built();
		message('tv-file-new');
		expect(deps.tabs.openEmpty).toHaveBeenCalledWith(false);
		now += PENDING_COMMAND_TTL_MS;
		expect(consumePendingFileMenuCommand()).toBe('newFile');
		expect(consumePendingFileMenuCommand()).toBeNull();
		message('tv-file-open');
		now += PENDING_COMMAND_TTL_MS + 1;
		expect(consumePendingFileMenuCommand()).toBeNull();
	});

	it('runs the tab commands on the tab model, or closes the window', async () => {
		await built();
		message('tv-tab-close');
		await vi.waitFor(() => expect(deps.window).toHaveBeenCalledOnce());
		const set = commands();
		setFileMenuCommands(set);
		vi.mocked(deps.tabs.count).mockReturnValue(3);
		message('tv-tab-close');
		expect(deps.tabs.closeActive).toHaveBeenCalledOnce();
		message('tv-tab-next');
		message('tv-tab-previous');
		message('tv-tab-9');
		expect(vi.mocked(deps.tabs.activate).mock.calls).toEqual([['next'], ['prev'], ['t3']]);
		expect(deps.tabs.tabAt).toHaveBeenCalledWith(9);
		setFileMenuCommands(commands({ dialogOpen: true }));
		message('tv-tab-close');
		message('tv-tab-new');
		expect(deps.tabs.closeActive).toHaveBeenCalledOnce();
		expect(deps.tabs.openEmpty).not.toHaveBeenCalled();
		clearFileMenuCommands(set);
	});

	it.each([
		[
			{ outcome: 'update-ready', version: '0.2.0' },
			'info',
			'Update 0.2.0 is downloaded — restart to apply',
			6000
		],
		[
			{ outcome: 'update-ready', version: null },
			'info',
			'An update is downloaded — restart to apply',
			6000
		],
		[{ outcome: 'up-to-date', version: null }, 'info', 'Tevra is up to date', 4000],
		[
			{ outcome: 'failed', version: null },
			'error',
			"Couldn't check for updates — check your connection and try again",
			6000
		]
	])('tells the result of a manual update check: %o', async (result, kind, text, duration) => {
		await built();
		vi.mocked(deps.checkForUpdate).mockResolvedValue(result as never);
		message('tv-file-check-updates');
		await vi.waitFor(() =>
			expect(deps.toast).toHaveBeenCalledWith(kind, text, duration, 'desktop-update-check')
		);
	});

	it('opens the welcome dialog and feedback only when no dialog is open', async () => {
		await built();
		onboarding.set(true);
		message('tv-help-feedback');
		expect(deps.openFeedback).not.toHaveBeenCalled();
		onboarding.set(false);
		setFileMenuCommands(commands({ dialogOpen: true }));
		message('tv-help-welcome');
		expect(deps.openOnboarding).not.toHaveBeenCalled();
		setFileMenuCommands(commands());
		message('tv-help-welcome');
		message('tv-help-feedback');
		expect(deps.openOnboarding).toHaveBeenCalledOnce();
		expect(deps.openFeedback).toHaveBeenCalledOnce();
	});

	it('reports an action that throws without telling the user', async () => {
		await built();
		setFileMenuCommands(
			commands({
				newFile: () => {
					throw new Error('boom');
				}
			})
		);
		message('tv-file-new');
		expect(deps.report).toHaveBeenCalledWith('file-menu-command', new Error('boom'));
	});
});

it('answers the queue counters once and then starts them again', async () => {
	await built();
	const first = menuProbe();
	expect(first.enqueued).toBeGreaterThan(0);
	const second = menuProbe();
	expect(second).toEqual({
		enqueued: 0,
		depth: 0,
		maxDepth: 0,
		busyMs: 0,
		maxTaskMs: 0,
		recentRebuilds: 0
	});
});
