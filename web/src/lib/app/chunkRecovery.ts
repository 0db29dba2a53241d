/**
 * Staged recovery from a page that asks for modules its build no longer has: reload at most
 * twice within two minutes, clearing more each time, then give up with a message instead of
 * looping. The stage travels in the URL ("_tv_recovery") and in session storage, so that it
 * survives the reloads it causes.
 */
import { isDesktopApp } from '$lib/platform/bridge/platform';
import { captureMessage, flush, type ReportLevel } from '$lib/core/errors/errorReporter';

export type RecoveryStage = 'attempt' | 'escalate' | 'persist';
export type RecoverySource = 'handleError' | 'preloadError';

export const RECOVERY_PARAM = '_tv_recovery';
export const RECOVERY_WINDOW_MS = 120000;
export const FUTURE_TOLERANCE_MS = 5000;
export const STEP_LIMIT_MS = 3000;
export const FLUSH_LIMIT_MS = 1500;
export const RELOAD_KEY = 'tv_chunk_reload';
export const ESCALATED_KEY = 'tv_chunk_escalated';
export const CONFLICT_MODAL_KEY = 'tv_conflict_modal';
export const PROGRESS_OVERLAY_ID = 'tv-recovery-overlay';
export const FAILURE_OVERLAY_ID = 'tv-recovery-failed';

interface ParsedParam {
	stage: 'attempt' | 'escalate';
	time: number;
}

/** A parameter value, or null when it is absent or invalid. */
export function parseRecoveryParam(
	value: string | null | undefined,
	now: number
): ParsedParam | null {
	if (!value) return null;
	const colon = value.indexOf(':');
	if (colon < 0) return null;
	const stage = value.slice(0, colon);
	if (stage !== 'attempt' && stage !== 'escalate') return null;
	const digits = /^\d+/.exec(value.slice(colon + 1));
	if (!digits) return null;
	const time = Number.parseInt(digits[0], 10);
	if (!Number.isFinite(time) || time > now + FUTURE_TOLERANCE_MS) return null;
	return { stage, time };
}

export function isRecoveryParamExpired(value: string | null | undefined, now: number): boolean {
	const parsed = parseRecoveryParam(value, now);
	return parsed === null || now - parsed.time >= RECOVERY_WINDOW_MS;
}

function isRecent(storage: Pick<Storage, 'getItem'> | null, key: string, now: number): boolean {
	try {
		const stored = storage?.getItem(key);
		if (stored === null || stored === undefined || !/^-?\d+$/.test(stored)) return false;
		return now - Number.parseInt(stored, 10) < RECOVERY_WINDOW_MS;
	} catch {
		return false;
	}
}

export function decideRecoveryStage(
	url: URL,
	storage: Pick<Storage, 'getItem'> | null,
	now: number
): RecoveryStage {
	const parsed = parseRecoveryParam(url.searchParams.get(RECOVERY_PARAM), now);
	const urlStage = parsed && now - parsed.time < RECOVERY_WINDOW_MS ? parsed.stage : null;
	if (urlStage === 'escalate' || isRecent(storage, ESCALATED_KEY, now)) return 'persist';
	if (urlStage === 'attempt' || isRecent(storage, RELOAD_KEY, now)) return 'escalate';
	return 'attempt';
}

/** The URL the recovery reloads: the current one with the stage and time set. */
export function recoveryUrl(current: string, stage: 'attempt' | 'escalate', now: number): string {
	const url = new URL(current);
	url.searchParams.set(RECOVERY_PARAM, `${stage}:${now}`);
	return url.href;
}

/** What the recovery touches outside itself; tests replace parts of it. */
export interface RecoveryEnvironment {
	now(): number;
	href(): string;
	online(): boolean;
	/** The desktop app, whose modules come from the program itself and never from the network. */
	desktop(): boolean;
	session(): Storage | null;
	navigate(url: string): void;
	document: Document | null;
}

