export {
	focusWindow,
	loadWindowApi,
	preloadWindowApi,
	setWindowTheme,
	type WindowApi,
	type WindowTheme
} from './access';
