import { get } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import { createTabNavigator } from './navigation';
import { trashFile } from './trashFile';

/** Tabs over a router that arrives wherever it goes, as the editor route does. */
function workspace(files: string[]) {
	let path = '/edit';
	const nav = createTabNavigator({
		router: {
			path: () => path,
			async goto(url) {
				path = new URL(url, 'app://x').pathname;
				nav.arrival(path === '/edit' ? null : path.slice(6));
			}
		},
		notify: () => {},
		storage: { read: () => null, write: () => {} }
	});
	const said: string[] = [];
	const deps = (goes: boolean) => ({
		trash: async () => goes,
		name: (id: string) => `${id}.md`,
		tabs: nav,
		notify: (message: string) => said.push(message)
	});
	const tabs = () => {
		const state = get(nav.editorTabs);
		return state.tabs.map((t) => `${t.fileId ?? '-'}${t.id === state.activeId ? '*' : ''}`);
	};
	return {
		nav,
		said,
		deps,
		tabs,
		path: () => path,
		async open() {
			for (const [i, id] of files.entries())
				await nav.openDocument(id, { tab: i ? 'new' : 'current' });
		}
	};
}

describe('moving a file to the Trash', () => {
	it.each([
		['the open note', 'b', ['a', 'c*'], '/edit/c'],
		['a note behind', 'a', ['b', 'c*'], '/edit/c']
	])('closes the tab of %s and says where it went', async (_what, gone, tabs, path) => {
		const w = workspace(['a', 'b', 'c']);
		await w.open();
		if (gone === 'b') await w.nav.activateTab(get(w.nav.editorTabs).tabs[1]!.id);
		expect(await trashFile(gone, w.deps(true))).toBe(true);
		expect(w.tabs()).toEqual(tabs);
		expect(w.path()).toBe(path);
		expect(w.said).toEqual([`Moved "${gone}.md" to the Trash`]);
	});

	it('leaves the tabs as they are when the file did not go', async () => {
		const w = workspace(['a', 'b']);
		await w.open();
		expect(await trashFile('b', w.deps(false))).toBe(false);
		expect(w.tabs()).toEqual(['a', 'b*']);
		expect(w.said).toEqual([]);
	});
});
