/**
 * The short fade between two documents of one editor. The page that switches documents first
 * lets the shown document leave (`beginDocumentLeave`), swaps it, and the element action then
 * lets the new one arrive. Going from a local file to a cloud note (or back) crosses editors:
 * the router remembers the target so that the next editor plays the arrival.
 */

export type DocumentScope = 'local' | 'cloud';

export interface DocumentTransitionParams {
	scope: DocumentScope;
	id: string | null;
}

export interface LeaveHandle {
	/** Resolves when the leave is released, or after `LEAVE_READY_MS`, whichever comes first. */
	ready: Promise<void>;
	cancel(): void;
}

export const DOCUMENT_TARGETS = '[data-document-body], .tiptap';
export const LEAVING_CLASS = 'document-leaving';
export const ARRIVING_CLASS = 'document-arriving';
export const LEAVE_READY_MS = 70;
export const ARRIVING_CLASS_MS = 160;
export const ARRIVAL_MARKING_MS = 500;

interface PendingLeave {
	id: string;
	holders: number;
	released: Promise<void>;
	release: () => void;
}

function pendingLeave(id: string): PendingLeave {
	let release = () => {};
	const released = new Promise<void>((resolve) => (release = resolve));
	return { id, holders: 0, released, release };
}

type Phase =
	| { kind: 'leaving'; leave: PendingLeave; inert: Map<HTMLElement, boolean> }
	| {
			kind: 'arriving';
			timers: Set<ReturnType<typeof setTimeout>>;
			stop: ReturnType<typeof setTimeout>;
	  };

class Controller {
	shownId: string | null;
	crossTarget: string | null = null;
	private phase: Phase | null = null;
	private observer: MutationObserver | null = null;

	constructor(
		readonly root: HTMLElement,
		readonly scope: DocumentScope,
		id: string | null
	) {
		this.shownId = id;
	}

	private targets(within: Element): HTMLElement[] {
		const found = [...within.querySelectorAll<HTMLElement>(DOCUMENT_TARGETS)];
		return within !== this.root && within.matches(DOCUMENT_TARGETS)
			? [within as HTMLElement, ...found]
			: found;
	}

	private observe(apply: (target: HTMLElement) => void): void {
		if (typeof MutationObserver === 'undefined') return;
		this.observer = new MutationObserver((records) => {
			for (const record of records) {
				for (const node of record.addedNodes) {
					if (node instanceof Element) this.targets(node).forEach(apply);
				}
			}
		});
		this.observer.observe(this.root, { childList: true, subtree: true });
	}

	private stopObserving(): void {
		this.observer?.disconnect();
		this.observer = null;
	}

	startLeaving(leave: PendingLeave): void {
		this.endPhase();
		const inert = new Map<HTMLElement, boolean>();
		const apply = (target: HTMLElement) => {
			if (!inert.has(target)) inert.set(target, target.hasAttribute('inert'));
			target.classList.add(LEAVING_CLASS);
			target.setAttribute('inert', '');
		};
		this.phase = { kind: 'leaving', leave, inert };
		this.targets(this.root).forEach(apply);
		this.observe(apply);
	}

	leavingFor(id: string): PendingLeave | null {
		return this.phase?.kind === 'leaving' && this.phase.leave.id === id ? this.phase.leave : null;
	}

	startArriving(): void {
		this.endPhase();
		const timers = new Set<ReturnType<typeof setTimeout>>();
		const apply = (target: HTMLElement) => {
			target.classList.add(ARRIVING_CLASS);
			const timer = setTimeout(() => {
				timers.delete(timer);
				target.classList.remove(ARRIVING_CLASS);
			}, ARRIVING_CLASS_MS);
			timers.add(timer);
		};
		const stop = setTimeout(() => this.stopMarkingArrivals(), ARRIVAL_MARKING_MS);
		this.phase = { kind: 'arriving', timers, stop };
		this.targets(this.root).forEach(apply);
		this.observe(apply);
	}

	/** New targets stop being marked; the ones marked already finish their fade. */
	stopMarkingArrivals(): void {
		if (this.phase?.kind !== 'arriving') return;
		clearTimeout(this.phase.stop);
		this.stopObserving();
	}

	endPhase(): void {
		const phase = this.phase;
		this.phase = null;
		this.stopObserving();
		if (!phase) return;
		if (phase.kind === 'leaving') {
			for (const [target, wasInert] of phase.inert) {
				target.classList.remove(LEAVING_CLASS);
				target.toggleAttribute('inert', wasInert);
			}
			phase.leave.release();
		} else {
			clearTimeout(phase.stop);
			for (const timer of phase.timers) clearTimeout(timer);
			for (const target of this.targets(this.root)) target.classList.remove(ARRIVING_CLASS);
		}
	}
}

