/** The local-storage keys and limits that the session diagnostics and the breaker share. */

export const DIAGNOSTICS_KEY = 'pwa-diagnostics';
export const HEARTBEAT_KEY = 'pwa-diagnostics-heartbeat';
export const PENDING_REPORTS_KEY = 'pwa-diagnostics-pending-reports';
export const PING_KEY = 'pwa-diagnostics-ping';
export const PONG_KEY = 'pwa-diagnostics-pong';
export const DELIBERATE_LAUNCH_KEY = 'pwa-diagnostics-deliberate-launch';
export const CRASH_LOOP_KEY = 'pwa-crash-loop-breaker';
export const CLOUD_RETURN_KEY = 'desktop-cloud-return';

/** A restart counts as unclean only while the dead page's heartbeat is this old... */
export const UNCLEAN_MIN_HEARTBEAT_AGE_MS = 2000;
/** ...and younger than this: an older one is a page closed long ago, not a crash. */
export const UNCLEAN_MAX_HEARTBEAT_AGE_MS = 30_000;
/** Older traces of a previous session are dropped unread. */
export const MAX_PREVIOUS_SESSION_AGE_MS = 300_000;
