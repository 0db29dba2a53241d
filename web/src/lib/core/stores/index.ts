export {
	DEFAULT_TOAST_DURATION,
	toastStore,
	type Toast,
	type ToastAction,
	type ToastState,
	type ToastStore,
	type ToastType
} from './toastStore';
export { DEFAULT_SIDEBAR_WIDTH, uiStore, type UiState, type UiStore } from './uiStore';
export { isOnline } from './isOnline';
export { registerUserScopedReset, runUserScopedResets } from './userScopedResets';
export {
	beginDocumentLeave,
	cancelDocumentTransition,
	documentTransition,
	endDocumentArrival,
	noteRouteChange,
	suppressLocalArrival,
	type DocumentScope,
	type LeaveHandle
} from './documentTransition';
export {
	classifyLink,
	isRelativeLink,
	openExternalLink,
	openInSystemBrowser,
	openUrl,
	type LinkTarget
} from './links';
