/**
 * The native menu bar, owned by the page. `initFileMenu` binds the click channel and either
 * takes over the menu an earlier load of the page installed, or builds one from the shell's
 * default application menu (its File menu replaced by ours, Help and View items added, the
 * Window menu's Minimize made ours) and installs it. The second half keeps it in step: the
 * editor routes register their command sets, and one serial queue turns the registered set, the
 * welcome dialog, the feedback form and the recent files into enabled states, labels and the
 * Open Recent slots. Clicks run the actions below; a New File or Open… that arrives while no
 * editor is registered is parked for the empty tab that opens for it.
 */
import { derived, get, type Readable } from 'svelte/store';
import { reportInitFailure } from '$lib/core/errors/reportInitFailure';
import { Channel } from '$lib/platform/bridge/ipc';
import {
	fileMenuBind,
	fileMenuCreate,
	fileMenuInstall,
	fileMenuSetRecents,
	type FileMenuCreateArgs,
	type FileMenuSetRecentsArgs
} from '$lib/platform/bridge/commands.generated';
import type { MenuApi, MenuEntry, MenuObject } from '$lib/platform/bridge/menu';
import { isMacPlatform } from '$lib/platform/bridge/platform';
import { feedbackOpen, openFeedbackFromMenu } from '$lib/features/feedback/feedback';
import { registerHealthProbe } from '$lib/core/perf/monitor/monitor';
import { desktopOnboardingOpen, openOnboardingFromMenu } from '$lib/features/onboarding/onboarding';
import { toastStore } from '$lib/core/stores/toastStore';
import { editorTabs } from '$lib/features/tabs/editorTabs';
import { activeTab } from '$lib/features/tabs/tabModel';
import { loadWindowApi } from '$lib/platform/window/access';
import { resetZoom, zoomIn, zoomOut } from '$lib/features/shell/zoom';

export const RECENT_MENU_LIMIT = 10;
export const PENDING_COMMAND_TTL_MS = 5000;

export const DOCS_PATH = '/next/docs';
export const SITE_BASE_URL = 'https://tevra.app';

export const TAB_SWITCH_FAILED = 'Could not switch tabs. Please try again.';
export const DOCS_FAILED = "Couldn't open the documentation. Please try again.";
export const CLOSE_FAILED = 'Could not close the window. Please try again.';
export const MINIMIZE_FAILED = 'Could not minimize the window. Please try again.';
export const UPDATE_TOAST_TAG = 'desktop-update-check';

export interface FileActions {
	save?: () => void;
	saveAs?: () => void;
	rename?: () => void;
	trash?: () => void;
	reveal?: () => void;
}

/** What an editor route offers the menu. */
export interface FileMenuCommands {
	newFile: () => void;
	openFile: () => void;
	openRecent: (fileId: string) => void;
	dialogOpen: boolean;
	fileActions: FileActions | null;
	toggleEditing: (() => void) | null;
	readingMode: boolean;
	closeFile: (() => void) | null;
}

export type ParkedCommand = 'newFile' | 'openFile';

export interface RecentFile {
	id: string;
	name: string;
}

export interface ItemOptions {
	text: string;
	enabled: boolean;
	accelerator?: string | null;
}

export interface ItemHandle {
	rid: number;
	id: string;
	text?: string;
	options?: ItemOptions | null;
}

export interface MenuSnapshot {
	items: ItemHandle[];
	recent: ItemHandle;
	attachedRecentCount?: number;
}

export type UpdateCheckOutcome = 'update-ready' | 'up-to-date' | 'failed';

/** What the module reaches outside itself; tests give their own. */
/** The native File menu's commands. */
export interface FileMenuNative {
	create(args: FileMenuCreateArgs): Promise<MenuEntry>;
	install(args: { rid: number; snapshot: MenuSnapshot }): Promise<unknown>;
	bind(args: { channel: unknown }): Promise<MenuSnapshot | null>;
	setRecents(args: FileMenuSetRecentsArgs): Promise<unknown>;
}

