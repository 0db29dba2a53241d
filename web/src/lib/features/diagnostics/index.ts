export {
	checkCrashLoop,
	CRASH_LOOP_HOME,
	CRASH_LOOP_NOTICE_TEXT,
	CRASH_LOOP_THRESHOLD,
	CRASH_LOOP_WINDOW_MS,
	isCrashLoopActive,
	markCrashLoopTripped,
	routePattern,
	takeCrashLoopNotice,
	type CrashLoopNotice,
	type CrashLoopRecord
} from './crashLoop';
export { isSessionAlive } from './liveness';
export {
	MAX_LOG_SIZE,
	SessionDiagnostics,
	sessionDiagnostics,
	type LogOptions
} from './sessionDiagnostics';
