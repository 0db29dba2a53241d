export {
	formatPerfLog,
	guardPerfCall,
	initPerfLog,
	isPerfLogEnabled,
	MAX_PERF_ROWS,
	PERF_LOG_FILE,
	PERF_SWITCH_FILE,
	recordPerfEntry,
	takePerfWriteStats,
	type PerfRow,
	type PerfWriteStats
} from './log';
export { createLastChangesLogger, type LastChangesLogger } from './lastChanges';
export {
	countListStrings,
	recordMemorySnapshot,
	registerPerfListStore,
	registerPerfMapStore,
	registerPerfMemoryProbe,
	storeSizeSnapshot,
	type ListStringCount,
	type MemoryCounters
} from './memory';
export {
	diffSegmentSummary,
	summarizeNoteForLog,
	textFingerprint,
	type DiffSegmentSummary,
	type TextFingerprint
} from './summaries';
export {
	addDiffEnhancePhases,
	addOpenParsePhases,
	addOpenTracePhase,
	beginDiffTrace,
	beginOpenTrace,
	cancelDiffTrace,
	cancelOpenTrace,
	currentDiffTrace,
	paintDiffTrace,
	paintOpenTrace,
	recordDiffRail,
	setDiffTraceBytes,
	setDiffTraceLayout,
	setOpenTraceBytes,
	timeDiffTracePhase,
	timeOpenTracePhase,
	type DiffTrace,
	type DiffTraceSizes,
	type PaintCanceller
} from './traces';
