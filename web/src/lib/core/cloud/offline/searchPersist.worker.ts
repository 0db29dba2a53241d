/// <reference lib="webworker" />
import { handlePersist } from './searchWorkerMessages';

self.onmessage = async (event: MessageEvent) => {
	self.postMessage(await handlePersist(event.data ?? {}));
};
