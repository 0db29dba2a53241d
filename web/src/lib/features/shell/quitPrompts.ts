/**
 * The close handler of the local editor page: a note without unsaved work closes at once;
 * otherwise the window stays open while the note saves, and the user is asked only when saving
 * is impossible or still running. A quit from the menu that keeps waiting is asked about again
 * after 5 seconds when the user quits a second time.
 */
import { reportInitFailure } from '$lib/core/errors/reportInitFailure';
import type { SettleOutcome } from './settle';
import { toastStore } from '$lib/core/stores/toastStore';
import type { CloseRequestedEvent } from '$lib/platform/bridge/window';

export const QUIT_FOLLOW_UP_MS = 5000;
export const COULD_NOT_QUIT = 'Could not quit';
export const COULD_NOT_CLOSE = 'Could not close the window';

export interface CloseProtectionState {
	refused: boolean;
	dirtyBlock: boolean;
	focusBlock?: () => void;
}

export interface CloseWindow {
	close(): Promise<void>;
	unminimize(): Promise<void>;
	setFocus(): Promise<void>;
}

export interface CloseRequestInputs {
	window: CloseWindow;
	protection: () => CloseProtectionState | null;
	prepare: () => boolean;
	dirty: () => boolean;
	fileName: () => string;
	settle: () => Promise<SettleOutcome>;
	markClose: () => void;
	confirmQuit: (message: string, quitting: boolean) => void | Promise<unknown>;
}

const blockNote = (state: CloseProtectionState | null) =>
	state?.dirtyBlock ? ' Your block edit is also unsaved.' : '';
const action = (quitting: boolean) => (quitting ? 'Quit' : 'Close');

export const closeMessages = {
	stillSaving: (name: string, state: CloseProtectionState | null, quitting: boolean) =>
		`Still saving changes in "${name}".${blockNote(state)} ${action(quitting)} without saving them?`,
	notSaved: (name: string, state: CloseProtectionState | null, quitting: boolean) =>
		`Changes in "${name}" could not be saved.${blockNote(state)} ${action(quitting)} without saving them?`,
	notConverted: (name: string, state: CloseProtectionState | null, quitting: boolean) =>
		`The live editor text in "${name}" could not be converted for saving.${blockNote(state)} ${action(quitting)} without saving it?`,
	blockUnsaved: (name: string, quitting: boolean) =>
		`The note body in "${name}" has been saved. You have an unsaved block edit. ${action(quitting)} without saving the block edit?`,
	stillSavingQuit: (name: string, state: CloseProtectionState | null) =>
		`Still saving changes in "${name}".${blockNote(state)} Quit without saving them?`
};

async function quitAcknowledged(): Promise<boolean> {
	try {
		const native = await import('$lib/platform/bridge/commands.generated');
		return (await native.quitAck()) === true;
	} catch {
		return false;
	}
}

export function createCloseRequestHandler(
	inputs: CloseRequestInputs
): (event: CloseRequestedEvent) => Promise<void> {
	let flow: Promise<void> | null = null;
	let followUp: Promise<void> | null = null;
	let quitting = false;

	const ready = (): boolean => {
		try {
			return inputs.prepare();
		} catch (error) {
			reportInitFailure('close-prepare', error);
			return false;
		}
	};
	const refusedState = (): CloseProtectionState => {
		const reported = inputs.protection();
		return {
			refused: true,
			dirtyBlock: reported?.dirtyBlock ?? false,
			focusBlock: reported?.focusBlock
		};
	};
	const current = (isReady: boolean) => (isReady ? inputs.protection() : refusedState());
	const blocked = (state: CloseProtectionState | null) =>
		state !== null && (state.refused || state.dirtyBlock);

	const ask = async (message: () => string, stillNeeded: () => boolean = () => true) => {
		const asQuit = quitting;
		if (asQuit) {
			await inputs.window.unminimize().catch(() => {});
			await inputs.window.setFocus().catch(() => {});
		}
		// The flow ends once it asked; the answer is the prompt's to act on.
		if (stillNeeded()) void Promise.resolve(inputs.confirmQuit(message(), asQuit)).catch(() => {});
	};
	const askRefusal = (state: CloseProtectionState) => {
		if (state.dirtyBlock) state.focusBlock?.();
		const name = inputs.fileName();
		return ask(() =>
			state.refused
				? closeMessages.notConverted(name, state, quitting)
				: closeMessages.blockUnsaved(name, quitting)
		);
	};

	const runFlow = async () => {
		const first = current(ready());
		if (first?.refused) return askRefusal(first);
		const result: SettleOutcome = inputs.dirty() ? await inputs.settle() : 'clean';
		if (result === 'refused' && !ready()) return askRefusal(refusedState());
		const name = inputs.fileName();
		if (result !== 'clean') {
			const state = current(ready());
			return ask(() =>
				result === 'busy'
					? closeMessages.stillSaving(name, state, quitting)
					: closeMessages.notSaved(name, state, quitting)
			);
		}
		const after = current(ready());
		if (after && blocked(after)) return askRefusal(after);
		try {
			await inputs.window.close();
		} catch {
			toastStore.error(quitting ? COULD_NOT_QUIT : COULD_NOT_CLOSE);
		}
	};

	return async (event) => {
		const isReady = ready();
		if (!inputs.dirty() && !blocked(current(isReady))) {
			inputs.markClose();
			return;
		}
		event.preventDefault();
		if (await quitAcknowledged()) quitting = true;
		const running = flow;
		if (running) {
			if (quitting && !followUp) {
				const stillUnsaved = () =>
					flow === running && (inputs.dirty() || blocked(current(ready())));
				followUp = (async () => {
					let timer: ReturnType<typeof setTimeout> | undefined;
					await Promise.race([
						running,
						new Promise<void>((resolve) => (timer = setTimeout(resolve, QUIT_FOLLOW_UP_MS)))
					]);
					clearTimeout(timer);
					if (!stillUnsaved()) return;
					const state = current(ready());
					await ask(() => closeMessages.stillSavingQuit(inputs.fileName(), state), stillUnsaved);
				})().finally(() => {
					followUp = null;
				});
			}
			if (followUp) await followUp;
			return;
		}
		const started = runFlow().finally(() => {
			if (flow === started) {
				flow = null;
				quitting = false;
			}
		});
		flow = started;
		await started;
	};
}

/** Ends the program without saving; a failure says so. */
export async function quitWithoutSaving(): Promise<void> {
	try {
		const native = await import('$lib/platform/bridge/commands.generated');
		await native.quitWithoutSaving();
	} catch {
		toastStore.error(COULD_NOT_QUIT);
	}
}
