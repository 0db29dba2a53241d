export {
	focusWindow,
	loadWindowApi,
	preloadWindowApi,
	setWindowTheme,
	type WindowApi,
	type WindowTheme
} from './access';
export {
	applyStoredZoom,
	clampZoom,
	DEFAULT_INTERFACE_ZOOM,
	interfaceZoom,
	INTERFACE_ZOOM_KEY,
	MAX_INTERFACE_ZOOM,
	MIN_INTERFACE_ZOOM,
	readStoredZoom,
	resetZoom,
	zoomIn,
	zoomOut,
	zoomPercent
} from './zoom';