export interface FileMenuDeps {
	native: FileMenuNative;
	/** A channel whose messages reach `onmessage`, passed to the native side as an argument. */
	openChannel(onmessage: (message: unknown) => void): unknown;
	loadMenuApi(): Promise<MenuApi>;
	/** The Windows form of the menu bar (Linux takes it too); false is the macOS form. */
	windowsForm(): boolean;
	recentFiles(): Promise<Readable<readonly RecentFile[]>>;
	onboardingOpen: Readable<boolean>;
	openOnboarding(): void;
	feedbackOpen: Readable<boolean>;
	openFeedback(): void;
	tabs: {
		count(): number;
		openEmpty(newTab: boolean): Promise<unknown>;
		openFile(fileId: string): Promise<unknown>;
		closeActive(): Promise<unknown>;
		tabAt(n: number): { id: string } | null;
		neighbour(step: 1 | -1): { id: string } | null;
		activate(tabId: string): Promise<unknown>;
	};
	window(): Promise<{ closeWindow(): Promise<void>; minimizeWindow(): Promise<void> }>;
	zoom: { zoomIn(): Promise<void>; zoomOut(): Promise<void>; resetZoom(): Promise<void> };
	checkForUpdate(): Promise<{ outcome: UpdateCheckOutcome; version: string | null }>;
	openUrl(url: string): Promise<void>;
	/** Console, crash reporter and, with a message, an error toast. */
	report(tag: string, error: unknown, message?: string): void;
	toast(kind: 'info' | 'error', message: string, duration: number, tag: string): void;
	registerHealthProbe(name: string, probe: () => Record<string, unknown>): () => void;
	now(): number;
	clock(): number;
}

const TAB_ITEMS: Array<[id: string, label: string, mac: string, command: string]> = [
	['tv-tab-new', 'New Tab', 'CmdOrCtrl+T', 'new'],
	['tv-tab-close', 'Close Tab', 'CmdOrCtrl+W', 'close'],
	['tv-tab-next', 'Next Tab', 'Ctrl+Tab', 'next'],
	['tv-tab-previous', 'Previous Tab', 'Ctrl+Shift+Tab', 'previous'],
	...Array.from({ length: 9 }, (_, i): [string, string, string, string] => [
		`tv-tab-${i + 1}`,
		i === 8 ? 'Last Tab' : `Tab ${i + 1}`,
		`CmdOrCtrl+${i + 1}`,
		String(i + 1)
	])
];

interface Slot {
	fileId: string | null;
	text: string;
	item: MenuObject | null;
}

interface Handles {
	newFile: MenuObject | null;
	openFile: MenuObject | null;
	openRecent: MenuObject | null;
	toggle: MenuObject | null;
	save: MenuObject | null;
	saveAs: MenuObject | null;
	rename: MenuObject | null;
	trash: MenuObject | null;
	reveal: MenuObject | null;
	closeNote: MenuObject | null;
	checkUpdates: MenuObject | null;
	tabs: MenuObject[];
	help: MenuObject[];
	zoom: MenuObject[];
}

const emptyHandles = (): Handles => ({
	newFile: null,
	openFile: null,
	openRecent: null,
	toggle: null,
	save: null,
	saveAs: null,
	rename: null,
	trash: null,
	reveal: null,
	closeNote: null,
	checkUpdates: null,
	tabs: [],
	help: [],
	zoom: []
});

let deps: FileMenuDeps = defaultDeps();

// The menu (built once per page load).
let api: MenuApi | null = null;
let retained: MenuSnapshot | null = null;
const actions = new Map<string, (id: string) => void>();
const itemMap = new Map<string, MenuObject>();
const optionsMap = new Map<string, ItemOptions>();
let slots: Slot[] = [];
let attachedCount = 0;
let handles: Handles = emptyHandles();
let lastToggleLabel: string | null = null;
let initialised = false;
let attempt: Promise<void> | null = null;
const subscriptions: Array<() => void> = [];

// Keeping it in step.
let registered: FileMenuCommands | null = null;
let parked: { name: ParkedCommand; at: number } | null = null;
let dirty = false;
let enabledCache = new Map<MenuObject, boolean>();
let rememberedRecentKey: string | null = null;
let appliedRecentKey: string | null = null;
let tail: Promise<void> = Promise.resolve();
const counters = { enqueued: 0, depth: 0, maxDepth: 0, busyMs: 0, maxTaskMs: 0, recentRebuilds: 0 };

const normalise = (label: string) => label.replaceAll('&', '').trim().toLowerCase();

function sameOptions(a: ItemOptions, b: ItemOptions): boolean {
	return a.text === b.text && a.enabled === b.enabled && a.accelerator === b.accelerator;
}

interface ItemSpec {
	text: string;
	enabled?: boolean;
	accelerator?: string | null;
	action?: (id: string) => void;
}

