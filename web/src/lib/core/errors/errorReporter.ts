/**
 * The page's error reporter. The build configures no reporting destination, so starting it
 * only warns once and every call does nothing; callers never depend on a report being sent.
 */
import {
	addBreadcrumb as sentryAddBreadcrumb,
	captureException as sentryCaptureException,
	captureMessage as sentryCaptureMessage,
	flush as sentryFlush
} from '@sentry/browser';

export type ReportLevel = 'fatal' | 'error' | 'warning' | 'log' | 'info' | 'debug';

export interface ReportContext {
	tags?: Record<string, string>;
	extra?: Record<string, unknown>;
	level?: ReportLevel;
	fingerprint?: string[];
}

export interface Breadcrumb {
	category?: string;
	message?: string;
	level?: ReportLevel;
	data?: Record<string, unknown>;
}

export const DSN_MISSING_WARNING = '[Sentry] DSN not configured, skipping initialization';

let started = false;

/** Starts reporting; without a destination it warns and stays off. */
export function initErrorReporter(): void {
	if (started) return;
	started = true;
	console.warn(DSN_MISSING_WARNING);
}

export function captureException(error: unknown, context: ReportContext = {}): void {
	try {
		sentryCaptureException(error, context);
	} catch {
		// reporting never fails its caller
	}
}

export function captureMessage(message: string, context: ReportContext = {}): void {
	try {
		sentryCaptureMessage(message, context);
	} catch {
		// as above
	}
}

export function addBreadcrumb(breadcrumb: Breadcrumb): void {
	try {
		sentryAddBreadcrumb(breadcrumb);
	} catch {
		// as above
	}
}

/** Whether everything pending was sent within the time limit; with no destination, false. */
export async function flush(timeoutMs: number): Promise<boolean> {
	try {
		return await sentryFlush(timeoutMs);
	} catch {
		return false;
	}
}
