/**
 * The root layout's start-up, as ordered tables of named steps. The order of every step the
 * page will ever run is fixed here, including the steps that other areas contribute: an area
 * adds its step's implementation under its name, and the runner places it. A name without an
 * implementation is skipped.
 *
 * Two tables: the creation steps run synchronously while the layout component is created (they
 * register the framework's navigation hooks); the mount steps run once it has mounted, one
 * after another, awaiting only the steps that must finish before the next (the desktop
 * modules, loaded one at a time).
 */
import type { Component } from 'svelte';
import { cleanBootUrl, hideSplash, markReady, signalReady } from './ready';
import { noteRouteChange } from '$lib/core/stores/documentTransition';
import { toastStore } from '$lib/core/stores/toastStore';
import { themeStore } from '$lib/features/shell/theme/themeStore';
import { applyStoredZoom } from '$lib/features/shell/zoom';
import { fileMenuModel } from '$lib/features/file-menu/fileMenu';
import { recordMemorySnapshot } from '$lib/core/perf/memory';
import {
	checkCrashLoop,
	CRASH_LOOP_HOME,
	CRASH_LOOP_NOTICE_TEXT,
	sessionDiagnostics,
	takeCrashLoopNotice
} from '$lib/features/diagnostics';
import { installCspViolationReporter } from './csp';
import { isDynamicImportError } from './chunkError';
import { handleChunkError } from './chunkRecovery';
import { initErrorReporter } from '$lib/core/errors/errorReporter';
import { installFileDragGuard } from '$lib/core/ui/fileDragGuard';
import { reportInitFailure } from '$lib/core/errors/reportInitFailure';
import { auth, hasSession } from '$lib/core/cloud/session/auth';
import { uiStore } from '$lib/core/stores/uiStore';
import { flushOfflineQueue } from './offlineFlush';
import { setCloudWorkspaceActive } from '$lib/core/cloud/offline/cloudWorkspace';
import { setOfflineSyncDiagnostics } from '$lib/core/cloud/offline/syncDiagnostics';

export type StartupWhen = 'always' | 'desktop' | 'web';

/** What the layout renders around the page; steps fill it. */
export interface LayoutShell {
	/** The desktop onboarding, once loaded. */
	onboardingComponent: Component | null;
	/** While true the page itself is not rendered (a start route judged crashing). */
	crashLoopHold: boolean;
	/** Toasts with this tag are not shown (web update toasts while they are suppressed). */
	hiddenToastTag: string | null;
	/** The desktop update pill, once an update is ready to apply. */
	updatePillComponent?: Component | null;
	/** The signed-in user's address (the feedback form fills it in), or null. */
	signedInEmail?: string | null;
}

export interface NavigationEnds {
	from: URL | null;
	to: URL | null;
	fromRouteId: string | null;
	toRouteId: string | null;
}

/** What the page offers the start-up beyond the layout; areas that land later fill it in. */
export interface StartupServices {
	/** Whether someone is signed in to the cloud side. */
	hasSession(): boolean;
	/** Sends the offline queue's pending cloud changes. */
	flushOfflineQueue?(): Promise<void>;
}

export interface StartupContext {
	desktop: boolean;
	window: Window;
	shell: LayoutShell;
	services: StartupServices;
	isDestroyed(): boolean;
	/** Registers work for the layout's destroy step. */
	onDestroy(stop: () => void): void;
	/** The framework's navigation hooks; only creation steps may register them. */
	onNavigate(hook: (navigation: NavigationEnds) => void): void;
	afterNavigate(hook: (navigation: NavigationEnds) => void): void;
}

/** A step that answers "stop" ends its sequence: the steps after it do not run. */
export type StepOutcome = void | 'stop';

export interface StartupStep {
	when: StartupWhen;
	run(context: StartupContext): StepOutcome | Promise<StepOutcome>;
}

/** Every creation step, in order. Names without an implementation below are filled later. */
export const CREATION_ORDER = [
	'auth-subscribe', // the sign-in session's store (cloud sign-in)
	'route-change', // document switch transition across editors
	'user-watch', // a change of user closes the create-note dialog (cloud sign-in)
	'auth-watch', // web update-toast suppression follows the session (web updates)
	'error-reporter',
	'crash-loop-check', // the crash-loop breaker (diagnostics)
	'after-navigate' // the navigation handlers below
] as const;

/** Handlers run after every navigation, in order (diagnostics, workspaces, memory log). */
export const AFTER_NAVIGATE_ORDER = [
	'log-navigation',
	'update-toast-suppression',
	'cloud-workspace',
	'memory-snapshot'
] as const;