async function makeItem(id: string, spec: ItemSpec): Promise<MenuObject> {
	if (!api || !id) throw new Error('File menu items require stable IDs');
	if (spec.action) actions.set(id, spec.action);
	const options: ItemOptions = {
		text: spec.text,
		enabled: spec.enabled ?? true,
		accelerator: spec.accelerator ?? null
	};
	const entry = retained?.items.find((handle) => handle.id === id);
	if (retained && (!entry || !entry.options || !sameOptions(entry.options, options))) {
		throw new Error(`Incompatible retained menu item: ${id}`);
	}
	optionsMap.set(id, options);
	let item: MenuObject;
	if (entry) {
		item = api.fromEntry([entry.rid, entry.id, 'MenuItem']);
	} else {
		const created = (await deps.native.create({
			options: {
				kind: 'MenuItem',
				id,
				text: spec.text,
				...(spec.enabled !== undefined ? { enabled: spec.enabled } : {}),
				...(spec.accelerator ? { accelerator: spec.accelerator } : {})
			}
		})) as MenuEntry;
		if (!api) throw new Error('File menu API is not loaded');
		item = api.fromEntry(created);
	}
	itemMap.set(id, item);
	return item;
}

async function makeSubmenu(
	id: string,
	text: string,
	children: MenuObject[],
	enabled?: boolean
): Promise<MenuObject> {
	if (!api) throw new Error('File menu API is not loaded');
	const created = (await deps.native.create({
		options: {
			kind: 'Submenu',
			id,
			text,
			...(enabled !== undefined ? { enabled } : {}),
			items: children.map((child) => child.rid)
		}
	})) as MenuEntry;
	if (!api) throw new Error('File menu API is not loaded');
	return api.fromEntry(created);
}

async function makePredefined(item: 'Separator' | 'CloseWindow'): Promise<MenuObject> {
	if (!api) throw new Error('File menu API is not loaded');
	const created = (await deps.native.create({
		options: { kind: 'Predefined', item }
	})) as MenuEntry;
	if (!api) throw new Error('File menu API is not loaded');
	return api.fromEntry(created);
}

const command = (pick: (set: FileMenuCommands) => (() => void) | null | undefined) => () => {
	const run = registered ? pick(registered) : null;
	run?.();
};
const fileAction = (name: keyof FileActions) => command((set) => set.fileActions?.[name] ?? null);

async function build(windowsForm: boolean): Promise<void> {
	// Linux takes the Windows form of the menu bar, in its own words.
	const trashWord = 'Trash';
	const managerWord = windowsForm ? 'File Manager' : 'Finder';
	const mac = (accelerator: string) => (windowsForm ? null : accelerator);

	handles.newFile = await makeItem('tv-file-new', {
		text: 'New File',
		accelerator: mac('CmdOrCtrl+N'),
		action: () => runParkable('newFile')
	});
	handles.openFile = await makeItem('tv-file-open', {
		text: 'Open…',
		accelerator: mac('CmdOrCtrl+O'),
		action: () => runParkable('openFile')
	});
	handles.openRecent = retained
		? api!.fromEntry([retained.recent.rid, retained.recent.id, 'Submenu'])
		: await makeSubmenu('tv-file-open-recent', 'Open Recent', [], false);
	attachedCount = retained?.attachedRecentCount ?? 0;
	slots = [];
	for (let n = 0; n < RECENT_MENU_LIMIT; n++) {
		const id = `tv-file-recent-${n}`;
		const slot: Slot = {
			fileId: null,
			text: retained?.items.find((handle) => handle.id === id)?.text ?? '',
			item: null
		};
		slots.push(slot);
		slot.item = await makeItem(id, { text: '', action: () => openSlot(n) });
	}
	handles.toggle = await makeItem('tv-file-toggle-editing', {
		text: 'Edit File',
		enabled: false,
		action: command((set) => set.toggleEditing)
	});
	if (!retained) lastToggleLabel = 'Edit File';
	handles.save = await makeItem('tv-file-save', {
		text: 'Save',
		enabled: false,
		accelerator: mac('CmdOrCtrl+S'),
		action: fileAction('save')
	});
	handles.saveAs = await makeItem('tv-file-save-as', {
		text: 'Save As…',
		enabled: false,
		accelerator: 'CmdOrCtrl+Shift+S',
		action: fileAction('saveAs')
	});
	handles.rename = await makeItem('tv-file-rename', {
		text: 'Rename…',
		enabled: false,
		action: fileAction('rename')
	});
	handles.trash = await makeItem('tv-file-trash', {
		text: `Move to ${trashWord}`,
		enabled: false,
		action: fileAction('trash')
	});
	handles.reveal = await makeItem('tv-file-reveal', {
		text: `Reveal in ${managerWord}`,
		enabled: false,
		action: fileAction('reveal')
	});
	handles.closeNote = await makeItem('tv-file-close-note', {
		text: 'Close Note',
		enabled: false,
		accelerator: mac('CmdOrCtrl+Shift+W'),
		action: command((set) => set.closeFile)
	});
	handles.checkUpdates = await makeItem('tv-file-check-updates', {
		text: 'Check for Updates…',
		action: () => void manualUpdateCheck()
	});
	handles.tabs = [];
	for (const [id, label, accelerator, tab] of TAB_ITEMS) {
		handles.tabs.push(
			await makeItem(id, {
				text: label,
				accelerator: mac(accelerator),
				action: () => tabCommand(tab)
			})
		);
	}
	handles.help = [
		await makeItem('tv-help-docs', { text: 'Tevra Documentation', action: () => void openDocs() }),
		await makeItem('tv-help-welcome', { text: 'Welcome to Tevra', action: openWelcome }),
		await makeItem('tv-help-feedback', { text: 'Send Feedback…', action: openFeedback })
	];
	let closeEntry: MenuObject | null = null;
	if (!windowsForm) {
		closeEntry = await makeItem('tv-file-close-window', {
			text: 'Close Window',
			action: () => void closeWindow()
		});
	} else if (!retained) {
		closeEntry = await makePredefined('CloseWindow');
	}

	if (retained) {
		for (const handle of retained.items) {
			if (!['tv-window-close', 'tv-window-minimize', 'tv-app-quit'].includes(handle.id)) continue;
			await makeWindowItem(handle.id, handle.options?.text ?? '');
		}
		await makeZoomItems();
		if (itemMap.size !== retained.items.length) {
			throw new Error('Retained menu contains obsolete items');
		}
		return;
	}
	await buildFresh(windowsForm, closeEntry as MenuObject);
}

