/**
 * The tab model in motion: every way of opening a document goes through `openDocument`, which
 * decides the tabs, asks the one leave check, moves the route and commits the tabs when the
 * route arrives. Newer navigations supersede older ones through a generation counter, so a slow
 * leave check or route change can never commit a stale decision.
 */
import { writable, get, type Readable } from 'svelte/store';
import { readStorage, writeStorage } from '$lib/core/stores/storage';
import {
	activeTab,
	closeTabInState,
	emptyTabInFront,
	freshTabsState,
	moveTabInState,
	openInTabs,
	parseStoredTabs,
	pruneTabs,
	renameFileInTabs,
	tabShowing,
	TABS_STORAGE_KEY,
	type EditorTab,
	type EditorTabsState,
	type OpenMode,
	type TabSelection
} from './tabModel';
import { AnchorJumpBook, TabHistory, type AnchorJumpHistory, type Direction } from './tabHistory';
import { PendingHeadingSlot } from './pendingHeading';
import { editPath, fileIdOfPath, isEditorPath, routeUrl } from './routes';

export const SWITCH_FAILED = 'Could not switch tabs. Please try again.';

export interface NavigationOptions {
	tab?: OpenMode;
	tabId?: string;
	search?: string;
	searchUrl?: string | URL;
	hash?: string;
	keepFocus?: boolean;
	noScroll?: boolean;
	focusTab?: boolean;
	leaveAction?: string;
	onNavigate?: () => void;
}

/** Asked before the current document is left; its action text may change while it is pending. */
export type LeaveGate = (request: { readonly action: string }) => Promise<boolean> | boolean;

/** The page's router as the tab model needs it. */
export interface TabRouter {
	/** The current pathname. */
	path(): string;
	goto(
		url: string,
		options: { replaceState: boolean; keepFocus?: boolean; noScroll?: boolean }
	): Promise<void>;
}

export interface ViewState {
	scroll: number;
	selection: TabSelection | null;
}

interface TabNavigation {
	fileId: string | null;
	options: NavigationOptions;
	target: string | null;
	completed: boolean;
	afterArrival?: () => void;
}

interface Snapshot {
	tabs: EditorTabsState;
	activeTabId: string;
	history: TabHistory | null;
	anchors: Map<string, AnchorJumpHistory>;
}

export interface HistoryAvailability {
	canGoBack: boolean;
	canGoForward: boolean;
}

export interface TabNavigatorDeps {
	router: TabRouter;
	notify(message: string): void;
	storage?: { read(): string | null; write(value: string): void };
}