/** Every mount step, in order. */
export const MOUNT_ORDER = [
	'hide-splash',
	'interface-zoom',
	'close-listener', // native close-requested listener (close guard)
	'auth-initialize', // cloud sign-in session
	'theme',
	'file-drag-guard',
	'csp-reporter', // security-policy violation reporter (rendering)
	'desktop-modules',
	'diagnostics', // session diagnostics
	'crash-loop-notice', // the crash-loop breaker's toast
	'signal-ready',
	'clean-url',
	'app-updated-toast', // web updates
	'version-check', // web updates
	'deployment-events', // web updates
	'service-worker', // web updates (and its removal on a development host)
	'connectivity',
	'automation-hooks',
	'ready-marker'
] as const;

/** Desktop modules, loaded one after another, each before the next is started. */
export const DESKTOP_MODULE_ORDER = [
	'onboarding',
	'deep-links',
	'file-open',
	'file-menu',
	'updater',
	'install-signal'
] as const;

export type CreationStepName = (typeof CREATION_ORDER)[number];
export type AfterNavigateName = (typeof AFTER_NAVIGATE_ORDER)[number];
export type MountStepName = (typeof MOUNT_ORDER)[number];
export type DesktopModuleName = (typeof DESKTOP_MODULE_ORDER)[number];

export interface DesktopModule<M = unknown> {
	/** The failure report's tag, and the toast shown with it when the user should know. */
	tag: string;
	message?: string;
	load(): Promise<M>;
	/**
	 * Starts the loaded module. Not awaited unless it answers "stop" synchronously, which ends
	 * the mount sequence (the layout went away while the module loaded).
	 */
	start(module: M, context: StartupContext): StepOutcome | Promise<unknown>;
	/** False: the load itself is not waited for, and its failure only reported. */
	awaitLoad?: boolean;
}

/** The failure toasts of the desktop modules that the user relies on directly. */
export const DEEP_LINK_FAILURE_MESSAGE =
	"Sign-in via the browser isn't working right now \u2014 try restarting the app";
export const FILE_OPEN_FAILURE_MESSAGE =
	"Opening files from File Manager isn't working right now \u2014 try restarting the app";

export const ONLINE_FLUSH_DELAY_MS = 500;
export const OFFLINE_TOAST = 'Offline mode - changes will sync when back online';

export type StepTable<N extends string> = Partial<Record<N, StartupStep>>;

/** What the running page offers the start-up: the cloud session and its offline queue. */
export const PAGE_SERVICES: StartupServices = { hasSession, flushOfflineQueue };

export const CREATION_STEPS: StepTable<CreationStepName> = {
	'auth-subscribe': {
		when: 'always',
		run: (context) =>
			context.onDestroy(
				auth.subscribe((state) => (context.shell.signedInEmail = state.user?.email ?? null))
			)
	},
	'route-change': {
		when: 'always',
		run: (context) => context.onNavigate(({ from, to }) => noteRouteChange(from, to))
	},
	'user-watch': { when: 'always', run: (context) => context.onDestroy(watchSignedInUser()) },
	'error-reporter': { when: 'always', run: () => initErrorReporter() },
	'crash-loop-check': { when: 'always', run: (context) => holdCrashingRoute(context) },
	'after-navigate': {
		when: 'always',
		run: (context) =>
			context.afterNavigate((navigation) => runAfterNavigate(AFTER_NAVIGATE, navigation, context))
	}
};

export const AFTER_NAVIGATE: Partial<
	Record<AfterNavigateName, (navigation: NavigationEnds, context: StartupContext) => void>
> = {
	'log-navigation': ({ toRouteId }) => sessionDiagnostics.logNavigation(toRouteId),
	// The local editor is not the cloud workspace: the offline search index leaves memory there.
	'cloud-workspace': ({ toRouteId }, context) =>
		setCloudWorkspaceActive(!(context.desktop && (toRouteId ?? '').startsWith('/edit'))),
	// The performance log notes each switch between the local editor and the cloud pages.
	'memory-snapshot': ({ fromRouteId, toRouteId }, context) => {
		if (!context.desktop || !fromRouteId || !toRouteId) return;
		const toLocal = toRouteId.startsWith('/edit');
		if (toLocal !== fromRouteId.startsWith('/edit')) {
			recordMemorySnapshot(toLocal ? 'to-local' : 'to-cloud');
		}
	}
};

/** Another user signed in (or none any more): a dialog half-filled for the last one closes. */
function watchSignedInUser(): () => void {
	let last: string | null | undefined;
	return auth.subscribe((state) => {
		const id = state.user?.id ?? null;
		if (last !== undefined && id !== last) uiStore.closeCreateNoteModal();
		last = id;
	});
}