function makeWindowItem(id: string, label: string): Promise<MenuObject> {
	if (id === 'tv-app-quit') return makeItem(id, { text: label, accelerator: 'CmdOrCtrl+Q' });
	const action =
		id === 'tv-window-minimize' ? () => void minimizeWindow() : () => void closeWindow();
	return makeItem(id, { text: label, action });
}

async function makeZoomItems(): Promise<MenuObject[]> {
	const mac = !deps.windowsForm();
	handles.zoom = [
		await makeItem('tv-view-zoom-in', {
			text: 'Zoom In',
			accelerator: mac ? 'CmdOrCtrl+=' : null,
			action: () => void deps.zoom.zoomIn()
		}),
		await makeItem('tv-view-zoom-out', {
			text: 'Zoom Out',
			accelerator: mac ? 'CmdOrCtrl+-' : null,
			action: () => void deps.zoom.zoomOut()
		}),
		await makeItem('tv-view-actual-size', {
			text: 'Actual Size',
			accelerator: mac ? 'CmdOrCtrl+0' : null,
			action: () => void deps.zoom.resetZoom()
		})
	];
	return handles.zoom;
}

async function labelled(menu: MenuObject): Promise<Array<{ entry: MenuObject; label: string }>> {
	const entries = await menu.items();
	const out: Array<{ entry: MenuObject; label: string }> = [];
	for (const entry of entries) out.push({ entry, label: normalise(await entry.text()) });
	return out;
}