export function createTabNavigator(deps: TabNavigatorDeps) {
	const storage = deps.storage ?? {
		read: () => readStorage(TABS_STORAGE_KEY),
		write: (value: string) => writeStorage(TABS_STORAGE_KEY, value)
	};
	const restored = parseStoredTabs(storage.read());
	let persisting = restored !== null;
	const tabs = writable<EditorTabsState>(restored ?? freshTabsState());
	const historyState = writable<HistoryAvailability>({ canGoBack: false, canGoForward: false });
	const anchorState = writable<HistoryAvailability>({ canGoBack: false, canGoForward: false });
	const liveView = new Map<string, ViewState>();
	const histories = new Map<string, TabHistory>();
	const anchors = new AnchorJumpBook();
	const heading = new PendingHeadingSlot();

	let gate: LeaveGate | null = null;
	let question: { gate: LeaveGate; request: { action: string }; answer: Promise<boolean> } | null =
		null;
	let generation = 0;
	let inFlight: TabNavigation | null = null;
	let latest: TabNavigation | null = null;
	let lastFinished: TabNavigation | null = null;
	let detour: string | null = null;
	let snapshot: Snapshot | null = null;
	let currentAnchorFile: string | null = null;
	let arrived = false;
	let pendingFocus: string | null = null;
	let focusEcho: string | null = null;
	let resolving = 0;
	let resolvingDone: Promise<void> = Promise.resolve();
	let settleResolving: (() => void) | null = null;

	const current = () => get(tabs);
	const activeFile = () => activeTab(current()).fileId;

	function historyOf(tabId: string): TabHistory {
		let history = histories.get(tabId);
		if (!history) {
			history = new TabHistory();
			histories.set(tabId, history);
		}
		return history;
	}

	/** Files open in other tabs: back and forward pass over them. */
	function skipSet(state = current()): Set<string> {
		const active = activeTab(state).id;
		return new Set(
			state.tabs.filter((t) => t.id !== active && t.fileId !== null).map((t) => t.fileId as string)
		);
	}

	function publish(): void {
		const state = current();
		const history = histories.get(activeTab(state).id);
		const skip = skipSet(state);
		historyState.set({
			canGoBack: history?.can('back', skip) ?? false,
			canGoForward: history?.can('forward', skip) ?? false
		});
		const file = currentAnchorFile;
		const pair = file === null ? null : anchors.find(activeTab(state).id, file);
		anchorState.set({
			canGoBack: (pair?.back.length ?? 0) > 0,
			canGoForward: (pair?.forward.length ?? 0) > 0
		});
	}

	function withViewState(state: EditorTabsState): EditorTabsState {
		return {
			...state,
			tabs: state.tabs.map((t) => {
				const live = t.fileId === null ? undefined : liveView.get(t.fileId);
				return live ? { ...t, scroll: live.scroll, selection: live.selection } : t;
			})
		};
	}

	function persist(): void {
		if (!persisting) return;
		try {
			storage.write(JSON.stringify(withViewState(current())));
		} catch {
			// a failed write keeps the previous value; the tabs in memory stay right
		}
	}

	/** Makes a tabs value current, with the bookkeeping a change of tabs needs. */
	function commit(next: EditorTabsState): void {
		const before = current();
		if (next === before) return;
		const previousActive = activeTab(before).id;
		tabs.set(next);
		persisting = true;
		const ids = new Set(next.tabs.map((t) => t.id));
		const files = new Set(next.tabs.map((t) => t.fileId));
		for (const id of [...histories.keys()]) if (!ids.has(id)) histories.delete(id);
		for (const id of [...liveView.keys()]) if (!files.has(id)) liveView.delete(id);
		anchors.keepTabs(ids);
		if (activeTab(next).id !== previousActive) {
			histories.get(previousActive)?.cancelPending();
			currentAnchorFile = null;
		}
		persist();
		publish();
	}

	function leaveActionFor(target: string | null, options: NavigationOptions): string {
		return options.leaveAction ?? (target === null ? 'open a new tab' : 'switch documents');
	}

	async function askGate(action: string): Promise<boolean> {
		const registered = gate;
		if (!registered) return true;
		if (question && question.gate === registered) {
			question.request.action = action;
			return question.answer;
		}
		const request = { action };
		const answer = Promise.resolve()
			.then(() => registered(request))
			.catch((error: unknown) => {
				console.error('[editorTabs] leave check failed:', error);
				return false;
			})
			.finally(() => {
				if (question?.answer === answer) question = null;
			});
		question = { gate: registered, request, answer };
		return answer;
	}

	function takeSnapshot(): void {
		const state = current();
		const tabId = activeTab(state).id;
		snapshot = {
			tabs: state,
			activeTabId: tabId,
			history: histories.get(tabId)?.clone() ?? null,
			anchors: anchors.ofTab(tabId)
		};
	}

	async function goTo(url: string, options: NavigationOptions = {}): Promise<void> {
		options.onNavigate?.();
		await deps.router.goto(url, {
			replaceState: true,
			keepFocus: options.keepFocus,
			noScroll: options.noScroll
		});
	}

	/** Moves the route back to the active tab's file, as after a refused or corrected arrival. */
	async function showActiveTab(options: NavigationOptions = {}): Promise<void> {
		try {
			await goTo(editPath(activeFile()), options);
		} catch (error) {
			console.error('[editorTabs] could not switch tabs:', error);
			deps.notify(SWITCH_FAILED);
		}
	}

	async function navigate(
		fileId: string | null,
		options: NavigationOptions,
		askLeave = true
	): Promise<boolean> {
		const before = current();
		let decision = openInTabs(before, fileId, options.tab, options.tabId);
		if (
			activeTab(decision).id !== activeTab(before).id ||
			activeTab(decision).fileId !== activeTab(before).fileId
		)
			generation++;
		const nav: TabNavigation = {
			fileId,
			options,
			target: activeTab(decision).fileId,
			completed: false
		};
		inFlight = nav;
		latest = nav;
		try {
			if (askLeave && activeFile() !== nav.target) {
				const allowed = await askGate(leaveActionFor(nav.target, options));
				if (!allowed) return false;
			}
			if (latest !== nav) return false;
			decision = openInTabs(current(), fileId, options.tab, options.tabId);
			nav.target = activeTab(decision).fileId;
			if (options.focusTab) {
				pendingFocus = activeTab(decision).id;
				focusEcho = pendingFocus;
			}
			try {
				await goTo(routeUrl(nav.target, options), options);
			} catch (error) {
				console.error('[editorTabs] could not switch tabs:', error);
				deps.notify(SWITCH_FAILED);
				return false;
			}
			if (
				!nav.completed &&
				deps.router.path() === editPath(nav.target) &&
				inFlight === nav &&
				latest === nav
			)
				arrival(nav.target);
			return latest === nav || nav.completed;
		} finally {
			if (inFlight === nav) {
				lastFinished = nav;
				inFlight = null;
			}
		}
	}

	function resetBookkeeping(): void {
		inFlight = null;
		latest = null;
		detour = null;
	}

	function recordVisit(tabId: string, fileId: string | null): void {
		if (fileId === null) return;
		historyOf(tabId).recordArrival(fileId);
	}

	/**
	 * The editor route shows file F (after renames: its canonical id). `showRestored` false: the
	 * page's first arrival does not open the restored active document (it may be what crashed the
	 * previous pages); the restored tabs stay listed behind an empty tab.
	 */
	function arrival(fileId: string | null, { showRestored = true } = {}): void {
		const first = !arrived;
		arrived = true;
		// The page starts on the empty route; restored tabs show their active document instead.
		if (first && fileId === null && !inFlight && activeFile() !== null) {
			// The user did not ask for it: whatever they focused while the page came up keeps the focus.
			if (showRestored) void showActiveTab({ keepFocus: true });
			else commit(emptyTabInFront(current()));
			return;
		}
		const nav = inFlight;
		if (nav && nav === latest && nav.target === fileId && !nav.completed) {
			const before = current();
			const decided = openInTabs(before, nav.fileId, nav.options.tab, nav.options.tabId);
			if (activeTab(decided).fileId !== fileId) {
				detour = fileId;
				void navigate(nav.fileId, nav.options, false).then(() => {
					if (latest === null || latest.completed) {
						if (deps.router.path() === editPath(fileId)) void showActiveTab();
					}
				});
				return;
			}
			nav.completed = true;
			takeSnapshot();
			const previous = activeTab(before);
			if (
				nav.options.tab === 'new' &&
				fileId !== null &&
				previous.fileId === null &&
				activeTab(decided).id === previous.id
			) {
				histories.delete(previous.id);
				anchors.deleteTab(previous.id);
			}
			commit(decided);
			recordVisit(activeTab(decided).id, fileId);
			publish();
			nav.afterArrival?.();
			return;
		}
		// The route confirming a navigation that already completed changes nothing.
		const done = nav ?? lastFinished;
		if (done?.completed && done.target === fileId && activeFile() === fileId) return;
		resetBookkeeping();
		takeSnapshot();
		const state = current();
		const other = tabShowing(state, fileId);
		if (other && other.id !== activeTab(state).id) {
			void showActiveTab();
			return;
		}
		const next = openInTabs(state, fileId, 'current');
		commit(next);
		recordVisit(activeTab(next).id, fileId);
		publish();
	}

	async function openDocument(
		target: string | null | ((isCurrent: () => boolean) => Promise<string | null | undefined>),
		options: NavigationOptions = {}
	): Promise<boolean> {
		if (typeof target !== 'function') return navigate(target, options);
		resetBookkeeping();
		const mine = ++generation;
		if (resolving++ === 0) resolvingDone = new Promise((resolve) => (settleResolving = resolve));
		try {
			if (!(await askGate(options.leaveAction ?? 'open a document'))) return false;
			const fileId = await target(() => generation === mine);
			if (fileId === undefined || generation !== mine) return false;
			return await navigate(fileId, options);
		} finally {
			if (--resolving === 0) settleResolving?.();
		}
	}

	const navigator = {
		editorTabs: { subscribe: tabs.subscribe } as Readable<EditorTabsState>,
		editorHistoryState: { subscribe: historyState.subscribe } as Readable<HistoryAvailability>,
		anchorJumpHistoryState: { subscribe: anchorState.subscribe } as Readable<HistoryAvailability>,
		pendingHeading: heading,

		openDocument,
		arrival,
		/** The editor has shown its tabs since the page loaded. */
		hasArrived: () => arrived,

		activateTab(tabId: string, focus = false): Promise<boolean> {
			const tab = current().tabs.find((t) => t.id === tabId);
			if (!tab) return Promise.resolve(false);
			// Activated from the strip's keys: the route change must not move the keyboard, which
			// stays on the tab (the router would otherwise put it on the page's body).
			return navigate(tab.fileId, { tabId, focusTab: focus, keepFocus: focus });
		},

		async closeTab(tabId: string): Promise<boolean> {
			const state = current();
			if (!state.tabs.some((t) => t.id === tabId)) return false;
			if (activeTab(state).id !== tabId) {
				commit(closeTabInState(state, tabId));
				return true;
			}
			const after = closeTabInState(state, tabId);
			const next = activeTab(after);
			const allowed = activeTab(state).fileId === next.fileId || (await askGate('close the tab'));
			if (!allowed) return false;
			const now = current();
			if (!now.tabs.some((t) => t.id === tabId)) return false;
			const closed = closeTabInState(now, tabId);
			generation++;
			resetBookkeeping();
			commit(closed);
			try {
				await goTo(editPath(activeTab(closed).fileId));
				return true;
			} catch (error) {
				console.error('[editorTabs] could not switch tabs:', error);
				deps.notify(SWITCH_FAILED);
				return false;
			}
		},

		reorderTab(tabId: string, index: number): void {
			const state = current();
			commit(
				moveTabInState(
					state,
					state.tabs.findIndex((t) => t.id === tabId),
					index
				)
			);
		},

		registerLeaveCheck(check: LeaveGate): () => void {
			gate = check;
			return () => {
				if (gate === check) gate = null;
			};
		},

		/** Whether the page started with the tabs of the previous run. */
		get restoredAtLaunch(): boolean {
			return restored !== null;
		},

		/** Whether the editor route should leave a route arrival alone (a detour or a stale target). */
		shouldIgnoreArrival(fileId: string | null): boolean {
			if (detour !== null && detour === fileId) return true;
			if (inFlight && inFlight.target === fileId) {
				const decided = openInTabs(
					current(),
					inFlight.fileId,
					inFlight.options.tab,
					inFlight.options.tabId
				);
				return activeTab(decided).fileId !== fileId;
			}
			return false;
		},

		rerunLastNavigation(onNavigate?: () => void, hash?: string): Promise<boolean> | null {
			const nav = inFlight ?? lastFinished;
			if (!nav) return null;
			return navigate(nav.fileId, { ...nav.options, onNavigate, hash: hash ?? nav.options.hash });
		},

		/** The editor could not open the route's file while X is still loaded: put X's tab back. */
		async restoreTabsBeforeLastNavigation(fileId: string, options: NavigationOptions = {}) {
			const saved = snapshot;
			snapshot = null;
			const savedTab = saved?.tabs.tabs.find((t) => t.fileId === fileId);
			if (!saved || !savedTab) {
				resetBookkeeping();
				const state = current();
				const tabId = tabShowing(state, fileId)?.id;
				return navigate(fileId, { ...options, tabId }, false);
			}
			const state = current();
			let nextTabs: EditorTab[];
			if (state.tabs.some((t) => t.id === savedTab.id)) {
				nextTabs = state.tabs
					.filter((t) => t.fileId !== fileId || t.id === savedTab.id)
					.map((t) => (t.id === savedTab.id ? savedTab : t));
			} else {
				const order = saved.tabs.tabs.map((t) => t.id);
				const followers = order.slice(order.indexOf(savedTab.id) + 1);
				const base = state.tabs.filter((t) => t.fileId !== fileId);
				const before = base.findIndex((t) => followers.includes(t.id));
				nextTabs = [...base];
				nextTabs.splice(before === -1 ? base.length : before, 0, savedTab);
			}
			generation++;
			resetBookkeeping();
			commit({ tabs: nextTabs, activeId: savedTab.id });
			if (saved.activeTabId === savedTab.id) {
				if (saved.history) histories.set(savedTab.id, saved.history);
				anchors.replaceTab(savedTab.id, saved.anchors);
				publish();
			}
			try {
				await goTo(routeUrl(fileId, options), options);
				return true;
			} catch (error) {
				console.error('[editorTabs] could not switch tabs:', error);
				deps.notify(SWITCH_FAILED);
				return false;
			}
		},

		async ensureEditorShown(): Promise<'shown' | 'refused'> {
			if (isEditorPath(deps.router.path())) return 'shown';
			try {
				return (await navigate(activeFile(), {})) ? 'shown' : 'refused';
			} catch (error) {
				console.error('[localWorkspace] could not navigate to the local editor:', error);
				return 'refused';
			}
		},

		opensInFlight(): { running: boolean; settled: Promise<void> } {
			return { running: resolving > 0, settled: resolving > 0 ? resolvingDone : Promise.resolve() };
		},

		// Tab commands of the File menu and the keyboard.
		tabAt(n: number): EditorTab | null {
			const state = current();
			if (n === 9) return state.tabs[state.tabs.length - 1] ?? null;
			return n >= 1 && n <= 8 ? (state.tabs[n - 1] ?? null) : null;
		},
		neighbour(step: 1 | -1): EditorTab {
			const state = current();
			const i = state.tabs.indexOf(activeTab(state));
			return state.tabs[(i + step + state.tabs.length) % state.tabs.length] as EditorTab;
		},

		// Document history.
		async go(direction: Direction, documents: { hasFile(id: string): boolean }): Promise<boolean> {
			const state = current();
			const tab = activeTab(state);
			const history = historyOf(tab.id);
			const mine = generation;
			const moved = await history.go(direction, skipSet(state), {
				hasFile: documents.hasFile,
				canAdopt: () => activeTab(current()).id === tab.id,
				openFile: async (id, canAdopt) => {
					if (!canAdopt()) return false;
					return navigate(id, { tabId: tab.id, leaveAction: 'go ' + direction });
				},
				didOpen: () => {}
			});
			if (!moved && generation === mine) publish();
			publish();
			return moved;
		},
		dropHistoryEntry(fileId: string): void {
			for (const history of histories.values()) {
				if (history.current !== fileId) history.drop(fileId);
			}
			publish();
		},

		// Anchor jumps inside the current document.
		setCurrentAnchorFile(fileId: string | null): void {
			currentAnchorFile = fileId;
			publish();
		},
		anchorJumpRecorded(fileId: string, from: number, to: number): void {
			anchors.obtain(activeTab(current()).id, fileId).record(from, to);
			currentAnchorFile = fileId;
			publish();
		},
		anchorBack(fileId: string): number | null {
			const position = anchors.find(activeTab(current()).id, fileId)?.goBack() ?? null;
			publish();
			return position;
		},
		anchorForward(fileId: string): number | null {
			const position = anchors.find(activeTab(current()).id, fileId)?.goForward() ?? null;
			publish();
			return position;
		},

		/** Back or forward as the editor's keys do: anchors of the document first, then documents. */
		async step(
			direction: Direction,
			documents: { hasFile(id: string): boolean },
			scrollTo: (position: number) => void
		): Promise<void> {
			const file = activeFile();
			if (file !== null) {
				const position =
					direction === 'back' ? navigator.anchorBack(file) : navigator.anchorForward(file);
				if (position !== null) {
					scrollTo(position);
					return;
				}
			}
			await navigator.go(direction, documents);
		},

		// View state of the tab showing a file.
		updateViewState(fileId: string, view: ViewState): void {
			if (!tabShowing(current(), fileId)) return;
			liveView.set(fileId, view);
		},
		viewStateOf(fileId: string): ViewState | null {
			const live = liveView.get(fileId);
			if (live) return live;
			const tab = tabShowing(current(), fileId);
			return tab ? { scroll: tab.scroll, selection: tab.selection } : null;
		},
		/** The editor asks for a write before it leaves a document. */
		flush(): void {
			persist();
		},

		// Focus of the strip.
		pendingFocusTab(): string | null {
			return pendingFocus;
		},
		/** Whether the strip (not the editor) asked for the focus on this tab; asks once. */
		takeFocusEcho(tabId: string): boolean {
			if (focusEcho !== tabId) return false;
			focusEcho = null;
			return true;
		},
		clearPendingFocus(): void {
			pendingFocus = null;
		},

		// Records changing under the tabs.
		prune(existing: ReadonlySet<string>, keepFileId: string | null): void {
			commit(pruneTabs(current(), existing, keepFileId));
		},
		renameFile(from: string, to: string): void {
			if (from === to) return;
			for (const history of histories.values()) history.rename(from, to);
			anchors.rename(from, to, activeTab(current()).id, currentAnchorFile);
			if (currentAnchorFile === from) currentAnchorFile = to;
			heading.rename(from, to);
			if (detour === from) detour = to;
			const before = current();
			const hadBoth = tabShowing(before, from) && tabShowing(before, to);
			const live = liveView.get(from);
			liveView.delete(from);
			if (live && !hadBoth) liveView.set(to, live);
			commit(renameFileInTabs(before, from, to));
			publish();
		},
		/** Closes a tab that is not active (the controller's exclusion of background files). */
		closeBackgroundTab(fileId: string): void {
			const state = current();
			const tab = tabShowing(state, fileId);
			if (tab && tab.id !== activeTab(state).id) commit(closeTabInState(state, tab.id));
		},
		fileIdOfRoute(): string | null | undefined {
			return fileIdOfPath(deps.router.path());
		},
		/** For tests: the history of the active tab. */
		activeHistory(): TabHistory {
			return historyOf(activeTab(current()).id);
		}
	};
	return navigator;
}

export type TabNavigator = ReturnType<typeof createTabNavigator>;
