/**
 * Starting the search index's workers: one worker per task, ended by its answer, an error event
 * or the time limit, and terminated in every case.
 */
import type {
	LoadAnswer,
	LoadRequest,
	PersistAnswer,
	PersistRequest
} from './searchWorkerMessages';

export const WORKER_TIME_LIMIT_MS = 25000;

type Failure = { success: false; error: string };

export function runWorkerTask<A extends { success: boolean }>(
	start: () => Worker,
	request: unknown,
	transfer: Transferable[],
	resultType: string,
	startFailure: string
): Promise<A | (Failure & { type: string })> {
	return new Promise((resolve) => {
		let worker: Worker;
		try {
			worker = start();
		} catch (error) {
			resolve({
				type: resultType,
				success: false,
				error: (error instanceof Error && error.message) || startFailure
			});
			return;
		}
		let done = false;
		const finish = (answer: A | (Failure & { type: string })) => {
			if (done) return;
			done = true;
			clearTimeout(timer);
			worker.terminate();
			resolve(answer);
		};
		const timer = setTimeout(
			() => finish({ type: resultType, success: false, error: 'worker timeout' }),
			WORKER_TIME_LIMIT_MS
		);
		worker.onmessage = (event: MessageEvent<A>) => finish(event.data);
		worker.onerror = (event: ErrorEvent) => {
			event.preventDefault?.();
			finish({ type: resultType, success: false, error: event.message || 'Worker error' });
		};
		worker.postMessage(request, transfer);
	});
}

export const runLoadWorker = (request: LoadRequest): Promise<LoadAnswer> =>
	runWorkerTask<LoadAnswer>(
		() => new Worker(new URL('./searchLoad.worker.ts', import.meta.url), { type: 'module' }),
		request,
		[],
		'load-result',
		'Failed to start load worker'
	) as Promise<LoadAnswer>;

export const runPersistWorker = (request: PersistRequest): Promise<PersistAnswer> =>
	runWorkerTask<PersistAnswer>(
		() => new Worker(new URL('./searchPersist.worker.ts', import.meta.url), { type: 'module' }),
		request,
		[request.plaintext.buffer as ArrayBuffer],
		'persist-result',
		'Failed to start persist worker'
	) as Promise<PersistAnswer>;