function browserEnvironment(): RecoveryEnvironment {
	return {
		now: () => Date.now(),
		href: () => window.location.href,
		online: () => typeof navigator === 'undefined' || navigator.onLine !== false,
		desktop: () => isDesktopApp(),
		session: () => {
			try {
				return window.sessionStorage;
			} catch {
				return null;
			}
		},
		navigate: (url) => window.location.assign(url),
		document: typeof document === 'undefined' ? null : document
	};
}

let inProgress = false;

export function isRecoveryInProgress(): boolean {
	return inProgress;
}

/** For tests: a fresh page life. */
export function resetRecoveryForTests(): void {
	inProgress = false;
}

function limited<T>(step: () => Promise<T>, ms: number): Promise<T | undefined> {
	let timer: ReturnType<typeof setTimeout> | undefined;
	const timeout = new Promise<never>((_, reject) => {
		timer = setTimeout(() => reject(new Error('recovery step timeout')), ms);
	});
	return Promise.race([Promise.resolve().then(step), timeout])
		.catch(() => undefined)
		.finally(() => clearTimeout(timer));
}

async function unregisterServiceWorkers(): Promise<void> {
	if (typeof navigator === 'undefined' || !('serviceWorker' in navigator)) return;
	const registrations = await navigator.serviceWorker.getRegistrations();
	await Promise.all(registrations.map((registration) => registration.unregister()));
}

async function deleteCaches(): Promise<void> {
	if (typeof caches === 'undefined') return;
	const names = await caches.keys();
	await Promise.all(names.map((name) => caches.delete(name)));
}

const REPORTS: Record<RecoveryStage, { message: string; level: ReportLevel }> = {
	attempt: { message: 'Stale-deploy chunk recovery', level: 'warning' },
	escalate: {
		message: 'Stale-deploy chunk recovery escalated (unregistering service worker)',
		level: 'warning'
	},
	persist: { message: 'Stale-deploy chunk recovery failed (persists after reload)', level: 'error' }
};

function report(stage: RecoveryStage, source: RecoverySource, asset: string | undefined): void {
	const { message, level } = REPORTS[stage];
	captureMessage(message, {
		level,
		tags: { recovery: 'stale_deploy_chunk', source, outcome: stage },
		extra: { asset, userAgent: typeof navigator === 'undefined' ? undefined : navigator.userAgent }
	});
}

const OVERLAY_LAYOUT =
	'position:fixed;inset:0;z-index:2147483646;display:flex;flex-direction:column;' +
	'align-items:center;justify-content:center;gap:1rem;background:var(--surface, #faf9f5);';
const OVERLAY_FONT = 'font-family:ui-monospace, SFMono-Regular, Menlo, Consolas, monospace;';

function brandImage(doc: Document): HTMLImageElement {
	const image = doc.createElement('img');
	image.src = '/tevra-black.svg';
	image.alt = '';
	image.style.width = '72px';
	return image;
}

function ensureSpinStyle(doc: Document): void {
	if (doc.getElementById('tv-recovery-spin-style')) return;
	const style = doc.createElement('style');
	style.id = 'tv-recovery-spin-style';
	style.textContent = '@keyframes tv-recovery-spin { to { transform: rotate(360deg); } }';
	doc.head.appendChild(style);
}

export function showProgressOverlay(doc: Document): void {
	if (doc.getElementById(PROGRESS_OVERLAY_ID)) return;
	ensureSpinStyle(doc);
	const overlay = doc.createElement('div');
	overlay.id = PROGRESS_OVERLAY_ID;
	overlay.setAttribute('role', 'status');
	overlay.setAttribute('aria-live', 'polite');
	overlay.style.cssText = OVERLAY_LAYOUT;
	const spinner = doc.createElement('div');
	spinner.style.cssText =
		'width:28px;height:28px;border-radius:50%;border:2px solid var(--border, #e0d8c8);' +
		'border-top-color:var(--primary, #26a6a6);animation:tv-recovery-spin 0.8s linear infinite;';
	const text = doc.createElement('div');
	text.textContent = 'Updating...';
	text.style.cssText = `${OVERLAY_FONT}font-size:1rem;font-weight:500;color:var(--text, #282728);`;
	overlay.append(brandImage(doc), spinner, text);
	doc.body.appendChild(overlay);
}

