/**
 * The editor's tabs as a plain value: which files are open, in what order, and which one is
 * active. Every operation answers a new state (or the same object when nothing changes), so the
 * navigation layer can compute a decision, ask the leave check and apply it later.
 */

export interface TabSelection {
	from: number;
	to: number;
}

export interface EditorTab {
	id: string;
	/** A local file's id, or null for an empty tab. */
	fileId: string | null;
	scroll: number;
	selection: TabSelection | null;
}

export interface EditorTabsState {
	tabs: EditorTab[];
	activeId: string;
}

export type OpenMode = 'current' | 'new';

export const TABS_STORAGE_KEY = 'desktopEditorTabs';

let makeId: () => string = () =>
	globalThis.crypto?.randomUUID?.() ?? `tab-${Math.random().toString(36).slice(2)}`;

/** Lets tests make tab ids that read well in expectations. */
export function setTabIdFactory(factory: () => string): void {
	makeId = factory;
}

export function newTab(fileId: string | null, id: string = makeId()): EditorTab {
	return { id, fileId, scroll: 0, selection: null };
}

export function freshTabsState(): EditorTabsState {
	const tab = newTab(null);
	return { tabs: [tab], activeId: tab.id };
}

export function activeTab(state: EditorTabsState): EditorTab {
	return state.tabs.find((t) => t.id === state.activeId) ?? (state.tabs[0] as EditorTab);
}

export function tabShowing(state: EditorTabsState, fileId: string | null): EditorTab | null {
	if (fileId === null) return null;
	return state.tabs.find((t) => t.fileId === fileId) ?? null;
}

function activate(state: EditorTabsState, id: string): EditorTabsState {
	return activeTab(state).id === id ? state : { ...state, activeId: id };
}

/** Opens file F (null: an empty tab) in mode M, optionally naming the tab that should show it. */
export function openInTabs(
	state: EditorTabsState,
	fileId: string | null,
	mode: OpenMode = 'current',
	tabId?: string
): EditorTabsState {
	const showing = tabShowing(state, fileId);
	if (showing) return activate(state, showing.id);
	if (tabId !== undefined) {
		const named = state.tabs.find((t) => t.id === tabId);
		if (named && named.fileId === fileId) return activate(state, named.id);
	}
	const current = activeTab(state);
	if (mode === 'new' && !(fileId !== null && current.fileId === null)) {
		const tab = newTab(fileId);
		return { tabs: [...state.tabs, tab], activeId: tab.id };
	}
	if (current.fileId === fileId && state.activeId === current.id) return state;
	return {
		tabs: state.tabs.map((t) => (t.id === current.id ? newTab(fileId, current.id) : t)),
		activeId: current.id
	};
}

/** The state with an empty tab active: the first empty one, else a new one at the end. */
export function emptyTabInFront(state: EditorTabsState): EditorTabsState {
	const empty = state.tabs.find((t) => t.fileId === null);
	return empty ? activate(state, empty.id) : openInTabs(state, null, 'new');
}

export function closeTabInState(state: EditorTabsState, tabId: string): EditorTabsState {
	const index = state.tabs.findIndex((t) => t.id === tabId);
	if (index === -1) return state;
	const tabs = state.tabs.filter((t) => t.id !== tabId);
	if (tabs.length === 0) return freshTabsState();
	if (activeTab(state).id !== tabId) return { tabs, activeId: activeTab(state).id };
	const next = tabs[Math.min(index, tabs.length - 1)] as EditorTab;
	return { tabs, activeId: next.id };
}

export function moveTabInState(state: EditorTabsState, from: number, to: number): EditorTabsState {
	const n = state.tabs.length;
	if (!Number.isInteger(from) || !Number.isInteger(to) || from === to) return state;
	if (from < 0 || to < 0 || from >= n || to >= n) return state;
	const tabs = [...state.tabs];
	const [tab] = tabs.splice(from, 1);
	tabs.splice(to, 0, tab as EditorTab);
	return { ...state, tabs };
}