async function buildFresh(windowsForm: boolean, closeEntry: MenuObject): Promise<void> {
	const sep = () => makePredefined('Separator');
	const h = handles;
	const fileEntries: MenuObject[] = [
		h.newFile!,
		h.openFile!,
		h.openRecent!,
		await sep(),
		h.toggle!,
		await sep(),
		h.save!,
		h.saveAs!,
		await sep(),
		h.rename!,
		h.trash!,
		h.reveal!,
		await sep(),
		h.checkUpdates!,
		await sep(),
		...h.tabs,
		h.closeNote!,
		closeEntry
	];
	const file = await makeSubmenu('tv-file-menu', 'File', fileEntries);
	const menu = await api!.defaultMenu();

	let top = await labelled(menu);
	const oldFile = top.find(({ entry, label }) => entry.kind === 'Submenu' && label === 'file');
	if (oldFile) {
		const index = top.indexOf(oldFile);
		await menu.remove(oldFile.entry);
		await oldFile.entry.close();
		await menu.insert(file, index);
	} else {
		await menu.insert(file, top.length === 0 ? 0 : 1);
	}

	top = await labelled(menu);
	for (const { entry, label } of top) {
		if (entry.kind !== 'Submenu' || label !== 'window') continue;
		const children = await labelled(entry);
		for (const [index, { entry: child, label: childLabel }] of children.entries()) {
			if (child.kind !== 'Predefined') continue;
			const id = windowsForm
				? childLabel === 'minimize'
					? 'tv-window-minimize'
					: null
				: childLabel === 'close' || childLabel === 'close window'
					? 'tv-window-close'
					: null;
			if (!id) continue;
			const replacement = await makeWindowItem(id, await child.text());
			await entry.remove(child);
			await child.close();
			await entry.insert(replacement, index);
		}
	}

	if (!windowsForm && top[0]?.entry.kind === 'Submenu') {
		const first = top[0].entry;
		const children = await first.items();
		for (const [index, child] of children.entries()) {
			if (child.kind !== 'Predefined') continue;
			const raw = (await child.text()).replaceAll('&', '').trim();
			if (!/^quit(\s|$)/i.test(raw)) continue;
			const replacement = await makeWindowItem('tv-app-quit', raw);
			await first.remove(child);
			await child.close();
			await first.insert(replacement, index);
			break;
		}
	}

	const help = top.find(({ entry, label }) => entry.kind === 'Submenu' && label === 'help');
	let helpMenu: MenuObject;
	if (help) {
		helpMenu = help.entry;
		await helpMenu.append(h.help);
	} else {
		helpMenu = await makeSubmenu('tv-help-menu', 'Help', h.help);
		await menu.append(helpMenu);
	}
	await helpMenu.setAsHelpMenuForNSApp();

	const zoom = await makeZoomItems();
	const views = top.filter(({ entry, label }) => entry.kind === 'Submenu' && label === 'view');
	const view = views.at(-1)?.entry;
	if (view) {
		await view.append([await sep(), ...zoom]);
	} else {
		const viewMenu = await makeSubmenu('tv-view-menu', 'View', zoom);
		const now = await labelled(menu);
		let at = -1;
		now.forEach(({ entry, label }, index) => {
			if (entry.kind === 'Submenu' && label === 'window') at = index;
		});
		if (at >= 0) await menu.insert(viewMenu, at);
		else await menu.append(viewMenu);
	}

	const snapshot: MenuSnapshot = {
		items: [...itemMap].map(([id, item]) => ({
			rid: item.rid,
			id,
			text: '',
			options: optionsMap.get(id)
		})),
		recent: { rid: h.openRecent!.rid, id: h.openRecent!.id, text: '' },
		attachedRecentCount: 0
	};
	await deps.native.install({ rid: menu.rid, snapshot });
}

function resetModule(keepApi: boolean): void {
	actions.clear();
	itemMap.clear();
	optionsMap.clear();
	retained = null;
	slots = [];
	attachedCount = 0;
	rememberedRecentKey = null;
	appliedRecentKey = null;
	dirty = false;
	enabledCache = new Map();
	handles = emptyHandles();
	lastToggleLabel = null;
	for (const stop of subscriptions.splice(0)) stop();
	if (!keepApi) api = null;
}

function onChannelMessage(message: unknown): void {
	if (typeof message !== 'string') return;
	const action = actions.get(message);
	if (!action) return;
	try {
		action(message);
	} catch (error) {
		try {
			deps.report('file-menu-command', error);
		} catch {
			// A failing report must not break the channel.
		}
	}
}

async function initialise(): Promise<void> {
	try {
		api = await deps.loadMenuApi();
		const channel = deps.openChannel(onChannelMessage);
		try {
			retained = (await deps.native.bind({ channel })) ?? null;
		} catch {
			retained = null;
		}
		const windowsForm = deps.windowsForm();
		try {
			await build(windowsForm);
		} catch (error) {
			if (!retained) throw error;
			console.warn('[file-menu] building a new menu:', error);
			resetModule(true);
			await build(windowsForm);
		}
		await startSubscriptions();
		initialised = true;
	} catch (error) {
		resetModule(false);
		throw error;
	}
}

/**
 * Whether this page's menu bar is installed with its Save As… item, whose accelerator acts on
 * Ctrl+Shift+S typed anywhere in the window: the editor then leaves the key to it.
 */
export function fileMenuRunsSaveAs(): boolean {
	return initialised && handles.saveAs !== null;
}

