/**
 * Where the offline sync reports its wake recovery: the session diagnostics, which sit above
 * the cloud client, register their editor log here at start.
 */
type DiagnosticsLog = (kind: string, data: Record<string, unknown>) => void;

let log: DiagnosticsLog | null = null;

export function setOfflineSyncDiagnostics(next: DiagnosticsLog | null): void {
	log = next;
}

export function logSyncDiagnostics(kind: string, data: Record<string, unknown>): void {
	log?.(kind, data);
}