export function showFailureOverlay(doc: Document, env: RecoveryEnvironment): void {
	doc.getElementById(PROGRESS_OVERLAY_ID)?.remove();
	if (doc.getElementById(FAILURE_OVERLAY_ID)) return;
	const overlay = doc.createElement('div');
	overlay.id = FAILURE_OVERLAY_ID;
	overlay.setAttribute('role', 'alertdialog');
	overlay.setAttribute('aria-live', 'assertive');
	overlay.style.cssText = `${OVERLAY_LAYOUT}padding:2rem;text-align:center;`;
	const heading = doc.createElement('div');
	heading.textContent = 'Update failed to load';
	heading.style.cssText = `${OVERLAY_FONT}font-size:1.1rem;font-weight:600;color:var(--text, #282728);`;
	const detail = doc.createElement('div');
	detail.textContent =
		'The app could not load its new version. Check your connection and try again.';
	detail.style.cssText =
		`${OVERLAY_FONT}font-size:0.9rem;color:var(--text-muted, #5a585a);` +
		'max-width:320px;line-height:1.5;';
	const button = doc.createElement('button');
	button.type = 'button';
	button.textContent = 'Reload';
	button.style.cssText =
		`${OVERLAY_FONT}background:var(--primary, #26a6a6);color:#fff;border:none;` +
		'padding:0.75rem 1.5rem;border-radius:6px;cursor:pointer;';
	button.addEventListener('click', () => {
		if (button.disabled) return;
		button.disabled = true;
		button.textContent = 'Reloading...';
		const now = env.now();
		try {
			env.session()?.setItem(ESCALATED_KEY, String(now));
		} catch {
			// the reload still happens
		}
		void Promise.all([
			limited(unregisterServiceWorkers, STEP_LIMIT_MS),
			limited(deleteCaches, STEP_LIMIT_MS)
		]).then(() => env.navigate(recoveryUrl(env.href(), 'escalate', now)));
	});
	overlay.append(brandImage(doc), heading, detail, button);
	doc.body.appendChild(overlay);
}

/**
 * Answers a module that could not be loaded. Rejects only when navigating fails; the caller
 * then logs and reloads plainly.
 */
export async function handleChunkError(
	{ source, asset }: { source: RecoverySource; asset?: string },
	env: RecoveryEnvironment = browserEnvironment()
): Promise<void> {
	if (inProgress) return;
	try {
		if (env.session()?.getItem(CONFLICT_MODAL_KEY)) {
			console.warn('[chunk-recovery] Skipping auto-reload: conflict modal is open');
			return;
		}
	} catch {
		// unreadable storage: go on
	}
	// On the web a module missing while offline is missing from the cache, not stale; the
	// desktop app serves its modules itself, so being offline says nothing there.
	if (!env.desktop() && !env.online()) {
		console.warn(
			'[chunk-recovery] Skipping recovery while offline (chunk missing from cache, not stale)'
		);
		return;
	}
	const now = env.now();
	const stage = decideRecoveryStage(new URL(env.href()), env.session(), now);
	inProgress = true;
	if (stage === 'persist') {
		console.warn(
			'[chunk-recovery] Chunk error persists after SW unregister + reload, showing failure UI'
		);
		report(stage, source, asset);
		if (env.document) showFailureOverlay(env.document, env);
		return;
	}
	report(stage, source, asset);
	if (env.document) showProgressOverlay(env.document);
	try {
		env.session()?.setItem(stage === 'attempt' ? RELOAD_KEY : ESCALATED_KEY, String(now));
	} catch {
		// storage errors are ignored
	}
	if (stage === 'escalate') await limited(unregisterServiceWorkers, STEP_LIMIT_MS);
	await limited(deleteCaches, STEP_LIMIT_MS);
	await limited(() => flush(FLUSH_LIMIT_MS), FLUSH_LIMIT_MS);
	try {
		env.navigate(recoveryUrl(env.href(), stage, now));
	} catch (error) {
		inProgress = false;
		throw error;
	}
}
