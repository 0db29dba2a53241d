/**
 * What the workspace asks of the editor route that is showing: its file, whether it may close
 * that file, and its answers when the file was removed or excluded. The route registers itself
 * while it is mounted; with no route, the answers are the empty tab's.
 */
import type { ExcludedAnswer } from './tabsController';

export interface WorkspaceRouteHandlers {
	fileId: string | null;
	mayClose(): boolean;
	onremoved(): void;
	onexcluded(fileId: string): Promise<ExcludedAnswer>;
	scrollTo(position: number): void;
}

const emptyRoute: WorkspaceRouteHandlers = {
	fileId: null,
	mayClose: () => false,
	onremoved: () => {},
	onexcluded: async () => 'skipped',
	scrollTo: () => {}
};

let current: WorkspaceRouteHandlers = emptyRoute;

export const workspaceRoute = {
	get fileId(): string | null {
		return current.fileId;
	},
	mayClose: () => current.mayClose(),
	onremoved: () => current.onremoved(),
	onexcluded: (fileId: string) => current.onexcluded(fileId),
	scrollTo: (position: number) => current.scrollTo(position),
	/** Registers the showing route; answers the function that removes it. */
	register(handlers: WorkspaceRouteHandlers): () => void {
		current = handlers;
		return () => {
			if (current === handlers) current = emptyRoute;
		};
	}
};