const controllers = new Map<DocumentScope, Controller>();
let crossScopeTarget: { scope: DocumentScope; id: string } | null = null;
const suppressedLocalArrivals = new Set<string>();

function noopLeave(): LeaveHandle {
	return { ready: Promise.resolve(), cancel() {} };
}

export function beginDocumentLeave(scope: DocumentScope, id: string): LeaveHandle {
	const controller = controllers.get(scope);
	if (!controller || controller.shownId === null || controller.shownId === id) return noopLeave();
	let leave = controller.leavingFor(id);
	if (!leave) {
		leave = pendingLeave(id);
		controller.startLeaving(leave);
	}
	const shared = leave;
	shared.holders += 1;
	let cancelled = false;
	const ready = Promise.race([
		shared.released,
		new Promise<void>((resolve) => setTimeout(resolve, LEAVE_READY_MS))
	]);
	return {
		ready,
		cancel() {
			if (cancelled) return;
			cancelled = true;
			shared.holders -= 1;
			if (shared.holders <= 0 && controller.leavingFor(id) === shared) controller.endPhase();
		}
	};
}

export function endDocumentArrival(scope: DocumentScope, id: string): void {
	const controller = controllers.get(scope);
	if (controller && controller.shownId === id) controller.stopMarkingArrivals();
}

export function cancelDocumentTransition(scope: DocumentScope): void {
	controllers.get(scope)?.endPhase();
}

/**
 * The next local update to `id` shows no arrival (a rename or an adoption swaps the id of the
 * document already shown). The answer clears the mark if it was not used.
 */
export function suppressLocalArrival(id: string): () => void {
	const controller = controllers.get('local');
	controller?.endPhase();
	if (!controller) return () => {};
	suppressedLocalArrivals.add(id);
	return () => {
		suppressedLocalArrivals.delete(id);
	};
}

/** The document a path names: "/edit/<id>" is local, "/notes/<id>" is cloud. */
export function documentOfPath(pathname: string): { scope: DocumentScope; id: string } | null {
	const segments = pathname.split('/').filter((segment, index) => index > 0 || segment !== '');
	if (segments.length !== 2 || !segments[1]) return null;
	const scope = segments[0] === 'edit' ? 'local' : segments[0] === 'notes' ? 'cloud' : null;
	if (!scope) return null;
	try {
		return { scope, id: decodeURIComponent(segments[1]) };
	} catch {
		return { scope, id: segments[1] };
	}
}

/** Called by the root layout after every navigation. */
export function noteRouteChange(
	fromUrl: URL | null | undefined,
	toUrl: URL | null | undefined
): void {
	const from = fromUrl ? documentOfPath(fromUrl.pathname) : null;
	const to = toUrl ? documentOfPath(toUrl.pathname) : null;
	crossScopeTarget = from && to && from.scope !== to.scope ? to : null;
}

function arrivalWanted(controller: Controller, id: string | null): boolean {
	if (id === null) return false;
	if (controller.crossTarget !== null && id === controller.crossTarget) return true;
	return controller.shownId !== null && id !== controller.shownId;
}

/** The element action of both document pages. */
export function documentTransition(element: HTMLElement, params: DocumentTransitionParams) {
	let controller = new Controller(element, params.scope, params.id);
	controllers.set(params.scope, controller);

	// The first controller after a cross-editor navigation takes the remembered target over.
	const target = crossScopeTarget;
	crossScopeTarget = null;
	if (target && target.scope === params.scope) {
		if (params.id === target.id) controller.startArriving();
		else controller.crossTarget = target.id;
	}

	return {
		update(next: DocumentTransitionParams) {
			if (next.scope !== controller.scope) {
				controller.endPhase();
				if (controllers.get(controller.scope) === controller) controllers.delete(controller.scope);
				controller = new Controller(element, next.scope, next.id);
				controllers.set(next.scope, controller);
				return;
			}
			const id = next.id;
			if (id === null) {
				controller.endPhase();
			} else if (controller.scope === 'local' && suppressedLocalArrivals.has(id)) {
				suppressedLocalArrivals.delete(id);
				controller.endPhase();
			} else if (arrivalWanted(controller, id)) {
				controller.crossTarget = null;
				controller.startArriving();
			}
			controller.shownId = id;
		},
		destroy() {
			controller.endPhase();
			if (controllers.get(controller.scope) === controller) controllers.delete(controller.scope);
		}
	};
}
