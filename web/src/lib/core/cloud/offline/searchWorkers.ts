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

/**
 * Starts a worker at once and hands it `request` when that is ready, so that the worker's start
 * overlaps whatever still produces the request; a request that turns out null ends the task.
 */
export function runWorkerTask<A extends { success: boolean }, R>(
	start: () => Worker,
	request: R | PromiseLike<R | null>,
	transfer: (request: R) => Transferable[],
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
		Promise.resolve(request).then(
			(ready) => {
				if (done) return;
				if (ready === null) finish({ type: resultType, success: false, error: 'Nothing to do' });
				else worker.postMessage(ready, transfer(ready));
			},
			(error: unknown) =>
				finish({
					type: resultType,
					success: false,
					error: (error instanceof Error && error.message) || startFailure
				})
		);
	});
}

export const runLoadWorker = (
	request: LoadRequest | PromiseLike<LoadRequest | null>
): Promise<LoadAnswer> =>
	runWorkerTask<LoadAnswer, LoadRequest>(
		() => new Worker(new URL('./searchLoad.worker.ts', import.meta.url), { type: 'module' }),
		request,
		() => [],
		'load-result',
		'Failed to start load worker'
	) as Promise<LoadAnswer>;

export const runPersistWorker = (request: PersistRequest): Promise<PersistAnswer> =>
	runWorkerTask<PersistAnswer, PersistRequest>(
		() => new Worker(new URL('./searchPersist.worker.ts', import.meta.url), { type: 'module' }),
		request,
		(ready) => [ready.plaintext.buffer as ArrayBuffer],
		'persist-result',
		'Failed to start persist worker'
	) as Promise<PersistAnswer>;