/** Tab 1 to 8 by position; 9 is the last tab. */
export function tabByNumber(state: EditorTabsState, n: number): EditorTab | null {
	if (n === 9) return state.tabs[state.tabs.length - 1] ?? null;
	if (!Number.isInteger(n) || n < 1 || n > 8) return null;
	return state.tabs[n - 1] ?? null;
}

export function neighbourTab(state: EditorTabsState, step: 1 | -1): EditorTab {
	const index = state.tabs.indexOf(activeTab(state));
	const n = state.tabs.length;
	return state.tabs[(index + step + n) % n] as EditorTab;
}

/** Keeps empty tabs, tabs of existing files and the tab of `keepFileId`. */
export function pruneTabs(
	state: EditorTabsState,
	existing: ReadonlySet<string>,
	keepFileId: string | null = null
): EditorTabsState {
	const tabs = state.tabs.filter(
		(t) => t.fileId === null || existing.has(t.fileId) || t.fileId === keepFileId
	);
	if (tabs.length === state.tabs.length) return state;
	if (tabs.length === 0) return freshTabsState();
	const active = activeTab(state);
	return {
		tabs,
		activeId: tabs.some((t) => t.id === active.id) ? active.id : (tabs[0] as EditorTab).id
	};
}

/**
 * A file's id changed from A to B. When only A has a tab it now shows B with A's view state; when
 * both have one, A's tab survives if it is active, else B's; the survivor is active when either was.
 */
export function renameFileInTabs(
	state: EditorTabsState,
	from: string,
	to: string
): EditorTabsState {
	if (from === to) return state;
	const a = tabShowing(state, from);
	if (!a) return state;
	const b = tabShowing(state, to);
	const active = activeTab(state);
	if (!b) return { ...state, tabs: state.tabs.map((t) => (t === a ? { ...t, fileId: to } : t)) };
	const survivor = active.id === a.id ? { ...a, fileId: to } : b;
	const dropped = survivor.id === a.id ? b : a;
	const tabs = state.tabs
		.filter((t) => t !== dropped)
		.map((t) => (t.id === survivor.id ? survivor : t));
	const activeId = active.id === a.id || active.id === b.id ? survivor.id : active.id;
	return { tabs, activeId };
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function readSelection(value: unknown): TabSelection | null {
	if (!isPlainObject(value)) return null;
	const { from, to } = value;
	if (!Number.isSafeInteger(from) || !Number.isSafeInteger(to)) return null;
	return (from as number) >= 0 && (from as number) <= (to as number)
		? { from: from as number, to: to as number }
		: null;
}

/** Reads a stored value; null when nothing usable is in it. */
export function parseStoredTabs(raw: string | null): EditorTabsState | null {
	if (raw === null) return null;
	let parsed: unknown;
	try {
		parsed = JSON.parse(raw);
	} catch {
		return null;
	}
	if (!isPlainObject(parsed) || !Array.isArray(parsed.tabs)) return null;
	const ids = new Set<string>();
	const files = new Set<string>();
	const tabs: EditorTab[] = [];
	for (const item of parsed.tabs as unknown[]) {
		if (!isPlainObject(item)) continue;
		const { id, fileId, scroll } = item;
		if (typeof id !== 'string' || id === '' || ids.has(id)) continue;
		if (fileId !== null && (typeof fileId !== 'string' || fileId === '' || files.has(fileId)))
			continue;
		ids.add(id);
		if (fileId !== null) files.add(fileId);
		tabs.push({
			id,
			fileId,
			scroll: typeof scroll === 'number' && Number.isFinite(scroll) && scroll >= 0 ? scroll : 0,
			selection: readSelection(item.selection)
		});
	}
	if (tabs.length === 0) return null;
	const activeId =
		typeof parsed.activeId === 'string' && ids.has(parsed.activeId)
			? parsed.activeId
			: (tabs[0] as EditorTab).id;
	return { tabs, activeId };
}