/** Builds or takes over the menu once per page load; concurrent calls share one attempt. */
export function initFileMenu(): Promise<void> {
	if (initialised) return Promise.resolve();
	if (attempt) return attempt;
	attempt = initialise().finally(() => {
		attempt = null;
	});
	return attempt;
}

// ---- Keeping the menu in step --------------------------------------------------------------

interface Summary {
	dialogOpen: boolean;
	onboardingOpen: boolean;
	feedbackOpen: boolean;
	fileActions: boolean;
	save: boolean;
	reveal: boolean;
	saveAs: boolean;
	rename: boolean;
	trash: boolean;
	toggleEditing: boolean;
	closeFile: boolean;
	readingMode: boolean;
	hasRecents: boolean;
}

function summarise(set: FileMenuCommands | null, recentCount = attachedCount): Summary {
	const actionsOf = set?.fileActions ?? null;
	return {
		dialogOpen: set?.dialogOpen === true,
		onboardingOpen: get(deps.onboardingOpen),
		feedbackOpen: get(deps.feedbackOpen),
		fileActions: actionsOf !== null,
		save: !!actionsOf?.save,
		reveal: !!actionsOf?.reveal,
		saveAs: !!actionsOf?.saveAs,
		rename: !!actionsOf?.rename,
		trash: !!actionsOf?.trash,
		toggleEditing: !!set?.toggleEditing,
		closeFile: !!set?.closeFile,
		readingMode: set?.readingMode !== false,
		hasRecents: recentCount > 0
	};
}

const blockedBy = (s: Summary) => s.dialogOpen || s.onboardingOpen || s.feedbackOpen;

function sameSummary(a: Summary, b: Summary): boolean {
	return (Object.keys(a) as Array<keyof Summary>).every((key) => a[key] === b[key]);
}

function enqueue(task: () => Promise<void>): void {
	counters.enqueued += 1;
	counters.depth += 1;
	counters.maxDepth = Math.max(counters.maxDepth, counters.depth);
	tail = tail.then(async () => {
		const started = deps.clock();
		try {
			await task();
		} catch (error) {
			dirty = true;
			rememberedRecentKey = null;
			deps.report('file-menu-update', error);
		} finally {
			const spent = deps.clock() - started;
			counters.busyMs += spent;
			counters.maxTaskMs = Math.max(counters.maxTaskMs, spent);
			counters.depth -= 1;
		}
	});
}

async function setEnabled(item: MenuObject | null, enabled: boolean): Promise<void> {
	if (!item || enabledCache.get(item) === enabled) return;
	await item.setEnabled(enabled);
	enabledCache.set(item, enabled);
}

async function refresh(): Promise<void> {
	const s = summarise(registered);
	const open = !blockedBy(s);
	const files = open && s.fileActions;
	const h = handles;
	for (const tab of h.tabs) await setEnabled(tab, open);
	await setEnabled(h.newFile, open);
	await setEnabled(h.openFile, open);
	await setEnabled(h.openRecent, open && s.hasRecents);
	await setEnabled(h.toggle, open && s.toggleEditing);
	await setEnabled(h.closeNote, open && s.closeFile);
	await setEnabled(h.checkUpdates, open);
	for (const item of [...h.help, ...h.zoom]) await setEnabled(item, open);
	const label = s.readingMode ? 'Edit File' : 'Stop Editing';
	if (h.toggle && label !== lastToggleLabel) {
		await h.toggle.setText(label);
		lastToggleLabel = label;
	}
	await setEnabled(h.save, files && s.save);
	await setEnabled(h.reveal, files && s.reveal);
	await setEnabled(h.saveAs, files && s.saveAs);
	await setEnabled(h.rename, files && s.rename);
	await setEnabled(h.trash, files && s.trash);
	dirty = false;
}

const queueRefresh = () => enqueue(refresh);

function recentKey(files: readonly RecentFile[]): string {
	return files
		.slice(0, RECENT_MENU_LIMIT)
		.map((file) => `${file.id}\u0000${file.name}`)
		.join('');
}

function onRecentFiles(files: readonly RecentFile[]): void {
	const key = recentKey(files);
	if (!dirty && key === rememberedRecentKey) return;
	rememberedRecentKey = key;
	enqueue(() => updateRecents(files));
}

