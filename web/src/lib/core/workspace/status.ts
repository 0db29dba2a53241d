/**
 * Where the workspace stands: whether its records are loaded (or failed to load, or are slow),
 * and whether a load, a refresh the user asked for or a folder add is running. The load
 * (`init.ts`) moves it through its steps; a refresh and a folder add only mark themselves busy.
 */
import { Concern, type WithoutRawWrites } from './concern';

export interface StatusState {
	loading: boolean;
	initialized: boolean;
	initError: string | null;
	initSlow: boolean;
	filesLoaded: boolean;
}

export function initialStatus(): StatusState {
	return {
		loading: false,
		initialized: false,
		initError: null,
		initSlow: false,
		filesLoaded: false
	};
}

export class WorkspaceStatus extends Concern<StatusState> {
	constructor() {
		super(initialStatus);
	}

	setLoading(loading: boolean): void {
		this.patch({ loading });
	}

	/** The load takes longer than it should; the page stops showing it as running. */
	slow(): void {
		this.patch({ loading: false, initSlow: true });
	}

	loaded(): void {
		this.patch({
			loading: false,
			initialized: true,
			initError: null,
			initSlow: false,
			filesLoaded: true
		});
	}

	failed(initError: string): void {
		this.patch({ loading: false, initError });
	}
}

/** The status as the groups are handed it: changed only through the operations above. */
export type Status = WithoutRawWrites<WorkspaceStatus>;
