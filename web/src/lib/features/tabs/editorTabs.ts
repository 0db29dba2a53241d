/**
 * The page's one tab navigator, over SvelteKit's router. Every way of opening a document (the
 * sidebar, search results, links, the File menu, back and forward) calls `editorTabs`.
 */
import { goto } from '$app/navigation';
import { toastStore } from '$lib/core/stores/toastStore';
import { createTabNavigator } from './navigation';

export const editorTabs = createTabNavigator({
	router: {
		path: () => globalThis.location?.pathname ?? '/',
		// eslint-disable-next-line svelte/no-navigation-without-resolve -- the editor's own routes, built by editPath
		goto: (url, options) => goto(url, options)
	},
	notify: (message) => void toastStore.show(message, 'error')
});