/**
 * While the breaker judges the start route, the page is not rendered; a route that keeps
 * crashing is left for home by a full load, so nothing of the crashing page runs.
 */
function holdCrashingRoute(context: StartupContext): void {
	const verdict = checkCrashLoop(context.window.location.pathname);
	if (verdict === false) return;
	context.shell.crashLoopHold = true;
	void verdict.then((trips) => {
		if (trips) context.window.location.replace(CRASH_LOOP_HOME);
		else context.shell.crashLoopHold = false;
	});
}

type UpdaterModule = typeof import('$lib/features/shell/updater');
type FileMenuModule = typeof import('$lib/features/file-menu/menuBar');
type InstallSignalModule = typeof import('$lib/features/shell/installSignal');
type DeepLinksModule = typeof import('$lib/features/auth/deepLinks');

export const DESKTOP_MODULES: Partial<Record<DesktopModuleName, DesktopModule>> = {
	onboarding: {
		tag: 'onboarding',
		load: () => import('$lib/features/onboarding/OnboardingDialog.svelte'),
		start: (module, context) => {
			if (context.isDestroyed()) return 'stop';
			context.shell.onboardingComponent = (module as { default: Component }).default;
		}
	},
	'deep-links': {
		tag: 'deep-link',
		message: DEEP_LINK_FAILURE_MESSAGE,
		load: () => import('$lib/features/auth/deepLinks'),
		start: (module) => (module as DeepLinksModule).initDeepLinks()
	},
	'file-open': {
		tag: 'file-open',
		message: FILE_OPEN_FAILURE_MESSAGE,
		load: () => import('$lib/features/file-menu/fileOpening'),
		start: (module) =>
			(module as typeof import('$lib/features/file-menu/fileOpening')).startFileOpen()
	},
	'file-menu': {
		tag: 'file-menu',
		load: () => import('$lib/features/file-menu/menuBar'),
		start: (module, context) => {
			const menu = module as FileMenuModule;
			context.onDestroy(menu.followFileMenuModel(fileMenuModel));
			return menu.initFileMenu();
		}
	},
	updater: {
		tag: 'updater',
		load: () => import('$lib/features/shell/updater'),
		start: (module, context) => {
			const updater = module as UpdaterModule;
			void updater.checkForDesktopUpdate().catch((error) => reportInitFailure('updater', error));
			if (context.isDestroyed()) return;
			context.onDestroy(updater.startDesktopUpdateChecks());
			showUpdatePillWhenReady(updater, context);
		}
	},
	'install-signal': {
		tag: 'install-signal',
		awaitLoad: false,
		load: () => import('$lib/features/shell/installSignal'),
		start: (module) => (module as InstallSignalModule).startInstallSignal()
	}
};

/** Loads the pill the first time an update is ready; it then follows the store by itself. */
function showUpdatePillWhenReady(updater: UpdaterModule, context: StartupContext): void {
	let loading = false;
	const unsubscribe = updater.updateReady.subscribe((version) => {
		if (version === null || loading) return;
		loading = true;
		import('$lib/features/shell/UpdatePill.svelte')
			.then((pill) => {
				if (!context.isDestroyed()) context.shell.updatePillComponent = pill.default;
			})
			.catch((error) => reportInitFailure('updater', error));
	});
	context.onDestroy(unsubscribe);
}

export const MOUNT_STEPS: StepTable<MountStepName> = {
	'hide-splash': { when: 'always', run: (context) => hideSplash(context.window) },
	'interface-zoom': {
		when: 'desktop',
		// Not awaited: the page goes on at the zoom it has while the web view applies it.
		run: () => void applyStoredZoom()
	},
	'close-listener': {
		when: 'desktop',
		// Not awaited: the page goes on while the window interface loads.
		run: (context) => void startCloseListener(context)
	},
	// Not awaited: the session check must never hold up the editor.
	'auth-initialize': { when: 'always', run: () => void auth.initialize() },
	theme: { when: 'always', run: () => themeStore.init() },
	'file-drag-guard': {
		when: 'desktop',
		// For the page's life: never removed.
		run: (context) => void installFileDragGuard(context.window.document)
	},
	'csp-reporter': {
		when: 'desktop',
		// For the page's life: never removed.
		run: (context) => void installCspViolationReporter(context.window.document)
	},
	'desktop-modules': {
		when: 'desktop',
		run: (context) => runDesktopModules(DESKTOP_MODULES, context)
	},
	diagnostics: {
		when: 'always',
		run: () => {
			sessionDiagnostics.initialize();
			setOfflineSyncDiagnostics((kind, data) => sessionDiagnostics.logEditor(kind, data));
		}
	},
	'crash-loop-notice': {
		when: 'always',
		run: () => {
			if (takeCrashLoopNotice()) toastStore.warning(CRASH_LOOP_NOTICE_TEXT, 0);
		}
	},
	'signal-ready': { when: 'always', run: (context) => signalReady(context.window) },
	'clean-url': { when: 'always', run: (context) => cleanBootUrl(context.window) },
	connectivity: { when: 'always', run: (context) => installConnectivityListeners(context) },
	'automation-hooks': { when: 'always', run: (context) => exposeToAutomation(context.window) },
	'ready-marker': { when: 'always', run: (context) => markReady(context.window) }
};

