/**
 * `EditorTabsController`: keeps the tabs in step with the file records. Tabs of files that no
 * longer exist are pruned (the route's own file stays, and the route hears that it was removed),
 * and tabs of files that became excluded close: background tabs at once, the route's file only
 * when the route agrees, one question at a time.
 */
import type { TabNavigator } from './navigation';
import { activeTab } from './tabModel';
import { get } from 'svelte/store';

export type ExcludedAnswer = 'clean' | 'rejected' | 'refused' | 'skipped';

export interface ControllerRecords {
	ids: ReadonlySet<string>;
	/** Ids of files excluded by their folder's rules. */
	excluded: ReadonlySet<string>;
}

export interface ControllerRoute {
	fileId(): string | null;
	/** The route may close its file now (no rename settling, nothing refused). */
	mayClose(): boolean;
	onremoved(): void;
	onexcluded(fileId: string): Promise<ExcludedAnswer>;
}

export class EditorTabsController {
	private known: ReadonlySet<string> = new Set<string>();
	private settled = new Set<string>();
	private skipped: { fileId: string; mayClose: boolean } | null = null;
	private asking = false;

	constructor(
		private readonly tabs: TabNavigator,
		private readonly route: ControllerRoute
	) {}

	/** The records changed: prune tabs of files that are gone. */
	recordsChanged(records: ControllerRecords): void {
		const routeFile = this.route.fileId();
		const state = get(this.tabs.editorTabs);
		const hadTab = routeFile !== null && state.tabs.some((t) => t.fileId === routeFile);
		const wasKnown = routeFile !== null && (hadTab || this.known.has(routeFile));
		this.tabs.prune(records.ids, routeFile);
		if (routeFile !== null && wasKnown && !records.ids.has(routeFile)) this.route.onremoved();
		// The records are not changed once handed over; kept as they are, not copied at each change.
		this.known = records.ids;
		void this.excludedChanged(records);
	}

	/** The excluded files changed (or the route's file or its close permission did). */
	async excludedChanged(records: ControllerRecords): Promise<void> {
		for (const id of [...this.settled]) if (!records.excluded.has(id)) this.settled.delete(id);
		const state = get(this.tabs.editorTabs);
		const active = activeTab(state);
		const routeFile = this.route.fileId();
		for (const tab of state.tabs) {
			if (tab.fileId === null || !records.excluded.has(tab.fileId)) continue;
			if (tab.id !== active.id) this.tabs.closeBackgroundTab(tab.fileId);
		}
		if (
			routeFile === null ||
			!records.excluded.has(routeFile) ||
			active.fileId !== routeFile ||
			this.settled.has(routeFile) ||
			this.asking
		)
			return;
		const mayClose = this.route.mayClose();
		if (this.skipped && (this.skipped.fileId !== routeFile || this.skipped.mayClose !== mayClose))
			this.skipped = null;
		if (!mayClose || this.skipped) return;
		this.asking = true;
		try {
			const answer = await this.route.onexcluded(routeFile);
			this.skipped = answer === 'skipped' ? { fileId: routeFile, mayClose } : null;
			if (answer !== 'skipped') this.settled.add(routeFile);
		} finally {
			this.asking = false;
		}
	}
}