async function updateRecents(files: readonly RecentFile[]): Promise<void> {
	if (!handles.openRecent || !api) return;
	const shown = files.slice(0, RECENT_MENU_LIMIT);
	const key = recentKey(shown);
	if (key === appliedRecentKey) {
		await refresh();
		return;
	}
	appliedRecentKey = null;
	for (const slot of slots) slot.fileId = null;
	counters.recentRebuilds += 1;
	const enabled = !blockedBy(summarise(registered, shown.length)) && shown.length > 0;
	enabledCache.delete(handles.openRecent);
	await deps.native.setRecents({ texts: shown.map((file) => file.name), enabled });
	attachedCount = shown.length;
	enabledCache.set(handles.openRecent, enabled);
	shown.forEach((file, i) => {
		const slot = slots[i];
		if (!slot) return;
		slot.fileId = file.id;
		slot.text = file.name;
	});
	if (dirty) await refresh();
	appliedRecentKey = key;
}

async function startSubscriptions(): Promise<void> {
	subscriptions.push(deps.onboardingOpen.subscribe(() => queueRefresh()));
	subscriptions.push(deps.feedbackOpen.subscribe(() => queueRefresh()));
	const recents = await deps.recentFiles();
	subscriptions.push(recents.subscribe((files) => onRecentFiles(files)));
	queueRefresh();
}

/** Registers the command set of the editor route shown now (replacing any other). */
export function setFileMenuCommands(set: FileMenuCommands): void {
	const before = summarise(registered);
	registered = set;
	if (dirty || !sameSummary(before, summarise(set))) queueRefresh();
}

/** Unregisters `set` if it is the registered one. */
export function clearFileMenuCommands(set: FileMenuCommands): void {
	if (registered !== set) return;
	registered = null;
	queueRefresh();
}

/**
 * Registers whatever the editor routes publish as their File menu model: a new model replaces
 * the registered set, null unregisters the one it replaced. Answers the unsubscriber.
 */
export function followFileMenuModel(model: Readable<FileMenuCommands | null>): () => void {
	let current: FileMenuCommands | null = null;
	return model.subscribe((set) => {
		if (set) setFileMenuCommands(set);
		else if (current) clearFileMenuCommands(current);
		current = set;
	});
}

/** The parked command's name while it is fresh; the command is taken either way. */
export function consumePendingFileMenuCommand(): ParkedCommand | null {
	const taken = parked;
	parked = null;
	if (!taken) return null;
	return deps.now() - taken.at <= PENDING_COMMAND_TTL_MS ? taken.name : null;
}

/** Parks a command again for the next page, stamped now. */
export function reparkFileMenuCommand(name: ParkedCommand): void {
	parked = { name, at: deps.now() };
}

// ---- Actions ---------------------------------------------------------------------------------

function runParkable(name: ParkedCommand): void {
	if (registered) {
		registered[name]();
		return;
	}
	parked = { name, at: deps.now() };
	void deps.tabs.openEmpty(false);
}

function openSlot(n: number): void {
	const fileId = slots[n]?.fileId;
	if (!fileId) return;
	if (registered) registered.openRecent(fileId);
	else void deps.tabs.openFile(fileId);
}

function tabCommand(tab: string): void {
	if (registered?.dialogOpen === true) return;
	const failed = (error: unknown) => deps.report('file-menu-update', error, TAB_SWITCH_FAILED);
	if (tab === 'new') {
		void deps.tabs.openEmpty(true).catch(failed);
		return;
	}
	if (tab === 'close') {
		if (!registered || deps.tabs.count() <= 1) void closeWindow();
		else void deps.tabs.closeActive().catch(failed);
		return;
	}
	if (!registered) return;
	const target =
		tab === 'next'
			? deps.tabs.neighbour(1)
			: tab === 'previous'
				? deps.tabs.neighbour(-1)
				: deps.tabs.tabAt(Number(tab));
	if (target) void deps.tabs.activate(target.id).catch(failed);
}

async function closeWindow(): Promise<void> {
	try {
		await (await deps.window()).closeWindow();
	} catch (error) {
		deps.report('file-menu-update', error, CLOSE_FAILED);
	}
}

async function minimizeWindow(): Promise<void> {
	try {
		await (await deps.window()).minimizeWindow();
	} catch (error) {
		deps.report('file-menu-update', error, MINIMIZE_FAILED);
	}
}

async function openDocs(): Promise<void> {
	try {
		await deps.openUrl(`${SITE_BASE_URL}${DOCS_PATH}`);
	} catch (error) {
		deps.report('help-menu-open', error, DOCS_FAILED);
	}
}

function openWelcome(): void {
	if (registered?.dialogOpen === true) return;
	deps.openOnboarding();
}