/** The window-wide close listener, and the guard that follows the editor page's protection. */
async function startCloseListener(context: StartupContext): Promise<void> {
	try {
		const { ensureWindowCloseListener, setWindowCloseHandler } =
			await import('$lib/features/shell/closeGuard');
		const { installEditorCloseGuard } = await import('$lib/features/shell/editorCloseGuard');
		const stopGuard = installEditorCloseGuard();
		const remove = await ensureWindowCloseListener();
		const stop = () => {
			stopGuard();
			remove?.();
		};
		if (context.isDestroyed()) stop();
		else context.onDestroy(stop);
		if (context.window.navigator.webdriver === true) {
			const hooks = context.window.__tevraAutomation;
			context.window.__tevraAutomation = { ...hooks, setWindowCloseHandler } as AutomationHooks;
		}
	} catch (error) {
		reportInitFailure('window-close', error);
	}
}

function applies(step: StartupStep, desktop: boolean): boolean {
	return step.when === 'always' || (step.when === 'desktop') === desktop;
}

/** Runs the named steps in the given order; answers "stop" if one stopped the sequence. */
export async function runSteps<N extends string>(
	order: readonly N[],
	steps: StepTable<N>,
	context: StartupContext
): Promise<StepOutcome> {
	for (const name of order) {
		const step = steps[name];
		if (!step || !applies(step, context.desktop)) continue;
		if (context.isDestroyed()) return 'stop';
		const outcome = step.run(context);
		if ((outcome instanceof Promise ? await outcome : outcome) === 'stop') return 'stop';
	}
}

/** The creation steps: synchronous, so that the framework hooks register during creation. */
export function runCreationSteps(
	context: StartupContext,
	steps: StepTable<CreationStepName> = CREATION_STEPS
): void {
	for (const name of CREATION_ORDER) {
		const step = steps[name];
		if (step && applies(step, context.desktop)) void step.run(context);
	}
}

export function runMountSequence(
	context: StartupContext,
	steps: StepTable<MountStepName> = MOUNT_STEPS
): Promise<StepOutcome> {
	return runSteps(MOUNT_ORDER, steps, context);
}

function runAfterNavigate(
	handlers: typeof AFTER_NAVIGATE,
	navigation: NavigationEnds,
	context: StartupContext
): void {
	for (const name of AFTER_NAVIGATE_ORDER) {
		try {
			handlers[name]?.(navigation, context);
		} catch (error) {
			console.error(`[layout] ${name} failed after navigation:`, error);
		}
	}
}

/**
 * Loads the desktop modules one after another. A module that cannot be loaded hands over to
 * the chunk recovery, and nothing after it runs; a module that fails to start is reported and
 * the next one still loads.
 */
export async function runDesktopModules(
	modules: Partial<Record<DesktopModuleName, DesktopModule>>,
	context: StartupContext,
	recover: typeof handleChunkError = handleChunkError
): Promise<StepOutcome> {
	const reportStart = (entry: DesktopModule, error: unknown) =>
		reportInitFailure(entry.tag, error, entry.message);
	for (const name of DESKTOP_MODULE_ORDER) {
		const entry = modules[name];
		if (!entry) continue;
		if (entry.awaitLoad === false) {
			entry
				.load()
				.then((module) => entry.start(module, context))
				.catch((error) => reportStart(entry, error));
			continue;
		}
		let module: unknown;
		try {
			module = await entry.load();
		} catch (error) {
			console.error(`[layout] could not load the ${name} module:`, error);
			if (isDynamicImportError(error)) {
				void recover({
					source: 'preloadError',
					asset: error instanceof Error ? error.message : undefined
				}).catch(() => context.window.location.reload());
			} else {
				reportInitFailure(entry.tag, error);
			}
			return 'stop';
		}
		if (context.isDestroyed()) return 'stop';
		try {
			const started = entry.start(module, context);
			if (started === 'stop') return 'stop';
			if (started instanceof Promise) started.catch((error) => reportStart(entry, error));
		} catch (error) {
			reportStart(entry, error);
		}
	}
}

