/**
 * The checks the diagnostics run after a wake-up or a long absence: whether a service worker
 * still controls the page (and, after three misses, the bounded recovery), and whether the
 * page's own origin answers.
 */
import { readStorage, writeStorage } from '$lib/core/stores/storage';

export const NO_CONTROLLER_THRESHOLD = 3;
export const AUTO_RECOVERY_COOLDOWN_MS = 120_000;
export const AUTO_RECOVERY_MAX_PER_SESSION = 2;
export const CLAIM_WAIT_MS = 500;
export const NETWORK_CHECK_TIMEOUT_MS = 5000;

const LAST_RECOVERY_KEY = 'pwa_last_auto_recovery';
const RECOVERY_COUNT_KEY = 'pwa_auto_recovery_count';

type Log = (type: string, data?: Record<string, unknown>) => void;

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function serviceWorkers(): ServiceWorkerContainer | null {
	return typeof navigator !== 'undefined' && 'serviceWorker' in navigator
		? navigator.serviceWorker
		: null;
}

export class ServiceWorkerMonitor {
	#noController = 0;
	#log: Log;
	#onChange: (() => void) | null = null;

	constructor(log: Log) {
		this.#log = log;
	}

	/** Logs the starting state and follows every change of controller. */
	start(): void {
		const workers = serviceWorkers();
		if (!workers) {
			this.#log('sw-not-supported');
			return;
		}
		this.#log('sw-initial-state', {
			hasController: workers.controller !== null,
			controllerState: workers.controller?.state ?? null
		});
		this.#onChange = () =>
			this.#log('sw-controller-change', { hasController: workers.controller !== null });
		workers.addEventListener('controllerchange', this.#onChange);
	}

	stop(): void {
		const workers = serviceWorkers();
		if (workers && this.#onChange) workers.removeEventListener('controllerchange', this.#onChange);
		this.#onChange = null;
	}

	async check(): Promise<void> {
		const workers = serviceWorkers();
		if (!workers) return;
		try {
			const registration = (await workers.getRegistration()) ?? null;
			const controller = workers.controller;
			this.#log('sw-health-check', {
				hasRegistration: registration !== null,
				hasController: controller !== null,
				controllerState: controller?.state ?? null,
				registrationActive: registration?.active !== null && registration?.active !== undefined,
				registrationWaiting: registration?.waiting !== null && registration?.waiting !== undefined,
				registrationInstalling:
					registration?.installing !== null && registration?.installing !== undefined
			});
			if (controller) {
				this.#noController = 0;
				writeStorage(RECOVERY_COUNT_KEY, '0', 'session');
				return;
			}
			if (!registration?.active) return;
			await this.#missingController(workers, registration.active);
		} catch (error) {
			this.#log('sw-health-check-error', { error: String(error) });
		}
	}

	async #missingController(workers: ServiceWorkerContainer, active: ServiceWorker): Promise<void> {
		this.#noController += 1;
		const now = Date.now();
		const last = Number(readStorage(LAST_RECOVERY_KEY, 'session') ?? 0) || 0;
		const attempts = Number(readStorage(RECOVERY_COUNT_KEY, 'session') ?? 0) || 0;
		this.#log('sw-no-controller-warning', {
			message: 'An active service worker does not control this page',
			consecutiveCount: this.#noController,
			timeSinceLastRecoveryMs: last ? now - last : null,
			totalRecoveryAttempts: attempts
		});
		if (this.#noController < NO_CONTROLLER_THRESHOLD) return;
		if (attempts >= AUTO_RECOVERY_MAX_PER_SESSION) {
			this.#log('sw-auto-recovery-skipped', { reason: 'max retries reached' });
			return;
		}
		if (last && now - last < AUTO_RECOVERY_COOLDOWN_MS) {
			this.#log('sw-auto-recovery-skipped', { reason: 'within cooldown' });
			return;
		}
		this.#log('sw-auto-recovery-triggered');
		active.postMessage({ type: 'CLAIM_CLIENTS' });
		await wait(CLAIM_WAIT_MS);
		if (workers.controller) {
			this.#noController = 0;
			this.#log('sw-claim-success');
			return;
		}
		writeStorage(LAST_RECOVERY_KEY, String(Date.now()), 'session');
		writeStorage(RECOVERY_COUNT_KEY, String(attempts + 1), 'session');
		this.#log('sw-auto-recovery-reload');
		window.location.reload();
	}
}

/** Asks the page's own origin for a small file, uncached, within five seconds. */
export async function checkNetwork(log: Log): Promise<void> {
	const started = performance.now();
	let timer: ReturnType<typeof setTimeout> | undefined;
	try {
		const timeout = new Promise<never>((_, reject) => {
			timer = setTimeout(
				() => reject(new Error('Network health check timeout')),
				NETWORK_CHECK_TIMEOUT_MS
			);
		});
		const response = await Promise.race([
			fetch('/manifest.json', { method: 'HEAD', cache: 'no-store' }),
			timeout
		]);
		log('network-health-check', {
			success: response.ok,
			status: response.status,
			latencyMs: Math.round(performance.now() - started)
		});
	} catch (error) {
		log('network-health-check-error', {
			error: error instanceof Error ? error.message : String(error),
			latencyMs: Math.round(performance.now() - started)
		});
	} finally {
		clearTimeout(timer);
	}
}