function openFeedback(): void {
	if (registered?.dialogOpen === true || get(deps.onboardingOpen)) return;
	deps.openFeedback();
}

async function manualUpdateCheck(): Promise<void> {
	let outcome: UpdateCheckOutcome = 'failed';
	let version: string | null = null;
	try {
		({ outcome, version } = await deps.checkForUpdate());
	} catch (error) {
		deps.report('updater-manual-check', error);
	}
	if (outcome === 'update-ready') {
		deps.toast(
			'info',
			version
				? `Update ${version} is downloaded \u2014 restart to apply`
				: 'An update is downloaded \u2014 restart to apply',
			6000,
			UPDATE_TOAST_TAG
		);
	} else if (outcome === 'up-to-date') {
		deps.toast('info', 'Tevra is up to date', 4000, UPDATE_TOAST_TAG);
	} else {
		deps.toast(
			'error',
			"Couldn't check for updates \u2014 check your connection and try again",
			6000,
			UPDATE_TOAST_TAG
		);
	}
}

// ---- Diagnostics and wiring ------------------------------------------------------------------

/** The "menu" probe: the queue's counters since the previous call. */
export function menuProbe(): Record<string, number> {
	const answer = {
		...counters,
		busyMs: Math.round(counters.busyMs),
		maxTaskMs: Math.round(counters.maxTaskMs)
	};
	counters.enqueued = 0;
	counters.busyMs = 0;
	counters.maxTaskMs = 0;
	counters.recentRebuilds = 0;
	counters.maxDepth = counters.depth;
	return answer;
}

let removeProbe: (() => void) | null = null;

function defaultDeps(): FileMenuDeps {
	return {
		native: {
			create: fileMenuCreate,
			install: fileMenuInstall,
			// The channel is the one openChannel made.
			bind: (args) => fileMenuBind(args as { channel: Channel<string> }),
			setRecents: fileMenuSetRecents
		},
		openChannel: (onmessage) => new Channel(onmessage),
		loadMenuApi: () => import('$lib/platform/bridge/menu').then((m) => m.menuApi),
		windowsForm: () => !isMacPlatform(),
		recentFiles: async () => {
			const { recentStandaloneFiles } = await import('$lib/core/workspace/store');
			return derived(recentStandaloneFiles, (files) =>
				files.map((file) => ({ id: file.id, name: file.name }))
			);
		},
		onboardingOpen: desktopOnboardingOpen,
		openOnboarding: openOnboardingFromMenu,
		feedbackOpen,
		openFeedback: openFeedbackFromMenu,
		tabs: {
			count: () => get(editorTabs.editorTabs).tabs.length,
			openEmpty: (newTab) => editorTabs.openDocument(null, newTab ? { tab: 'new' } : {}),
			openFile: async (fileId) => (await import('./openers')).showFile(fileId),
			closeActive: () => editorTabs.closeTab(activeTab(get(editorTabs.editorTabs)).id),
			tabAt: (n) => editorTabs.tabAt(n),
			neighbour: (step) => editorTabs.neighbour(step),
			activate: (tabId) => editorTabs.activateTab(tabId, true)
		},
		window: loadWindowApi,
		zoom: { zoomIn, zoomOut, resetZoom },
		checkForUpdate: async () => {
			const updater = await import('$lib/features/shell/updater');
			const outcome = await updater.checkForDesktopUpdate();
			return { outcome, version: get(updater.updateReady) };
		},
		openUrl: async (url) => (await import('$lib/platform/bridge/opener')).openUrl(url),
		report: reportInitFailure,
		toast: (kind, message, duration, tag) => void toastStore[kind](message, duration, tag),
		registerHealthProbe,
		now: () => Date.now(),
		clock: () => performance.now()
	};
}

function registerProbe(): void {
	removeProbe?.();
	removeProbe = deps.registerHealthProbe('menu', menuProbe);
}
registerProbe();

/** Replaces what the module reaches outside itself and starts it afresh (tests only). */
export function resetFileMenuForTests(replacement: FileMenuDeps): void {
	deps = replacement;
	resetModule(false);
	initialised = false;
	attempt = null;
	registered = null;
	parked = null;
	tail = Promise.resolve();
	Object.assign(counters, {
		enqueued: 0,
		depth: 0,
		maxDepth: 0,
		busyMs: 0,
		maxTaskMs: 0,
		recentRebuilds: 0
	});
	registerProbe();
}

/** Resolves once every queued refresh and recent update has run (tests and automation). */
export function fileMenuSettled(): Promise<void> {
	return tail;
}