/** What end-to-end tests may reach while the page runs under WebDriver, and only then. */
export interface AutomationHooks {
	toastStore: typeof toastStore;
	/** The editor's opening steps, measured one by one in the real web view. */
	loadEditorBench: () => Promise<typeof import('$lib/features/editor/document/editorBench')>;
	/** The rendered diff's costs, measured in the real web view. */
	loadHistoryBench: () => Promise<typeof import('$lib/features/history/historyBench')>;
	/** The tree's paint costs, measured in the real web view. */
	loadWorkspaceBench: () => Promise<typeof import('$lib/features/tree/workspaceBench')>;
	/** The sidebar search's costs, measured in the real web view. */
	loadSearchBench: () => Promise<typeof import('$lib/features/search/searchBench')>;
	/** The cloud folder tree's paint and My notes' scrolling, measured in the real web view. */
	loadCloudSidebarBench: () => Promise<typeof import('$lib/features/cloud-shell/sidebarBench')>;
	/** Holds the open note's autosave, so a test can tell which save wrote it; answers the release. */
	holdAutosave: () => Promise<() => void>;
	/** Who holds the file-identity lock and who waits for it. */
	identityLock: () => Promise<
		ReturnType<typeof import('$lib/core/files/identity').identityLockState> & {
			addSteps: ReturnType<typeof import('$lib/core/files/folderAddSteps').lastFolderAddSteps>;
			now: number;
		}
	>;
	/**
	 * Puts the shown editor's caret after `text` through the editor itself and focuses it;
	 * answers the caret's position, or null when no shown editor holds that text.
	 */
	placeCaretAfter: (text: string) => Promise<number | null>;
	/** The cloud side's session, stores, stream and offline queue, for the sign-in tests. */
	loadCloud: () => Promise<typeof import('$lib/core/cloud/automation')>;
	/**
	 * Opens the welcome dialog as its Help menu item does. Walking the native menu with key
	 * presses leaves the X server a user time newer than any the program can claim, after which
	 * no start of the program may take the focus back; a test of that uses this instead.
	 */
	openWelcome: () => Promise<void>;
}

declare global {
	interface Window {
		__tevraAutomation?: AutomationHooks;
	}
}

function exposeToAutomation(win: Window): void {
	if (win.navigator.webdriver !== true) return;
	win.__tevraAutomation = {
		...win.__tevraAutomation,
		toastStore,
		loadEditorBench: () => import('$lib/features/editor/document/editorBench'),
		loadHistoryBench: () => import('$lib/features/history/historyBench'),
		loadWorkspaceBench: () => import('$lib/features/tree/workspaceBench'),
		loadSearchBench: () => import('$lib/features/search/searchBench'),
		loadCloud: () => import('$lib/core/cloud/automation'),
		loadCloudSidebarBench: () => import('$lib/features/cloud-shell/sidebarBench'),
		openWelcome: () =>
			import('$lib/features/onboarding/onboarding').then((m) => m.openOnboardingFromMenu()),
		holdAutosave: () =>
			import('$lib/core/workspace/store').then(({ localFilesStore }) =>
				localFilesStore.holdAutosave()
			),
		identityLock: () =>
			Promise.all([
				import('$lib/core/files/identity'),
				import('$lib/core/files/folderAddSteps')
			]).then(([identity, folderAdd]) => ({
				...identity.identityLockState(),
				addSteps: folderAdd.lastFolderAddSteps(),
				now: Math.round(performance.now())
			})),
		placeCaretAfter: (text) =>
			import('$lib/features/editor/document/automationCaret').then(({ placeCaretAfter }) =>
				placeCaretAfter(win.document, text)
			)
	};
}

function installConnectivityListeners(context: StartupContext): void {
	const { window: win, services } = context;
	const online = () => {
		console.log('[PWA] Network back online, waiting for token refresh...');
		setTimeout(() => {
			services.flushOfflineQueue?.().catch((error) => {
				console.error('[PWA] Failed to process offline queue:', error);
			});
		}, ONLINE_FLUSH_DELAY_MS);
	};
	const offline = () => {
		console.log('[PWA] Network offline');
		if (services.hasSession()) toastStore.info(OFFLINE_TOAST, 3000);
	};
	win.addEventListener('online', online);
	win.addEventListener('offline', offline);
	context.onDestroy(() => {
		win.removeEventListener('online', online);
		win.removeEventListener('offline', offline);
	});
}
