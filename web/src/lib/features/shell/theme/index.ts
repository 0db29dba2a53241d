export {
	applyTheme,
	parseThemeMode,
	resolveTheme,
	themeStore,
	type ResolvedTheme,
	type ThemeMode,
	type ThemeStore
} from './themeStore';
